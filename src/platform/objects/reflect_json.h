// reflect_json.h -- reading and writing reflected fields as JSON, and type registration.
//
// Included by the files that register types (RegisterComponent<T>("Name")) and by the engine's
// scene code. Field values map to JSON as: bool, numbers, strings; vectors and quaternions as
// arrays [x, y, z(, w)]; colours as [r, g, b, a]; enumerations as integers; lists as arrays;
// records with a Reflect member as objects; references as {"ref": id} (an object or component of
// the same file), {"template": "Name"} (a template's root) or null; assets as their name.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <concepts>
#include <deque>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/math.h"
#include "platform/objects/game_object.h"
#include "platform/objects/reflect.h"

namespace br {

namespace reflect {
struct JsonValue {
    Json& json;
};
}  // namespace reflect

// Thrown inside loading only; the loader turns it into one refused-file message.
struct LoadError {
    std::string message;
};

class Resources;

// State of reading one file: where we are (for messages), ids seen, references to resolve.
class ReadContext {
public:
    ReadContext(std::string file, Resources* resources) : file_(std::move(file)), resources_(resources) {}

    // "<file>: object "Name", component "Type", field "a.b": " + what.
    [[noreturn]] void Fail(const std::string& what) const;
    std::string Where() const;

    void SetObject(std::string name) { objectName_ = std::move(name); }
    void SetComponent(std::string type) { componentType_ = std::move(type); }
    void PushField(std::string_view name) { fieldPath_.emplace_back(name); }
    void PopField() { fieldPath_.pop_back(); }

    // A reference to resolve once every object of the file exists.
    struct Fixup {
        std::int64_t id;
        std::function<bool(Object*)> assign;  // false when the target has the wrong type
        std::string where;
    };
    void AddFixup(std::int64_t id, std::function<bool(Object*)> assign) {
        fixups_.push_back({id, std::move(assign), Where()});
    }
    std::vector<Fixup>& fixups() { return fixups_; }

    Resources* resources() const { return resources_; }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    Resources* resources_;
    std::string objectName_;
    std::string componentType_;
    std::vector<std::string> fieldPath_;
    std::vector<Fixup> fixups_;
};

// State of writing a set of objects: the ids given to them, and how to name what lies outside.
class WriteContext {
public:
    enum class Mode {
        File,  // references outside the written objects become templates or null
        Copy   // references outside the copied subtree keep pointing at the same target
    };
    explicit WriteContext(Mode mode, Resources* resources = nullptr) : mode_(mode), resources_(resources) {}
    Mode mode() const { return mode_; }
    Resources* resources() const { return resources_; }

    // Id of an object or component inside the written set, or -1.
    std::int64_t IdOf(const Object* o) const {
        auto it = ids_.find(o);
        return it == ids_.end() ? -1 : it->second;
    }
    // Gives `o` the id of another object (the authoring writer compares a placed template with
    // the template under the ids of the placed copy).
    void AssignAs(const Object* o, std::int64_t id) { ids_[o] = id; }
    std::int64_t Assign(const Object* o) {
        auto [it, inserted] = ids_.emplace(o, nextId_);
        if (inserted) ++nextId_;
        return it->second;
    }

private:
    Mode mode_;
    Resources* resources_;
    std::unordered_map<const Object*, std::int64_t> ids_;
    std::int64_t nextId_ = 1;
};

namespace reflect {

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
struct IsAssetRef : std::false_type {};
template <class T>
struct IsAssetRef<AssetRef<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

class Reader;
class Writer;

template <class T>
concept Record = requires(T& t, Reader& r) { t.Reflect(r); } && !std::is_base_of_v<Object, T>;

// Resolves a {"ref": id} or {"template": name} node into any Ref<T>.
void ReadReference(const Json& j, ReadContext& ctx, std::function<bool(Object*)> assign);
void WriteReference(Json& j, const Object* target, WriteContext& ctx);
// Loads an asset by name for an AssetRef; fails the read when it is missing or of another type.
Asset* ReadAsset(const Json& j, ReadContext& ctx, const TypeInfo& expected);

template <class T>
void Read(const Json& j, T& value, ReadContext& ctx);
template <class T>
void Write(Json& j, T& value, WriteContext& ctx);
template <class T>
void CopyValue(T& from, T& to, const CopyMap& map);

// Visits the fields of one object, reading those present in a JSON object and refusing unknown keys.
class Reader {
public:
    Reader(const Json& fields, ReadContext& ctx) : fields_(fields), ctx_(ctx) {}
    template <class T>
    void operator()(const char* name, T& field) {
        auto it = fields_.find(name);
        if (it == fields_.end()) return;
        seen_.emplace_back(name);
        ctx_.PushField(name);
        Read(*it, field, ctx_);
        ctx_.PopField();
    }
    // Call after the visit: fails on a key that no field consumed.
    void CheckAllConsumed() const;

private:
    const Json& fields_;
    ReadContext& ctx_;
    std::vector<std::string_view> seen_;
};

class Writer {
public:
    Writer(Json& fields, WriteContext& ctx) : fields_(fields), ctx_(ctx) {}
    template <class T>
    void operator()(const char* name, T& field) {
        Write(fields_[name], field, ctx_);
    }

private:
    Json& fields_;
    WriteContext& ctx_;
};

// Collects the names a Reflect list declares (to find unknown keys).
class NameCollector {
public:
    template <class T>
    void operator()(const char* name, T&) {
        names.emplace_back(name);
    }
    std::vector<std::string> names;
};

const char* JsonTypeName(const Json& j);
// The double that prints as the shortest text of a float (0.1f is written 0.1, not 0.100000001).
double FloatForJson(float f);

// A JSON number as a float: refused when it lies beyond the float range (1e300 would become an
// infinity that no later step handles and that writes back as null).
inline float ReadFloat(const Json& j, ReadContext& ctx) {
    const double d = j.get<double>();
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max())))
        ctx.Fail("number " + j.dump() + " is out of the float range");
    return static_cast<float>(d);
}

template <class T>
void Read(const Json& j, T& value, ReadContext& ctx) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) ctx.Fail(std::string("expected true or false, got ") + JsonTypeName(j));
        value = j.get<bool>();
    } else if constexpr (std::is_enum_v<T>) {
        if (!j.is_number_integer()) ctx.Fail(std::string("expected an integer, got ") + JsonTypeName(j));
        value = static_cast<T>(j.get<std::underlying_type_t<T>>());
    } else if constexpr (std::is_integral_v<T>) {
        if (!j.is_number_integer()) ctx.Fail(std::string("expected an integer, got ") + JsonTypeName(j));
        auto v = j.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            ctx.Fail("integer " + std::to_string(v) + " is out of range");
        value = static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number()) ctx.Fail(std::string("expected a number, got ") + JsonTypeName(j));
        if constexpr (std::is_same_v<T, float>) value = ReadFloat(j, ctx);
        else value = j.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) ctx.Fail(std::string("expected a string, got ") + JsonTypeName(j));
        value = j.get<std::string>();
    } else if constexpr (std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4>) {
        constexpr int n = T::length();
        if (!j.is_array() || j.size() != n || !std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_number(); }))
            ctx.Fail("expected an array of " + std::to_string(n) + " numbers, got " + JsonTypeName(j));
        for (int i = 0; i < n; ++i) value[i] = ReadFloat(j[i], ctx);
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        if (!j.is_array() || j.size() != 4 || !std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_number(); }))
            ctx.Fail(std::string("expected a quaternion [x, y, z, w], got ") + JsonTypeName(j));
        value = UnitRotation(Quaternion(ReadFloat(j[3], ctx), ReadFloat(j[0], ctx), ReadFloat(j[1], ctx), ReadFloat(j[2], ctx)));
    } else if constexpr (std::is_same_v<T, Color>) {
        if (!j.is_array() || (j.size() != 4 && j.size() != 3) ||
            !std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_number(); }))
            ctx.Fail(std::string("expected a colour [r, g, b, a], got ") + JsonTypeName(j));
        value = Color{ReadFloat(j[0], ctx), ReadFloat(j[1], ctx), ReadFloat(j[2], ctx), j.size() == 4 ? ReadFloat(j[3], ctx) : 1.0f};
    } else if constexpr (IsRef<T>::value) {
        using Target = std::remove_pointer_t<decltype(value.Get())>;
        ReadReference(j, ctx, [&value](Object* o) {
            if (!o) {
                value.Reset();
                return true;
            }
            Target* t = dynamic_cast<Target*>(o);
            if (!t) return false;
            value.Set(t);
            return true;
        });
    } else if constexpr (IsAssetRef<T>::value) {
        using Target = std::remove_pointer_t<decltype(value.Get())>;
        if (j.is_null()) {
            value = {};
            return;
        }
        Asset* a = ReadAsset(j, ctx, TypeOf<Target>());
        value.name = j.get<std::string>();
        value.asset = static_cast<Target*>(a);
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) ctx.Fail(std::string("expected an array, got ") + JsonTypeName(j));
        value.clear();
        value.resize(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            ctx.PushField("[" + std::to_string(i) + "]");
            Read(j[i], value[i], ctx);
            ctx.PopField();
        }
    } else if constexpr (Record<T>) {
        if (!j.is_object()) ctx.Fail(std::string("expected an object, got ") + JsonTypeName(j));
        Reader r(j, ctx);
        value.Reflect(r);
        r.CheckAllConsumed();
    } else {
        static_assert(sizeof(T) == 0, "this field type has no JSON form; add one in reflect_json.h");
    }
}

template <class T>
void Write(Json& j, T& value, WriteContext& ctx) {
    if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
        j = value;
    } else if constexpr (std::is_same_v<T, float>) {
        j = FloatForJson(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        j = value;
    } else if constexpr (std::is_enum_v<T>) {
        j = static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4>) {
        j = Json::array();
        for (int i = 0; i < T::length(); ++i) j.push_back(FloatForJson(value[i]));
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        j = Json::array({FloatForJson(value.x), FloatForJson(value.y), FloatForJson(value.z), FloatForJson(value.w)});
    } else if constexpr (std::is_same_v<T, Color>) {
        j = Json::array({FloatForJson(value.r), FloatForJson(value.g), FloatForJson(value.b), FloatForJson(value.a)});
    } else if constexpr (IsRef<T>::value) {
        WriteReference(j, value.Get(), ctx);
    } else if constexpr (IsAssetRef<T>::value) {
        j = value.name.empty() ? Json() : Json(value.name);
    } else if constexpr (IsVector<T>::value) {
        j = Json::array();
        for (auto& e : value) {
            Json item;
            if constexpr (std::is_same_v<typename T::value_type, bool>) {
                bool b = e;
                Write(item, b, ctx);
            } else {
                Write(item, e, ctx);
            }
            j.push_back(std::move(item));
        }
    } else if constexpr (Record<T>) {
        j = Json::object();
        Writer w(j, ctx);
        value.Reflect(w);
    } else {
        static_assert(sizeof(T) == 0, "this field type has no JSON form; add one in reflect_json.h");
    }
}

// Copies the fields of one object to another of the same type: the first visit notes where each
// field of the source lies, the second walks the target's fields in the same order.
class FieldAddresses {
public:
    // A level's copies note half a million fields: the list keeps its room from copy to copy and
    // grows only when a record has more fields than any before, so noting one is a store.
    template <class T>
    void operator()(const char*, T& field) {
        if (count == at.size()) at.resize(at.size() * 2 + 16);
        at[count++] = &field;
    }
    std::vector<void*> at;
    std::size_t count = 0;
};

class FieldCopier {
public:
    FieldCopier(const std::vector<void*>& from, const CopyMap& map) : from_(from), map_(map) {}
    template <class T>
    void operator()(const char*, T& field) {
        CopyValue(*static_cast<T*>(from_[next_++]), field, map_);
    }

private:
    const std::vector<void*>& from_;
    const CopyMap& map_;
    std::size_t next_ = 0;
};

template <class T>
void CopyFields(T& from, T& to, const CopyMap& map) {
    // Records nest; each level keeps its list. A deque, so a nested copy growing the stack leaves
    // the outer levels' lists where the copiers reading them hold them.
    thread_local std::deque<FieldAddresses> stack;
    thread_local std::size_t depth = 0;
    if (depth == stack.size()) stack.emplace_back();
    FieldAddresses& addresses = stack[depth++];
    addresses.count = 0;
    from.Reflect(addresses);
    FieldCopier copier(addresses.at, map);
    to.Reflect(copier);
    --depth;
}

// What a value becomes when written and read back (see Write and Read above).
template <class T>
void CopyValue(T& from, T& to, const CopyMap& map) {
    if constexpr (std::is_same_v<T, Quaternion>) {
        to = UnitRotation(from);
    } else if constexpr (IsRef<T>::value) {
        using Target = std::remove_pointer_t<decltype(from.Get())>;
        Target* target = from.Get();
        if (Object* copy = map.Find(target)) {
            to.Set(dynamic_cast<Target*>(copy));
        } else {
            to.Set(target);  // outside the tree, or gone (null)
        }
    } else if constexpr (IsAssetRef<T>::value) {
        // Files name assets; one made in code without a name does not travel.
        to = from.name.empty() ? T{} : from;
    } else if constexpr (IsVector<T>::value) {
        if constexpr (std::is_same_v<typename T::value_type, bool>) {
            to = from;
        } else {
            to.clear();
            to.resize(from.size());
            for (std::size_t i = 0; i < from.size(); ++i) CopyValue(from[i], to[i], map);
        }
    } else if constexpr (Record<T>) {
        CopyFields(from, to, map);
    } else {
        to = from;
    }
}

}  // namespace reflect

// Makes T known to files under `name`. `executionOrder` below 0 runs its creation step before
// other components of the same scene load.
template <class T>
TypeInfo& RegisterComponent(std::string name, int executionOrder = 0) {
    static_assert(std::is_base_of_v<Component, T>);
    TypeInfo& t = TypeOf<T>();
    t.name = std::move(name);
    t.executionOrder = executionOrder;
    t.read = [](void* o, const reflect::JsonValue& fields, ReadContext& ctx) {
        reflect::Reader r(fields.json, ctx);
        static_cast<T*>(static_cast<Component*>(o))->Reflect(r);
        r.CheckAllConsumed();
    };
    t.write = [](void* o, reflect::JsonValue& fields, WriteContext& ctx) {
        reflect::Writer w(fields.json, ctx);
        static_cast<T*>(static_cast<Component*>(o))->Reflect(w);
    };
    t.copy = [](Component& from, Component& to, const CopyMap& map) {
        reflect::CopyFields(static_cast<T&>(from), static_cast<T&>(to), map);
    };
    detail::AddToRegistry(t);
    return t;
}

template <class T>
TypeInfo& RegisterAsset(std::string name) {
    static_assert(std::is_base_of_v<Asset, T>);
    TypeInfo& t = TypeOf<T>();
    t.name = std::move(name);
    t.isAsset = true;
    t.read = [](void* o, const reflect::JsonValue& fields, ReadContext& ctx) {
        reflect::Reader r(fields.json, ctx);
        static_cast<T*>(static_cast<Asset*>(o))->Reflect(r);
        r.CheckAllConsumed();
    };
    t.write = [](void* o, reflect::JsonValue& fields, WriteContext& ctx) {
        reflect::Writer w(fields.json, ctx);
        static_cast<T*>(static_cast<Asset*>(o))->Reflect(w);
    };
    detail::AddToRegistry(t);
    return t;
}

}  // namespace br
