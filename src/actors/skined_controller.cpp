// skined_controller.cpp -- random skins and their application to the renderer.
#include "actors/skined_controller.h"

#include "actors/entity_base.h"
#include "core/game_controller.h"
#include "platform/navigation/navigation.h"
#include "platform/render/render.h"

namespace {

// Draws random skins from the people and zombie lists and puts a skin's mesh and material on a
// character's renderer. SetCurrentSkin applies the character's own skin; SetNextSkin applies the
// one SetNextSkinConfig stored earlier, or draws a zombie skin on the spot. Preloading walks the
// same lists beforehand, so those later material changes need no load.
template <class List>
SkinConfig* Draw(const List& list, SkinConfig* fallback, const char* emptyMessage) {
    if (list.empty()) {
        br::log::Error(emptyMessage);
        return fallback;
    }
    br::Engine* engine = br::Engine::Current();
    const int count = static_cast<int>(list.size());
    // The index goes into the list unchecked, so this relies on Range leaving out its upper bound:
    // three skins need 0 to 2. Without a current engine the first skin is taken.
    const int index = engine ? engine->random().Range(0, count) : 0;
    return list[static_cast<std::size_t>(index)].Get();
}

template <class T>
br::AssetRef<T> RefTo(T* asset) {
    br::AssetRef<T> ref;
    ref.asset = asset;
    // A null asset yields a ref with neither asset nor name, so nextSkinConfig stays unset and a
    // later call can draw again.
    if (asset) ref.name = asset->name();
    return ref;
}

}  // namespace

namespace {

template <class List>
void Preload(br::Engine& engine, const List& list, const SkinConfig* fallback) {
    std::string error;
    auto load = [&](const SkinConfig* skin) {
        if (skin && !skin->skinMaterial.empty())
            engine.resources().LoadAssetOrError(skin->skinMaterial, &br::TypeOf<br::Material>(), error);
    };
    // The fallback is loaded too, because Draw hands it out when the list is empty.
    load(fallback);
    for (const auto& skin : list) load(skin.Get());
}

}  // namespace

void PreloadSkinMaterials(br::Engine& engine, const SkinsPeopleConfig* config) {
    if (config) Preload(engine, config->peopleSkinList, config->defaultPeopleSkin.Get());
}

void PreloadSkinMaterials(br::Engine& engine, const SkinsZombieConfig* config) {
    if (config) Preload(engine, config->zombieSkinList, config->defaultZombieSkin.Get());
}

SkinConfig* GetRandomSkin(const SkinsPeopleConfig& config) {
    return Draw(config.peopleSkinList, config.defaultPeopleSkin.Get(), "Skins people config = null");
}

SkinConfig* GetRandomSkin(const SkinsZombieConfig& config) {
    return Draw(config.zombieSkinList, config.defaultZombieSkin.Get(), "Skins zombie config = null");
}

void SkinedController::SetCurrentSkin() {
    if (!agent) {
        if (auto* own = GetComponent<br::NavMeshAgent>()) agent = own;
    }
    if (const SkinConfig* skin = currentSkinConfig.Get()) Apply(*skin);
}

void SkinedController::SetNextSkinConfig() {
    if (nextSkinConfig) return;
    GameController* gc = GameController::Instance;
    if (!gc) return;
    const SkinConfig* own = currentSkinConfig.Get();
    // The own skin's entityType decides the list; a character without an own skin draws from the
    // people.
    if (own && own->entityType == EntityTypeEnum::Zombie) {
        if (gc->GetSkinsZombie) nextSkinConfig = RefTo(GetRandomSkin(*gc->GetSkinsZombie));
    } else if (gc->GetSkinsPeople) {
        nextSkinConfig = RefTo(GetRandomSkin(*gc->GetSkinsPeople));
    }
}

void SkinedController::SetNextSkin() {
    if (!nextSkinConfig) {
        GameController* gc = GameController::Instance;
        if (gc && gc->GetSkinsZombie) nextSkinConfig = RefTo(GetRandomSkin(*gc->GetSkinsZombie));
    }
    // With no skin drawn, the renderer keeps its present look.
    if (const SkinConfig* skin = nextSkinConfig.Get()) Apply(*skin);
}

void SkinedController::Apply(const SkinConfig& skin) {
    br::SkinnedMeshRenderer* renderer = currentSkinedMesh.Get();
    if (!renderer) return;
    // The mesh is kept as data: a skin may name a mesh the content does not carry yet, which only
    // matters once the renderer draws it.
    renderer->mesh = skin.skinMesh;
    // An empty material name leaves the present material in place, whereas the mesh name is
    // overwritten even by an empty one.
    if (!skin.skinMaterial.empty()) renderer->SetMaterial(skin.skinMaterial);
}
