// scene_writer.cpp -- the canonical, compact scene text (see scene_writer.h).
#include "platform/objects/scene_writer.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/objects/engine.h"
#include "platform/objects/layers.h"
#include "platform/objects/reflect_json.h"
#include "platform/objects/serialization.h"

namespace br {
namespace {

// Turns a scene into its file text by encoding it as JSON in passes until the references in it
// have entries to point at. Each pass walks the hierarchy and writes an object as a difference
// from its template where EncodePlaced can express that, and otherwise as a difference from a
// fresh object. Write then looks up the references found and marks what the next pass must spell
// out. Temporary ids are assigned once, before the first pass, and are dropped or renumbered after
// the last.
bool IsRefNode(const Json& j) {
    return j.is_object() && j.size() == 1 && j.contains("ref") && j["ref"].is_number_integer();
}

// Gathers the target ids of all references below j, at any depth. The ordered set drops duplicates
// and lets Write visit the ids in ascending order, the same in every run.
void CollectRefs(const Json& j, std::set<std::int64_t>& out) {
    if (IsRefNode(j)) {
        out.insert(j["ref"].get<std::int64_t>());
        return;
    }
    if (j.is_array() || j.is_object()) {
        for (const Json& e : j) CollectRefs(e, out);
    }
}

void RenumberRefs(Json& j, const std::map<std::int64_t, std::int64_t>& renumber) {
    if (IsRefNode(j)) {
        auto it = renumber.find(j["ref"].get<std::int64_t>());
        // A target missing from the map has no numbered entry in the text. Keeping its temporary
        // id could make the reference match another entry's new number.
        j["ref"] = it == renumber.end() ? -1 : it->second;
        return;
    }
    if (j.is_array() || j.is_object()) {
        for (Json& e : j) RenumberRefs(e, renumber);
    }
}

Json LayerJson(int layer) {
    const std::string& name = Layers::LayerToName(layer);
    return name.empty() ? Json(layer) : Json(name);
}

class CompactWriter {
public:
    CompactWriter(const Scene& scene, Resources& resources)
        : scene_(scene), resources_(resources), ctx_(WriteContext::Mode::File, &resources) {
        // The whole hierarchy gets ids before anything is encoded, because a field may refer to an
        // object that comes later in the file.
        for (const GameObject* root : scene.roots()) AssignAll(*root);
    }

    std::string Write() {
        // References can only be written to entries that exist in the text; a pass that finds a
        // reference to something it left implicit (a template's child, a component without
        // changes) writes that part out and tries again. The sets only grow, so this ends.
        Json objects;
        // A pass repeats only if it added something to needId_ or forceExpand_, which outlive the
        // pass. The bound caps the rounds; a reference still without an entry then ends as -1 in
        // RenumberRefs.
        for (int pass = 0; pass < 64; ++pass) {
            written_.clear();
            writtenObjects_.clear();
            placedObjects_.clear();
            objects = Json::array();
            for (const GameObject* root : scene_.roots()) objects.push_back(EncodeObject(*root));
            std::set<std::int64_t> refs;
            CollectAllFieldRefs(objects, refs);
            bool changed = false;
            for (std::int64_t id : refs) {
                if (written_.contains(id)) continue;
                const Object* target = byId_.at(id);
                const GameObject* owner = dynamic_cast<const GameObject*>(target);
                if (!owner) {
                    const auto* comp = dynamic_cast<const Component*>(target);
                    owner = &comp->gameObject();
                    // EncodePlaced leaves out a component equal to its template's, so an owner can
                    // be written while its component is not. Listing the component in needId_
                    // makes the next pass emit an entry with just its type and id, which gives the
                    // reference a target.
                    if (writtenObjects_.contains(owner) && !needId_.contains(target)) {
                        needId_.insert(target);  // the component's entry is written from now on
                        changed = true;
                        continue;
                    }
                }
                // The object lies inside the unwritten part of a placed template: write the
                // nearest placed ancestor out in full.
                for (const Transform* t = owner->transform().parent(); t; t = t->parent()) {
                    const GameObject* g = &t->gameObject();
                    if (placedObjects_.contains(g)) {
                        // Only a first insertion counts as a change, or one unresolved reference
                        // would keep the loop going. The children of an expanded object may be
                        // placed from templates themselves, so nested templates can take one pass
                        // per level.
                        if (forceExpand_.insert(g).second) changed = true;
                        break;
                    }
                }
            }
            if (!changed) break;
        }

        // Ids only where a reference points, numbered in file order.
        std::set<std::int64_t> refs;
        CollectAllFieldRefs(objects, refs);
        std::map<std::int64_t, std::int64_t> renumber;
        std::int64_t next = 1;
        // Two walks are needed, because a field may refer to an entry further down whose new
        // number exists only once the first walk is over. If only the temporary ids 4 and 7 are
        // referred to, they become 1 and 2, and the other entries lose their ids.
        for (Json& o : objects) Renumber(o, refs, renumber, next);
        for (Json& o : objects) RenumberFields(o, renumber);

        Json doc = Json::object();
        doc["name"] = scene_.name();
        doc["objects"] = std::move(objects);
        return doc.dump(2) + "\n";
    }

private:
    void AssignAll(const GameObject& go) {
        byId_[ctx_.Assign(&go)] = &go;
        for (const auto& c : go.components()) byId_[ctx_.Assign(c.get())] = c.get();
        for (const Transform* child : go.transform().children()) AssignAll(child->gameObject());
    }

    // Gives each template object and component the id of its counterpart in the placed object,
    // paired by position. A reference between two parts of the template then carries the same
    // number as the matching one in the placed object, so the comparison sees no difference. Parts
    // without a counterpart are left unpaired here; EncodePlaced deals with differing counts.
    static void MapIds(const GameObject& templ, const GameObject& placed, WriteContext& into, const WriteContext& from) {
        into.AssignAs(&templ, from.IdOf(&placed));
        const auto& tc = templ.components();
        const auto& pc = placed.components();
        for (std::size_t i = 0; i < tc.size() && i < pc.size(); ++i) into.AssignAs(tc[i].get(), from.IdOf(pc[i].get()));
        const auto& tk = templ.transform().children();
        const auto& pk = placed.transform().children();
        for (std::size_t i = 0; i < tk.size() && i < pk.size(); ++i)
            MapIds(tk[i]->gameObject(), pk[i]->gameObject(), into, from);
    }

    static std::vector<const Component*> Saved(const GameObject& go) {
        std::vector<const Component*> out;
        for (const auto& c : go.components()) {
            // Components without a registered type or a write function neither appear in the text
            // nor count in EncodePlaced's pairing by position.
            if (c->type().registered && c->type().write) out.push_back(c.get());
        }
        return out;
    }

    static Json Fields(const Component& c, WriteContext& ctx) { return Fields(c, c.type(), ctx); }
    static Json Fields(const Component& c, const TypeInfo& type, WriteContext& ctx) {
        Json fields = Json::object();
        reflect::JsonValue v{fields};
        type.write(const_cast<Component*>(&c), v, ctx);
        return fields;
    }

    // Encodes a newly created component once per type and caches the result. A type that cannot be
    // created gets an empty base, so Diff keeps all its fields. The returned reference stays valid
    // as the cache grows, since unordered_map does not move its elements.
    const Json& DefaultFields(const TypeInfo& type) {
        auto it = defaults_.find(&type);
        if (it != defaults_.end()) return it->second;
        Json fields = Json::object();
        if (type.createComponent) {
            std::unique_ptr<Component> fresh(type.createComponent());
            WriteContext none(WriteContext::Mode::File, &resources_);
            fields = Fields(*fresh, type, none);
        }
        return defaults_.emplace(&type, std::move(fields)).first->second;
    }

    // Compares top-level keys only, so a field that differs anywhere inside is written whole. If a
    // is 1 in both and b is [1, 2] against [1, 3], the result holds just b as [1, 2]. A key found
    // only in base leaves no trace.
    static Json Diff(const Json& now, const Json& base) {
        Json out = Json::object();
        for (auto it = now.begin(); it != now.end(); ++it) {
            auto b = base.find(it.key());
            if (b == base.end() || *b != it.value()) out[it.key()] = it.value();
        }
        return out;
    }

    Json ComponentEntry(const Component& c, const Json& fieldsDiff, bool writeEnabled) {
        Json e = Json::object();
        e["type"] = c.type().name;
        const std::int64_t id = ctx_.IdOf(&c);
        e["id"] = id;
        written_.insert(id);
        if (writeEnabled) e["enabled"] = c.enabled();
        if (!fieldsDiff.empty()) e["fields"] = fieldsDiff;
        return e;
    }

    // Enabled is taken as the default state, so the flag is written only for a disabled component.
    Json PlainComponent(const Component& c) {
        return ComponentEntry(c, Diff(Fields(c, ctx_), DefaultFields(c.type())), !c.enabled());
    }

    struct Placement {
        Json position, rotation, scale;
    };
    // Placement passes through reflect::Write like other values, so the callers compare what would
    // be written rather than the raw vectors.
    static Placement PlacementOf(const GameObject& go, WriteContext& ctx) {
        Placement p;
        Vector3 pos = go.transform().localPosition();
        Quaternion rot = go.transform().localRotation();
        Vector3 scale = go.transform().localScale();
        reflect::Write(p.position, pos, ctx);
        reflect::Write(p.rotation, rot, ctx);
        reflect::Write(p.scale, scale, ctx);
        return p;
    }

    Json EncodeObject(const GameObject& go) {
        if (!go.sourceTemplate().empty() && !forceExpand_.contains(&go)) {
            std::string error;
            if (const GameObject* templ = resources_.LoadTemplateOrError(go.sourceTemplate(), error)) {
                if (std::optional<Json> placed = EncodePlaced(go, *templ)) {
                    // Only objects that really took the short form are recorded, because Write
                    // searches this set for the ancestor to expand.
                    placedObjects_.insert(&go);
                    return *placed;
                }
            }
        }
        return EncodePlain(go);
    }

    void StartEntry(Json& e, const GameObject& go) {
        const std::int64_t id = ctx_.IdOf(&go);
        e["id"] = id;
        // written_ answers for the ids of objects and components alike; writtenObjects_ lets Write
        // tell a skipped component from an owner that is itself absent.
        written_.insert(id);
        writtenObjects_.insert(&go);
    }

    Json EncodePlain(const GameObject& go) {
        // The placement of a fresh object, kept as JSON to compare directly with PlacementOf: zero
        // position, identity rotation with w last, and unit scale.
        static const Placement kFresh = [] {
            Placement p;
            p.position = Json::array({0.0, 0.0, 0.0});
            p.rotation = Json::array({0.0, 0.0, 0.0, 1.0});
            p.scale = Json::array({1.0, 1.0, 1.0});
            return p;
        }();
        Json e = Json::object();
        e["name"] = go.name();
        StartEntry(e, go);
        if (!go.activeSelf()) e["active"] = false;
        if (go.layer() != 0) e["layer"] = LayerJson(go.layer());
        if (!go.tag.empty()) e["tag"] = go.tag;
        const Placement p = PlacementOf(go, ctx_);
        if (p.position != kFresh.position) e["position"] = p.position;
        if (p.rotation != kFresh.rotation) e["rotation"] = p.rotation;
        if (p.scale != kFresh.scale) e["scale"] = p.scale;
        Json comps = Json::array();
        for (const Component* c : Saved(go)) comps.push_back(PlainComponent(*c));
        if (!comps.empty()) e["components"] = std::move(comps);
        Json children = Json::array();
        // Going through EncodeObject lets a template placed below a plain object keep its short
        // form.
        for (const Transform* child : go.transform().children()) children.push_back(EncodeObject(child->gameObject()));
        if (!children.empty()) e["children"] = std::move(children);
        return e;
    }

    // Returns nothing when the object cannot be rebuilt from its template plus adjustments. Each
    // such return comes before written_ and writtenObjects_ are touched, so EncodeObject can fall
    // back to EncodePlain without stale records.
    std::optional<Json> EncodePlaced(const GameObject& go, const GameObject& templ) {
        WriteContext tctx(WriteContext::Mode::File, &resources_);
        MapIds(templ, go, tctx, ctx_);

        Json e = Json::object();
        e["template"] = go.sourceTemplate();
        if (go.name() != templ.name()) e["name"] = go.name();
        // The entry's id and the written set are only recorded once the whole entry is known to
        // fit; until then nothing of it counts as written.
        std::vector<std::int64_t> ids{ctx_.IdOf(&go)};
        e["id"] = ctx_.IdOf(&go);
        if (go.activeSelf() != templ.activeSelf()) e["active"] = go.activeSelf();
        if (go.layer() != templ.layer()) e["layer"] = LayerJson(go.layer());
        if (go.tag != templ.tag) e["tag"] = go.tag;
        const Placement p = PlacementOf(go, ctx_);
        const Placement t = PlacementOf(templ, tctx);
        if (p.position != t.position) e["position"] = p.position;
        if (p.rotation != t.rotation) e["rotation"] = p.rotation;
        if (p.scale != t.scale) e["scale"] = p.scale;

        // The loader adjusts the first component of an entry's type, or adds one when the object
        // has none of that type; only what it can reproduce is written this way.
        const std::vector<const Component*> pc = Saved(go);
        const std::vector<const Component*> tc = Saved(templ);
        // Entries can adjust or add a component but not remove one, so an object with fewer than
        // its template has no short form.
        if (pc.size() < tc.size()) return std::nullopt;
        Json comps = Json::array();
        std::unordered_set<std::string> seenTypes;
        for (std::size_t j = 0; j < pc.size(); ++j) {
            const std::string& type = pc[j]->type().name;
            // Recorded even for components skipped below, because an unchanged one still takes the
            // first entry of its type on loading. If the template has two components of one type
            // and only the second changed, an entry would adjust the first, so the object is
            // written in full.
            const bool firstOfType = seenTypes.insert(type).second;
            if (j < tc.size()) {
                if (tc[j]->type().name != type) return std::nullopt;
                const Json diff = Diff(Fields(*pc[j], ctx_), Fields(*tc[j], tctx));
                const bool enabledDiffers = pc[j]->enabled() != tc[j]->enabled();
                if (diff.empty() && !enabledDiffers && !needId_.contains(pc[j])) continue;
                if (!firstOfType) return std::nullopt;
                Json entry = Json::object();
                entry["type"] = type;
                entry["id"] = ctx_.IdOf(pc[j]);
                ids.push_back(ctx_.IdOf(pc[j]));
                if (enabledDiffers) entry["enabled"] = pc[j]->enabled();
                if (!diff.empty()) entry["fields"] = diff;
                comps.push_back(std::move(entry));
            } else {
                // An added component whose type occurred earlier would be read back as a change to
                // that earlier one.
                if (!firstOfType) return std::nullopt;
                Json entry = Json::object();
                entry["type"] = type;
                entry["id"] = ctx_.IdOf(pc[j]);
                ids.push_back(ctx_.IdOf(pc[j]));
                if (!pc[j]->enabled()) entry["enabled"] = false;
                const Json diff = Diff(Fields(*pc[j], ctx_), DefaultFields(pc[j]->type()));
                if (!diff.empty()) entry["fields"] = diff;
                comps.push_back(std::move(entry));
            }
        }

        const auto& pk = go.transform().children();
        const auto& tk = templ.transform().children();
        if (pk.size() < tk.size()) return std::nullopt;
        for (std::size_t k = 0; k < tk.size(); ++k) {
            const Json mine = serial::WriteObjects({&pk[k]->gameObject()}, ctx_, &resources_);
            const Json theirs = serial::WriteObjects({&tk[k]->gameObject()}, tctx, &resources_);
            // The short form has no place for a change inside a template's child, so one
            // difference at any depth rejects it. The ids shared through MapIds keep matching
            // inner references equal.
            if (mine != theirs) return std::nullopt;
        }

        for (std::int64_t id : ids) written_.insert(id);
        writtenObjects_.insert(&go);
        if (!comps.empty()) e["components"] = std::move(comps);
        Json children = Json::array();
        // The leading children come from the template and stay implicit. With two in the template
        // and three here, only index 2 is encoded.
        for (std::size_t k = tk.size(); k < pk.size(); ++k) children.push_back(EncodeObject(pk[k]->gameObject()));
        if (!children.empty()) e["children"] = std::move(children);
        return e;
    }

    // Follows the entry structure and searches only inside fields, so an entry's own keys are not
    // taken for references.
    static void CollectAllFieldRefs(const Json& objects, std::set<std::int64_t>& refs) {
        for (const Json& o : objects) {
            if (auto it = o.find("components"); it != o.end()) {
                for (const Json& c : *it) {
                    if (auto f = c.find("fields"); f != c.end()) CollectRefs(*f, refs);
                }
            }
            if (auto it = o.find("children"); it != o.end()) CollectAllFieldRefs(*it, refs);
        }
    }

    static void RenumberEntry(Json& e, const std::set<std::int64_t>& refs, std::map<std::int64_t, std::int64_t>& renumber,
                              std::int64_t& next) {
        auto it = e.find("id");
        if (it == e.end()) return;
        const std::int64_t old = it->get<std::int64_t>();
        if (refs.contains(old)) {
            renumber[old] = next;
            *it = next++;
        } else {
            e.erase("id");
        }
    }

    // Numbers the object, then its components, then its children, which is the order they have in
    // the text. Changing this order would change the ids in the file.
    static void Renumber(Json& o, const std::set<std::int64_t>& refs, std::map<std::int64_t, std::int64_t>& renumber,
                         std::int64_t& next) {
        RenumberEntry(o, refs, renumber, next);
        if (auto it = o.find("components"); it != o.end()) {
            for (Json& c : *it) RenumberEntry(c, refs, renumber, next);
        }
        if (auto it = o.find("children"); it != o.end()) {
            for (Json& c : *it) Renumber(c, refs, renumber, next);
        }
    }

    static void RenumberFields(Json& o, const std::map<std::int64_t, std::int64_t>& renumber) {
        if (auto it = o.find("components"); it != o.end()) {
            for (Json& c : *it) {
                if (auto f = c.find("fields"); f != c.end()) RenumberRefs(*f, renumber);
            }
        }
        if (auto it = o.find("children"); it != o.end()) {
            for (Json& c : *it) RenumberFields(c, renumber);
        }
    }

    const Scene& scene_;
    Resources& resources_;
    WriteContext ctx_;
    std::unordered_map<std::int64_t, const Object*> byId_;
    std::unordered_map<const TypeInfo*, Json> defaults_;
    std::unordered_set<std::int64_t> written_;
    std::unordered_set<const GameObject*> writtenObjects_;
    std::unordered_set<const GameObject*> placedObjects_;
    // This set and needId_ are kept from pass to pass. Clearing them would undo an expansion in
    // the next pass and bring back the missing target.
    std::unordered_set<const GameObject*> forceExpand_;
    std::unordered_set<const Object*> needId_;
};

}  // namespace

std::string WriteSceneFileText(const Scene& scene, Resources& resources) {
    CompactWriter writer(scene, resources);
    return writer.Write();
}

}  // namespace br
