// reflect.cpp -- the type registry and the JSON forms of references and assets.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/objects/reflect_json.h"
#include "platform/objects/resources.h"

namespace br {
namespace {

// Holds the table of types by name and the non-template half of reading and writing reflected
// fields. A name leads through the table to a TypeInfo, whose functions visit the fields;
// references met on the way are resolved at once or, for ids, queued as fixups. Refusals go
// through ReadContext::Fail, which throws a LoadError saying where reading stood. The table is
// built on first use, so types can register during static initialisation.
std::map<std::string, TypeInfo*, std::less<>>& Registry() {
    static std::map<std::string, TypeInfo*, std::less<>> registry;
    return registry;
}

}  // namespace

namespace detail {
void AddToRegistry(TypeInfo& info) {
    info.registered = true;
    // Keeps the address, not a copy, so the TypeInfo must outlive the table, as the static in
    // TypeOf does. A second type under the same name replaces the first here.
    Registry()[info.name] = &info;
}
std::uint32_t NextTypeId() {
    static std::atomic<std::uint32_t> next{0};
    // Ids count up from 0. Relaxed order is enough because callers need distinct numbers, not
    // ordering with other memory.
    return next.fetch_add(1, std::memory_order_relaxed);
}
const TypeInfo* FindTypeByName(std::string_view name) {
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}
}  // namespace detail

const TypeInfo* FindType(std::string_view name) { return detail::FindTypeByName(name); }

void CopyMap::Seal() {
    // Find does a binary search over this order, so a pair added later needs another Seal before
    // it can be found reliably.
    std::sort(pairs_.begin(), pairs_.end(), [](const Pair& a, const Pair& b) { return a.original < b.original; });
}

Object* CopyMap::Find(const Object* original) const {
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), original,
                               [](const Pair& p, const Object* o) { return p.original < o; });
    // lower_bound stops at the first address not below the original, which may belong to a
    // neighbour, hence the equality test.
    return it != pairs_.end() && it->original == original ? it->copy : nullptr;
}

std::string ReadContext::Where() const {
    std::string w = file_;
    if (!objectName_.empty()) w += ": object \"" + objectName_ + "\"";
    if (!componentType_.empty()) w += ", component \"" + componentType_ + "\"";
    if (!fieldPath_.empty()) {
        std::string path;
        for (const std::string& f : fieldPath_) {
            // List indices are pushed with their brackets and take no dot: "waves", "[2]", "count"
            // become waves[2].count.
            if (!path.empty() && f.front() != '[') path += '.';
            path += f;
        }
        w += ", field \"" + path + "\"";
    }
    return w;
}

void ReadContext::Fail(const std::string& what) const { throw LoadError{Where() + ": " + what}; }

namespace reflect {

const char* JsonTypeName(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

double FloatForJson(float f) {
    char buf[64];
#if defined(__EMSCRIPTEN__)
    // The web build's libc++ has no floating-point to_chars: the fewest significant digits that
    // read back as the same float are the same shortest form.
    if (!std::isfinite(f)) return static_cast<double>(f);
    // Nine significant digits are enough to tell any two floats apart, so the loop ends with a
    // text that reads back as f.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof(buf), "%.*g", digits, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) break;
    }
#else
    // to_chars writes no terminator, so one byte is held back for the zero that strtod needs. For
    // 0.1f the text is "0.1", which gives the double nearest 0.1 instead of the widened float.
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf) - 1, f);
    if (ec != std::errc()) return static_cast<double>(f);
    *end = '\0';
#endif
    return std::strtod(buf, nullptr);
}

void Reader::CheckAllConsumed() const {
    if (!fields_.is_object()) return;
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
        if (std::find(seen_.begin(), seen_.end(), it.key()) == seen_.end()) {
            // Pushed so that the message names the key; no pop is needed because Fail throws.
            ctx_.PushField(it.key());
            ctx_.Fail("unknown field");
        }
    }
}

void ReadReference(const Json& j, ReadContext& ctx, std::function<bool(Object*)> assign) {
    if (j.is_null()) {
        assign(nullptr);
        return;
    }
    if (j.is_object() && j.size() == 1) {
        if (auto it = j.find("ref"); it != j.end() && it->is_number_integer()) {
            // The target may stand later in the file, so the id waits with its setter. The setter
            // made by Read holds the field by reference, so the field must stay at its address
            // until the fixup runs.
            ctx.AddFixup(it->get<std::int64_t>(), std::move(assign));
            return;
        }
        if (auto it = j.find("template"); it != j.end() && it->is_string()) {
            if (!ctx.resources()) ctx.Fail("templates cannot be named here");
            std::string error;
            GameObject* t = ctx.resources()->LoadTemplateOrError(it->get<std::string>(), error);
            if (!t) ctx.Fail(error);
            if (!assign(t)) ctx.Fail("template \"" + it->get<std::string>() + "\" is not of the field's type");
            return;
        }
        if (auto it = j.find("handle"); it != j.end() && it->is_array() && it->size() == 2) {
            // Only copies in memory write these: a target outside the copied subtree.
            Object* o = detail::Resolve(Handle{(*it)[0].get<std::uint32_t>(), (*it)[1].get<std::uint32_t>()});
            // A target destroyed since the copy was written resolves to null, which empties the
            // field instead of failing.
            if (!assign(o)) ctx.Fail("reference of the wrong type");
            return;
        }
    }
    ctx.Fail(std::string("expected a reference {\"ref\": id} or {\"template\": name} or null, got ") + JsonTypeName(j));
}

void WriteReference(Json& j, const Object* target, WriteContext& ctx) {
    if (!target) {
        j = nullptr;
        return;
    }
    // Ids come first so that a target inside the written set is named by its id, even when it is
    // also a template root.
    const std::int64_t id = ctx.IdOf(target);
    if (id >= 0) {
        j = Json{{"ref", id}};
        return;
    }
    if (ctx.resources()) {
        if (auto* go = dynamic_cast<const GameObject*>(target)) {
            if (const std::string* name = ctx.resources()->TemplateName(go)) {
                j = Json{{"template", *name}};
                return;
            }
        }
    }
    if (ctx.mode() == WriteContext::Mode::Copy) {
        // The generation travels with the slot, so a slot reused by a newer object does not pass
        // for the old target.
        const Handle h = target->GetHandle();
        j = Json{{"handle", Json::array({h.slot, h.generation})}};
        return;
    }
    j = nullptr;  // outside what a file can name: nothing to keep
}

Asset* ReadAsset(const Json& j, ReadContext& ctx, const TypeInfo& expected) {
    if (!j.is_string()) ctx.Fail(std::string("expected an asset name, got ") + JsonTypeName(j));
    if (!ctx.resources()) ctx.Fail("assets cannot be named here");
    std::string error;
    // Read casts the result to the field's type without testing it again, so the match with
    // `expected` has to be settled by this call.
    Asset* a = ctx.resources()->LoadAssetOrError(j.get<std::string>(), &expected, error);
    if (!a) ctx.Fail(error);
    return a;
}

}  // namespace reflect
}  // namespace br
