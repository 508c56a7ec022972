// skined_controller.h -- applies skins (a mesh and a material) to a character's skinned mesh
// renderer, and draws random skins from the two skin lists the game controller loads.
#pragma once

#include "actors/skins_config.h"
#include "platform/objects/engine.h"

namespace br {
class NavMeshAgent;
class SkinnedMeshRenderer;
}  // namespace br

// A skin drawn uniformly from the list; with an empty list, the error line "Skins people config =
// null" (or "Skins zombie config = null") and the default skin, which may be none.
SkinConfig* GetRandomSkin(const SkinsPeopleConfig& config);
SkinConfig* GetRandomSkin(const SkinsZombieConfig& config);
// Loads the materials of every skin of the list now, so a character that changes skin during play
// (a person turned zombie) finds its material loaded instead of reading it from the content then.
// A material that cannot be loaded is left to the skin's use, which reports it.
void PreloadSkinMaterials(br::Engine& engine, const SkinsPeopleConfig* config);
void PreloadSkinMaterials(br::Engine& engine, const SkinsZombieConfig* config);

class SkinedController : public br::Component {
public:
    br::Ref<br::NavMeshAgent> agent;  // taken from the object by SetCurrentSkin when not set
    br::Ref<br::SkinnedMeshRenderer> currentSkinedMesh;
    br::AssetRef<SkinConfig> currentSkinConfig;  // the character's own skin
    br::AssetRef<SkinConfig> nextSkinConfig;     // applied on conversion; drawn then when not set

    // Gives the renderer the own skin.
    void SetCurrentSkin();
    // A character placed with its own skin wears it from its first frame (the level content
    // dresses its people in the different outfits this way); without one it keeps its renderer's.
    void Start() override { SetCurrentSkin(); }
    // Chooses the next skin of the own form, once.
    void SetNextSkinConfig();
    // Applies the next skin (a random zombie skin unless one was chosen already).
    void SetNextSkin();

    template <class F>
    void Reflect(F& f) {
        f("agent", agent);
        f("currentSkinedMesh", currentSkinedMesh);
        f("currentSkinConfig", currentSkinConfig);
        f("nextSkinConfig", nextSkinConfig);
    }

private:
    void Apply(const SkinConfig& skin);
};
