// type_name.cpp -- demangling through the C++ ABI runtime (GCC and Clang, desktop and Android).
#include "core/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace type_name {

// Builds readable type names: Full demangles, or keeps the raw name on failure, and turns each
// outer "::" into "."; Short cuts Full's result after its last outer dot.
std::string Full(const std::type_info& type) {
    int status = 0;
    // The runtime allocates the text with malloc, so std::free must release it.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    std::string out;
    out.reserve(name.size());
    // Only the namespace separators outside template arguments become '.'.
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char ch = name[i];
        if (ch == '<') ++depth;
        if (ch == '>') --depth;
        if (depth == 0 && ch == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            out += '.';
            ++i;
            continue;
        }
        out += ch;
    }
    return out;
}

std::string Short(const std::type_info& type) {
    const std::string full = Full(type);
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i] == '<') ++depth;
        if (full[i] == '>') --depth;
        // In "a.B<c::D>" the last dot at depth 0 is at index 1, so start is 2 and "B<c::D>"
        // remains; without a dot the whole name does.
        if (depth == 0 && full[i] == '.') start = i + 1;
    }
    return full.substr(start);
}

}  // namespace type_name
