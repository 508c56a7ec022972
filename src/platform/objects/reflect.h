// reflect.h -- type descriptors for components and configuration assets.
//
// A component or asset type lists its serialised fields once, in a member template:
//   template <class F> void Reflect(F& f) { Base::Reflect(f); f("speedMove", speedMove); }
// Registering the type (RegisterComponent / RegisterAsset in reflect_json.h) gives it a name for
// files and instantiates that list for reading, writing and copying. Code can add unregistered
// components with AddComponent<T>(); they work in play but cannot be saved or copied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/objects/component.h"

namespace br {

class Asset;
class ReadContext;
class WriteContext;
namespace reflect {
struct JsonValue;  // opaque wrapper of a json node, defined in reflect_json.h
}

// The originals of a tree being copied and their copies: references into the tree are pointed at
// the copy, references out of it keep their target.
class CopyMap {
public:
    void Add(const Object* original, Object* copy) { pairs_.push_back({original, copy}); }
    void Seal();                                  // after the last Add, before the first Find
    Object* Find(const Object* original) const;  // null when outside the tree
    void Clear() { pairs_.clear(); }

private:
    struct Pair {
        const Object* original;
        Object* copy;
    };
    std::vector<Pair> pairs_;  // sorted by original once sealed
};

// What the engine knows about one component or asset type.
struct TypeInfo {
    std::string name;  // the name files use; the mangled type name until registered
    bool registered = false;
    bool isAsset = false;
    std::uint32_t callbacks = 0;  // CallbackBits for components
    // Lower runs earlier in a scene's creation step (the event hub before its users).
    int executionOrder = 0;
    // A small number of its own, the same in every engine of the process: the engine keeps its
    // live components in one list per type under this index.
    std::uint32_t id = 0;
    std::function<bool(const Component&)> isInstance;  // dynamic type test, for lookups by name
    Component* (*createComponent)() = nullptr;
    Asset* (*createAsset)() = nullptr;
    void (*read)(void* object, const reflect::JsonValue& fields, ReadContext& ctx) = nullptr;
    void (*write)(void* object, reflect::JsonValue& fields, WriteContext& ctx) = nullptr;
    // Components: gives `to` (a fresh component of this type) the fields of `from`, as writing and
    // reading them back would, without the text in between.
    void (*copy)(Component& from, Component& to, const CopyMap& map) = nullptr;
};

// A configuration asset: plain data loaded by name from content/assets/<name>.json, shared and
// read-only in play.
class Asset {
public:
    virtual ~Asset() = default;
    const std::string& name() const { return name_; }
    const TypeInfo& type() const { return *type_; }
    template <class F>
    void Reflect(F&) {}

private:
    friend class Resources;
    std::string name_;
    const TypeInfo* type_ = nullptr;
};

// A field that names an asset; resolved to the loaded asset when the file is read.
template <class T>
struct AssetRef {
    std::string name;
    T* asset = nullptr;
    T* Get() const { return asset; }
    T* operator->() const { return asset; }
    explicit operator bool() const { return asset != nullptr; }
};

namespace detail {

template <class T>
constexpr std::uint32_t CallbacksOf() {
    std::uint32_t bits = 0;
    if constexpr (!std::is_same_v<decltype(&T::Update), decltype(&Component::Update)>) bits |= kCallsUpdate;
    if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), decltype(&Component::FixedUpdate)>)
        bits |= kCallsFixedUpdate;
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), decltype(&Component::LateUpdate)>)
        bits |= kCallsLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter), decltype(&Component::OnTriggerEnter)>)
        bits |= kCallsTriggerEnter;
    if constexpr (!std::is_same_v<decltype(&T::OnTriggerExit), decltype(&Component::OnTriggerExit)>)
        bits |= kCallsTriggerExit;
    if constexpr (!std::is_same_v<decltype(&T::OnCollisionEnter), decltype(&Component::OnCollisionEnter)>)
        bits |= kCallsCollisionEnter;
    if constexpr (!std::is_same_v<decltype(&T::OnBuilt), decltype(&Component::OnBuilt)>) bits |= kCallsBuilt;
    return bits;
}

void AddToRegistry(TypeInfo& info);
std::uint32_t NextTypeId();
const TypeInfo* FindTypeByName(std::string_view name);

}  // namespace detail

// The one descriptor of T, made on first use.
template <class T>
TypeInfo& TypeOf() {
    static TypeInfo info = [] {
        TypeInfo t;
        t.name = typeid(T).name();
        t.id = detail::NextTypeId();
        if constexpr (std::is_base_of_v<Component, T>) {
            t.callbacks = detail::CallbacksOf<T>();
            t.isInstance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
            if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
                t.createComponent = []() -> Component* { return new T(); };
            }
        } else {
            t.isAsset = true;
            if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
                t.createAsset = []() -> Asset* { return new T(); };
            }
        }
        return t;
    }();
    return info;
}

// Lookup of a registered component or asset type by its file name.
const TypeInfo* FindType(std::string_view name);

}  // namespace br
