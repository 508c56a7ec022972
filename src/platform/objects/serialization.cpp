// serialization.cpp -- object trees to and from JSON: scene files, templates and copies.
#include "platform/objects/serialization.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/objects/engine.h"
#include "platform/objects/layers.h"

namespace br {

// Raw construction without lifecycle calls; the engine runs those once a whole tree exists.
struct SerialAccess {
    // The scene takes ownership through Adopt before any link is made, whether or not the object
    // has a parent; transform links are plain pointers. That is why taking an object out needs
    // both an unlink and a Release.
    static GameObject* NewObject(Engine& engine, Scene& scene, std::string name, Transform* parent, bool asTemplate) {
        auto owned = std::make_unique<GameObject>(engine, std::move(name));
        GameObject* go = owned.get();
        go->isTemplate_ = asTemplate;
        scene.Adopt(std::move(owned));
        engine.NoteHierarchyChanged();
        // Both ends of the link are written together: Unlink searches the parent's list for this
        // transform and relies on finding it there. An object without a parent goes into the
        // scene's root list instead, so it sits in exactly one of the two.
        if (parent) {
            go->transform_.parent_ = parent;
            parent->children_.push_back(&go->transform_);
        } else {
            scene.AddRoot(go);
        }
        return go;
    }
    // The object owns the new component; the pointer returned is only borrowed. Callers must have
    // checked that createComponent is set, as it is called here without a test.
    static Component* NewComponent(GameObject& go, const TypeInfo& type) {
        std::unique_ptr<Component> owned(type.createComponent());
        Component* c = owned.get();
        c->gameObject_ = &go;
        c->type_ = &type;
        // The object's mask is the union of its components' callback bits, so each component added
        // may only set bits.
        go.componentCallbacks_ |= type.callbacks;
        go.components_.push_back(std::move(owned));
        return c;
    }
    static void SetEnabledRaw(Component& c, bool enabled) { c.enabled_ = enabled; }
    static void SetActiveRaw(GameObject& go, bool active) { go.activeSelf_ = active; }
    // Removes a whole subtree, deepest objects first, so that no child is left pointing at a
    // deleted parent. `go` must not be used after the call.
    static void Unlink(GameObject& go, Scene& scene) {
        go.engine_.NoteHierarchyChanged();
        // Loops over a copy of the child list, because each recursive call erases its own entry
        // from the real one.
        for (Transform* child : std::vector<Transform*>(go.transform_.children_)) Unlink(child->gameObject(), scene);
        if (Transform* p = go.transform_.parent_) {
            auto& siblings = p->children_;
            siblings.erase(std::find(siblings.begin(), siblings.end(), &go.transform_));
        } else {
            scene.RemoveRoot(&go);
        }
        scene.Release(&go);  // the unique_ptr returned here deletes the object
    }
};

namespace serial {
namespace {

// Every key that Build and ReadObjectValues look up must also stand here, or files using it are
// rejected as having an unknown key.
const std::unordered_set<std::string_view> kObjectKeys = {"name",  "id",    "active",     "layer",    "tag",
                                                          "position", "rotation", "euler", "scale", "components",
                                                          "children", "template"};
const std::unordered_set<std::string_view> kComponentKeys = {"type", "id", "enabled", "fields"};

// Turns JSON entries into objects in one walk, noting ids as it goes. References are settled
// afterwards by ResolveFixups, so an entry may refer to one that comes later in the file. One
// Builder serves one BuildObjects call, which makes that call the scope in which ids must be
// unique.
class Builder {
public:
    Builder(Engine& engine, Scene& scene, ReadContext& ctx, bool asTemplates, Transform* topParent)
        : engine_(engine), scene_(scene), ctx_(ctx), asTemplates_(asTemplates), topParent_(topParent) {}

    // Top-level objects made so far, complete or not (for clean-up after an error).
    std::vector<GameObject*> top;

    // Works from the parent down: the object is made or placed first, then its id, values and
    // components are read, then its children are built under its transform. The checks rely on
    // Fail not returning, since the lines after them use the value as if it had passed.
    GameObject* Build(const Json& e, Transform* parent) {
        if (!e.is_object()) ctx_.Fail(std::string("expected an object entry, got ") + reflect::JsonTypeName(e));
        std::string name = "GameObject";
        if (auto it = e.find("name"); it != e.end()) {
            if (!it->is_string()) ctx_.Fail("object name must be a string");
            name = it->get<std::string>();
        }
        // Set before the keys are checked so that an error names this entry. Clearing the
        // component drops the one left over from the entry read before.
        ctx_.SetObject(name);
        ctx_.SetComponent("");
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!kObjectKeys.contains(it.key())) ctx_.Fail("unknown key \"" + it.key() + "\"");
        }

        GameObject* go = nullptr;
        if (auto it = e.find("template"); it != e.end()) {
            go = PlaceTemplate(*it, parent);
            // Without this test, an entry that gives no name would rename the placed template to
            // the default "GameObject".
            if (e.contains("name")) go->SetName(name);
        } else {
            go = SerialAccess::NewObject(engine_, scene_, name, parent, asTemplates_);
        }
        // Only outermost entries are built with topParent_ as parent; nested ones get the
        // transform of an object made here. The object is listed before its values are read, so a
        // failure further down still finds it for clean-up.
        if (parent == topParent_) top.push_back(go);
        ctx_.SetObject(go->name());
        Register(e, go);
        ReadObjectValues(e, *go);

        if (auto it = e.find("components"); it != e.end()) {
            if (!it->is_array()) ctx_.Fail("\"components\" must be an array");
            for (const Json& c : *it) ReadComponent(c, *go);
            ctx_.SetComponent("");
        }
        if (auto it = e.find("children"); it != e.end()) {
            if (!it->is_array()) ctx_.Fail("\"children\" must be an array");
            // Children listed under a placed template are added after those it brought along; they
            // are not matched against them.
            for (const Json& c : *it) Build(c, &go->transform());
            // Building the children has changed the object named in errors, so it is set back to
            // this one.
            ctx_.SetObject(go->name());
        }
        return go;
    }

    // Must run after the last Build call, when every id is known. For example, a field of the
    // first object may hold id 7 while the object with id 7 is the last in the array. Errors use
    // the place stored with the fixup, because the context has moved on by now.
    void ResolveFixups() {
        for (auto& f : ctx_.fixups()) {
            auto it = ids_.find(f.id);
            if (it == ids_.end())
                throw LoadError{f.where + ": reference to id " + std::to_string(f.id) +
                                " matches no object or component in the file"};
            if (!f.assign(it->second))
                throw LoadError{f.where + ": id " + std::to_string(f.id) + " is not of the field's type"};
        }
        // Emptied so that a context used for another build does not carry these finished
        // references into it.
        ctx_.fixups().clear();
    }

private:
    // Objects and components share one id space, so a component may not reuse its object's number.
    // An entry without an id is fine; nothing in the file can refer to it.
    void Register(const Json& e, Object* o) {
        auto it = e.find("id");
        if (it == e.end()) return;
        if (!it->is_number_integer()) ctx_.Fail("\"id\" must be an integer");
        if (!ids_.emplace(it->get<std::int64_t>(), o).second)
            ctx_.Fail("id " + std::to_string(it->get<std::int64_t>()) + " is used twice");
    }

    // A missing key leaves `out` as it was. Callers therefore load the current value first and
    // write the result back, which keeps a placed template's own values wherever the entry says
    // nothing.
    template <class T>
    void ReadValue(const Json& e, const char* key, T& out) {
        auto it = e.find(key);
        if (it == e.end()) return;
        ctx_.PushField(key);
        reflect::Read(*it, out, ctx_);
        ctx_.PopField();
    }

    void ReadObjectValues(const Json& e, GameObject& go) {
        bool active = go.activeSelf();
        ReadValue(e, "active", active);
        SerialAccess::SetActiveRaw(go, active);
        if (auto it = e.find("layer"); it != e.end()) {
            // Starts out of range so that a value that is neither text nor an integer, such as
            // true or 2.5, falls through to the range check and fails there.
            int layer = -1;
            if (it->is_string()) {
                layer = Layers::NameToLayer(it->get<std::string>());
                if (layer < 0) ctx_.Fail("unknown layer \"" + it->get<std::string>() + "\"");
            } else if (it->is_number_integer()) {
                layer = it->get<int>();
            }
            if (layer < 0 || layer >= Layers::kCount) ctx_.Fail("layer must be a name or a number from 0 to 31");
            go.SetLayer(layer);
        }
        ReadValue(e, "tag", go.tag);
        Vector3 p = go.transform().localPosition();
        ReadValue(e, "position", p);
        go.transform().SetLocalPosition(p);
        // Both keys end up in the same rotation, so accepting the two together would silently drop
        // one.
        if (e.contains("rotation") && e.contains("euler")) ctx_.Fail("give either \"rotation\" or \"euler\", not both");
        Quaternion r = go.transform().localRotation();
        ReadValue(e, "rotation", r);
        if (e.contains("euler")) {
            Vector3 euler{0.0f};
            ReadValue(e, "euler", euler);
            r = EulerDegrees(euler);
        }
        go.transform().SetLocalRotation(r);
        Vector3 s = go.transform().localScale();
        ReadValue(e, "scale", s);
        go.transform().SetLocalScale(s);
    }

    void ReadComponent(const Json& c, GameObject& go) {
        if (!c.is_object()) ctx_.Fail(std::string("expected a component entry, got ") + reflect::JsonTypeName(c));
        auto typeIt = c.find("type");
        if (typeIt == c.end() || !typeIt->is_string()) ctx_.Fail("component entry without a \"type\" name");
        const std::string typeName = typeIt->get<std::string>();
        ctx_.SetComponent(typeName);
        for (auto it = c.begin(); it != c.end(); ++it) {
            if (!kComponentKeys.contains(it.key())) ctx_.Fail("unknown key \"" + it.key() + "\"");
        }
        const TypeInfo* type = FindType(typeName);
        // Asset types are found by the same lookup but cannot sit on an object. The component is
        // cleared first because the message already carries the name.
        if (!type || type->isAsset || !type->createComponent) {
            ctx_.SetComponent("");
            ctx_.Fail("unknown component \"" + typeName + "\"");
        }
        // A placed template keeps its components; an entry of the same type changes its fields.
        Component* comp = nullptr;
        // Only the root of a placed template is in this set. The first component of the type is
        // taken, so two entries of one type both act on the same component here, while on an
        // ordinary object they make two.
        if (placedTemplate_.contains(&go)) {
            for (const auto& existing : go.components()) {
                if (existing->type().name == typeName) {
                    comp = existing.get();
                    break;
                }
            }
        }
        if (!comp) comp = SerialAccess::NewComponent(go, *type);
        Register(c, comp);
        if (auto it = c.find("enabled"); it != c.end()) {
            if (!it->is_boolean()) ctx_.Fail("\"enabled\" must be true or false");
            SerialAccess::SetEnabledRaw(*comp, it->get<bool>());
        }
        if (auto it = c.find("fields"); it != c.end()) {
            if (!it->is_object()) ctx_.Fail("\"fields\" must be an object");
            // JsonValue wraps a non-const Json because WriteTree fills one through it; here it is
            // only handed to the read function, hence the cast. Fields not given keep the
            // component's present values.
            type->read(comp, reflect::JsonValue{const_cast<Json&>(*it)}, ctx_);
        }
    }

    GameObject* PlaceTemplate(const Json& nameJson, Transform* parent) {
        if (!nameJson.is_string()) ctx_.Fail("\"template\" must be a template name");
        const std::string templateName = nameJson.get<std::string>();
        std::string error;
        GameObject* source = engine_.resources().LoadTemplateOrError(templateName, error);
        if (!source) ctx_.Fail(error);
        GameObject* placed = CloneObjects(engine_, *source, scene_, parent, asTemplates_);
        // This also writes the source's own template name to the root of the copy, so the line
        // that sets templateName has to come after it. Objects below the root keep the names of
        // templates nested in the source.
        CopySourceTemplates(*source, *placed);
        placed->SetSourceTemplate(templateName);
        placedTemplate_.insert(placed);
        return placed;
    }

    Engine& engine_;
    Scene& scene_;
    ReadContext& ctx_;
    bool asTemplates_;
    Transform* topParent_;
    // Borrowed pointers, valid while the objects built stand in the scene.
    std::unordered_map<std::int64_t, Object*> ids_;
    std::unordered_set<const GameObject*> placedTemplate_;
};

// Ids must have been handed out by AssignIds beforehand. The keys written are ones that Build
// accepts, so the output can be read back.
void WriteTree(const GameObject& go, Json& out, WriteContext& ctx) {
    out = Json::object();
    out["name"] = go.name();
    out["id"] = ctx.IdOf(&go);
    out["active"] = go.activeSelf();
    const std::string& layerName = Layers::LayerToName(go.layer());
    // A named layer is written by name, one without a name by number; ReadObjectValues takes
    // either form.
    if (!layerName.empty()) {
        out["layer"] = layerName;
    } else {
        out["layer"] = go.layer();
    }
    if (!go.tag.empty()) out["tag"] = go.tag;
    Vector3 p = go.transform().localPosition();
    Quaternion r = go.transform().localRotation();
    Vector3 s = go.transform().localScale();
    reflect::Write(out["position"], p, ctx);
    reflect::Write(out["rotation"], r, ctx);
    reflect::Write(out["scale"], s, ctx);
    Json comps = Json::array();
    for (const auto& c : go.components()) {
        if (c->type().registered == false || !c->type().write) {
            log::Error("Component of unregistered type " + c->type().name + " on \"" + go.name() +
                       "\" cannot be saved or copied; left out");
            continue;
        }
        Json entry = Json::object();
        entry["type"] = c->type().name;
        entry["id"] = ctx.IdOf(c.get());
        entry["enabled"] = c->enabled();
        Json fields = Json::object();
        // The view refers to `fields`, so the write must be finished before `fields` is moved into
        // the entry.
        reflect::JsonValue v{fields};
        c->type().write(c.get(), v, ctx);
        entry["fields"] = std::move(fields);
        comps.push_back(std::move(entry));
    }
    out["components"] = std::move(comps);
    Json children = Json::array();
    for (const Transform* child : go.transform().children()) {
        Json cj;
        WriteTree(child->gameObject(), cj, ctx);
        children.push_back(std::move(cj));
    }
    out["children"] = std::move(children);
}

// The two passes of a copy: every object and component first (so that references can be
// pointed into the copy), then the values.
struct Cloner {
    Engine& engine;
    Scene& scene;
    bool asTemplate;
    CopyMap map;
    std::vector<std::pair<Component*, Component*>> components;  // original, copy

    // Adds the object before its components and children, in the original's order, so both trees
    // have the same shape and children can be paired by index later. Each object and copied
    // component goes into the map; field values wait for the second pass in CloneObjects.
    GameObject* Make(const GameObject& from, Transform* parent) {
        GameObject* go = SerialAccess::NewObject(engine, scene, from.name(), parent, asTemplate);
        map.Add(&from, go);
        SerialAccess::SetActiveRaw(*go, from.activeSelf());
        go->SetLayer(from.layer());
        go->tag = from.tag;
        go->transform().SetLocalPosition(from.transform().localPosition());
        go->transform().SetLocalRotation(UnitRotation(from.transform().localRotation()));
        go->transform().SetLocalScale(from.transform().localScale());
        for (const auto& c : from.components()) {
            const TypeInfo& type = c->type();
            // A component skipped here enters neither the map nor the pair list, so the second
            // pass does not touch it.
            if (!type.registered || !type.copy || !type.createComponent) {
                log::Error("Component of unregistered type " + type.name + " on \"" + from.name() +
                           "\" cannot be saved or copied; left out");
                continue;
            }
            Component* copy = SerialAccess::NewComponent(*go, type);
            SerialAccess::SetEnabledRaw(*copy, c->enabled());
            map.Add(c.get(), copy);
            components.emplace_back(c.get(), copy);
        }
        for (const Transform* child : from.transform().children()) Make(child->gameObject(), &go->transform());
        return go;
    }
};

void AssignIds(const GameObject& go, WriteContext& ctx) {
    ctx.Assign(&go);
    for (const auto& c : go.components()) ctx.Assign(c.get());
    for (const Transform* child : go.transform().children()) AssignIds(child->gameObject(), ctx);
}

}  // namespace

// The caller's list is extended only once every entry is built and every reference resolved, so
// after an error `roots` is unchanged.
void BuildObjects(Engine& engine, const Json& objects, Scene& scene, Transform* parent, ReadContext& ctx,
                  std::vector<GameObject*>& roots, bool asTemplates) {
    if (!objects.is_array()) ctx.Fail(std::string("\"objects\" must be an array, got ") + reflect::JsonTypeName(objects));
    Builder builder(engine, scene, ctx, asTemplates, parent);
    try {
        for (const Json& e : objects) builder.Build(e, parent);
        builder.ResolveFixups();
    } catch (...) {
        // Unlinking the top objects is enough, as each takes its children with it, including a
        // half-read one.
        for (GameObject* go : builder.top) SerialAccess::Unlink(*go, scene);
        throw;
    }
    roots.insert(roots.end(), builder.top.begin(), builder.top.end());
}

GameObject* CloneObjects(Engine& engine, const GameObject& original, Scene& scene, Transform* parent,
                         bool asTemplate) {
    Cloner cloner{engine, scene, asTemplate, {}, {}};
    GameObject* root = cloner.Make(original, parent);
    // Comes after the last Add and before the first field copy, which looks references up in the
    // map.
    cloner.map.Seal();
    for (auto& [from, to] : cloner.components) from->type().copy(*from, *to, cloner.map);
    return root;
}

Json WriteObjects(const std::vector<const GameObject*>& roots, WriteContext& ctx, Resources*) {
    // All trees get their ids before any is written. With roots A and B, a field in A can then
    // name an object in B although B is written later.
    for (const GameObject* go : roots) AssignIds(*go, ctx);
    Json out = Json::array();
    for (const GameObject* go : roots) {
        Json j;
        WriteTree(*go, j, ctx);
        out.push_back(std::move(j));
    }
    return out;
}

BuiltScene BuildScene(Engine& engine, const Json& doc, const std::string& fileName, int buildIndex) {
    ReadContext ctx(fileName, &engine.resources());
    if (!doc.is_object()) ctx.Fail("a scene file is {\"name\": ..., \"objects\": [...]}");
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it.key() != "name" && it.key() != "objects") ctx.Fail("unknown key \"" + it.key() + "\"");
    }
    // The file name is the fallback: "scenes/harbour.json" without a "name" key gives the scene
    // name "harbour".
    std::string name = std::filesystem::path(fileName).stem().string();
    if (auto it = doc.find("name"); it != doc.end()) {
        if (!it->is_string()) ctx.Fail("the scene name must be a string");
        name = it->get<std::string>();
    }
    BuiltScene built;
    built.scene = std::make_unique<Scene>(name, buildIndex);
    // Stands in when the file has no "objects" key, which gives a scene without objects rather
    // than an error.
    const Json empty = Json::array();
    auto objects = doc.find("objects");
    BuildObjects(engine, objects == doc.end() ? empty : *objects, *built.scene, nullptr, ctx, built.roots, false);
    return built;
}

// Pairs children by position, so it must run before children are added to or removed from either
// tree. Where the counts differ, the extra children are left alone.
void CopySourceTemplates(const GameObject& original, GameObject& copy) {
    copy.SetSourceTemplate(original.sourceTemplate());
    const auto& from = original.transform().children();
    const auto& to = copy.transform().children();
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
        CopySourceTemplates(from[i]->gameObject(), to[i]->gameObject());
}

// Writes just the two keys that BuildScene accepts. All roots go through one WriteContext, so ids
// are shared across the whole scene.
Json WriteScene(const Scene& scene, Resources* resources) {
    WriteContext ctx(WriteContext::Mode::File, resources);
    std::vector<const GameObject*> roots(scene.roots().begin(), scene.roots().end());
    Json doc = Json::object();
    doc["name"] = scene.name();
    doc["objects"] = WriteObjects(roots, ctx, resources);
    return doc;
}

// The asset's type must have a write function; it is called without a test, unlike the one for
// components in WriteTree.
Json WriteAsset(Asset& asset, WriteContext& ctx) {
    Json fields = Json::object();
    reflect::JsonValue v{fields};
    asset.type().write(&asset, v, ctx);
    return Json{{"type", asset.type().name}, {"fields", std::move(fields)}};
}

}  // namespace serial
}  // namespace br
