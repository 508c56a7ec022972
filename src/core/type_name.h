// type_name.h -- readable class names for log texts and object names: the full name with its
// namespaces joined by '.' ("Casino.PopupController"), and the short name without them.
#pragma once

#include <string>
#include <typeinfo>

namespace type_name {

// The demangled name with "::" turned into "." ("Casino.PopupController").
std::string Full(const std::type_info& type);
// The name after the last namespace ("PopupController").
std::string Short(const std::type_info& type);

template <class T>
std::string Full() {
    return Full(typeid(T));
}
template <class T>
std::string Short() {
    return Short(typeid(T));
}

}  // namespace type_name
