// resources.cpp -- templates and configuration assets read from the content folder by name.
#include "platform/objects/resources.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/objects/engine.h"
#include "platform/objects/json_text.h"
#include "platform/base/log.h"
#include "platform/objects/serialization.h"

namespace br {
namespace {

// Names are plain file stems: no folders, no way out of the content folder.
bool ValidName(std::string_view name) {
    // The test for "." is needed because the ".." search below lets a single dot through. The
    // limit counts bytes: 128 pass, 129 fail.
    if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        // The cast keeps bytes above 127 from reaching isalnum as negative values, which is
        // undefined behaviour.
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == ' ' || ch == '.' ||
               ch == '(' || ch == ')';
    }) && name.find("..") == std::string_view::npos;
}

}  // namespace

Resources::Resources(Engine& engine, std::filesystem::path contentDir)
    : engine_(engine), contentDir_(std::move(contentDir)), templates_(std::make_unique<Scene>("Templates", -1)) {}

// Defined here because the header only forward-declares Scene, and unique_ptr needs the complete
// type to destroy it.
Resources::~Resources() = default;

GameObject* Resources::LoadTemplate(std::string_view name) {
    std::string error;
    GameObject* t = LoadTemplateOrError(name, error);
    if (!t) log::Error(error);
    return t;
}

GameObject* Resources::LoadTemplateOrError(std::string_view name, std::string& error) {
    // The lookup comes before the name check, so a template registered through AddTemplate is
    // found even under a name that ValidName would refuse.
    if (auto it = templateByName_.find(name); it != templateByName_.end()) return it->second;
    if (!ValidName(name)) {
        error = "template name \"" + std::string(name) + "\" is not a valid name";
        return nullptr;
    }
    // A template enters the cache only once it is built. If building A leads to B and B asks for A
    // again, A is still in loading_ and is refused here; otherwise the two would recurse without
    // end.
    if (std::find(loading_.begin(), loading_.end(), name) != loading_.end()) {
        error = "template \"" + std::string(name) + "\" contains itself";
        return nullptr;
    }
    const std::filesystem::path file = contentDir_ / "templates" / (std::string(name) + ".json");
    Json doc;
    if (!ReadJsonFile(file, doc, error)) {
        error = "template \"" + std::string(name) + "\": " + error;
        return nullptr;
    }
    // Pushed only after the file was read, so the early returns above have nothing to pop. Both
    // exits below must pop it.
    loading_.emplace_back(name);
    ReadContext ctx(file.string(), this);
    std::vector<GameObject*> roots;
    try {
        if (!doc.is_object()) ctx.Fail("a template file holds one object entry");
        // Moved, not copied: the copy of a deep document would recurse once more for nothing.
        Json list = Json::array();
        // BuildObjects takes a list of entries, so the single object is wrapped in an array of one
        // and its root comes back as roots.front().
        list.push_back(std::move(doc));
        serial::BuildObjects(engine_, list, *templates_, nullptr, ctx, roots, true);
    } catch (const LoadError& e) {
        // Without this pop, the next attempt at the same name would be reported as containing
        // itself. Failures are not cached, so that attempt reads the file again.
        loading_.pop_back();
        error = e.message;
        return nullptr;
    }
    loading_.pop_back();
    GameObject* root = roots.front();
    templateByName_.emplace(std::string(name), root);
    nameByTemplate_.emplace(root, std::string(name));
    return root;
}

// Only roots are entered in the map, so a child inside a template gives null too. The returned
// pointer refers to the string stored in the map.
const std::string* Resources::TemplateName(const GameObject* root) const {
    auto it = nameByTemplate_.find(root);
    return it == nameByTemplate_.end() ? nullptr : &it->second;
}

void Resources::AddTemplate(std::string name, GameObject* root) {
    templateByName_[name] = root;
    // The name is moved last because the line above still needs it as a key.
    nameByTemplate_[root] = std::move(name);
}

Asset* Resources::LoadAsset(std::string_view name, const TypeInfo* expected) {
    std::string error;
    Asset* a = LoadAssetOrError(name, expected, error);
    if (!a) log::Error(error);
    return a;
}

Asset* Resources::LoadAssetOrError(std::string_view name, const TypeInfo* expected, std::string& error) {
    auto check = [&](Asset* a) -> Asset* {
        // Types are compared by the address of their TypeInfo, so the match is exact and a derived
        // type is refused. Load<T> relies on this for its static_cast.
        if (expected && &a->type() != expected) {
            error = "asset \"" + std::string(name) + "\" is a " + a->type().name + ", not a " + expected->name;
            return nullptr;
        }
        return a;
    };
    if (auto it = assets_.find(name); it != assets_.end()) return check(it->second.get());
    // A leading '/' names a file under the content folder itself, each folder a valid name
    // ("/scenes/level05.combined/Combined_mat0": a combined material stored beside its scene).
    std::filesystem::path file;
    if (!name.empty() && name.front() == '/') {
        std::filesystem::path rel;
        std::string_view rest = name.substr(1);
        // A lone "/" leaves nothing to name a file and is refused.
        bool valid = !rest.empty();
        while (valid && !rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            valid = ValidName(part);
            rel /= std::string(part);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            // A trailing slash, as in "/scenes/", would end the loop with only valid parts, so it
            // is refused here. A double slash yields an empty part, which ValidName rejects.
            if (slash != std::string_view::npos && rest.empty()) valid = false;
        }
        if (!valid) {
            error = "asset name \"" + std::string(name) + "\" is not a valid path under the content folder";
            return nullptr;
        }
        // The extension is appended to the text, so dots in the last part survive: "/scenes/a.b"
        // becomes scenes/a.b.json.
        file = contentDir_ / (rel.string() + ".json");
    } else if (!ValidName(name)) {
        error = "asset name \"" + std::string(name) + "\" is not a valid name";
        return nullptr;
    } else {
        file = contentDir_ / "assets" / (std::string(name) + ".json");
    }
    Json doc;
    if (!ReadJsonFile(file, doc, error)) {
        error = "asset \"" + std::string(name) + "\": " + error;
        return nullptr;
    }
    ReadContext ctx(file.string(), this);
    std::unique_ptr<Asset> asset;
    try {
        if (!doc.is_object() || !doc.contains("type") || !doc["type"].is_string())
            ctx.Fail("an asset file is {\"type\": \"TypeName\", \"fields\": {...}}");
        // Refusing other keys makes a misspelled "fields" an error instead of an asset left
        // silently with its initial values.
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (it.key() != "type" && it.key() != "fields") ctx.Fail("unknown key \"" + it.key() + "\"");
        }
        const std::string typeName = doc["type"].get<std::string>();
        const TypeInfo* type = FindType(typeName);
        if (!type || !type->isAsset || !type->createAsset) ctx.Fail("unknown asset type \"" + typeName + "\"");
        asset.reset(type->createAsset());
        asset->type_ = type;
        asset->name_ = std::string(name);
        // "fields" may be absent; the asset then stays as createAsset made it.
        if (auto it = doc.find("fields"); it != doc.end()) {
            if (!it->is_object()) ctx.Fail("\"fields\" must be an object");
            type->read(asset.get(), reflect::JsonValue{*it}, ctx);
        }
        // Any reference by id that the read left to be resolved later is an error, and only the
        // first is reported.
        if (!ctx.fixups().empty()) {
            throw LoadError{ctx.fixups().front().where + ": an asset cannot refer to objects by id"};
        }
    } catch (const LoadError& e) {
        error = e.message;
        return nullptr;
    }
    Asset* raw = asset.get();
    assets_.emplace(std::string(name), std::move(asset));
    // The asset is cached before its type is checked, so a request for the wrong type fails while
    // a later one for the right type needs no second read.
    return check(raw);
}

void Resources::AddAssetOfType(std::string name, std::unique_ptr<Asset> asset, const TypeInfo& type) {
    asset->type_ = &type;
    // Copied, not moved, because the name is still needed as the key below. Assigning there
    // replaces an asset already held under that name and destroys it.
    asset->name_ = name;
    assets_[std::move(name)] = std::move(asset);
}

}  // namespace br
