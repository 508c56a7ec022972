// register.cpp -- the one place that names every component and asset type for the scene files.
#include "game/register.h"

#include "actors/register_actors.h"
#include "actors/skins_config.h"
#include "combat/register_combat.h"
#include "core/game_controller.h"
#include "core/objects_pool.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "core/scene_start.h"
#include "core/sound_config.h"
#include "platform/all/platform_types.h"
#include "platform/objects/reflect_json.h"
#include "services/ads_manager.h"
#include "services/notifier.h"
#include "world/car_container.h"
#include "ui/register_ui.h"
#include "ui/screens/screen_game.h"
#include "world/authoring/mesh_combiner_setup.h"
#include "world/generation_level.h"
#include "world/register_world.h"

namespace game {

void RegisterGameTypes() {
    static const bool once = [] {
        // Subsystems add their registration calls here as they land.

        // The engine facilities' own types (bodies, agents, animators, interface, renderers, audio):
        // the object kernel leaves their registration to the host.
        br::RegisterPlatformTypes();

        // Game core. The hub's creation step runs first in a level scene, then a
        // scene-placed player data, then the game controller, which subscribes to the hub and
        // looks for the player data.
        br::RegisterComponent<ObserverPattern>("ObserverPattern", -100);
        br::RegisterComponent<PlayerData>("PlayerData", -50);
        br::RegisterComponent<GameController>("GameController");
        br::RegisterComponent<ObjectsPool>("ObjectsPool");
        br::RegisterComponent<FirstGame>("FirstGame");
        br::RegisterComponent<LoadLevels>("LoadLevels");
        br::RegisterAsset<SoundConfig>("SoundConfig");

        // Configuration assets the game controller loads for other subsystems (skins, traffic).
        br::RegisterAsset<SkinConfig>("SkinConfig");
        br::RegisterAsset<SkinsPeopleConfig>("SkinsPeopleConfig");
        br::RegisterAsset<SkinsZombieConfig>("SkinsZombieConfig");
        br::RegisterAsset<CarContainer>("CarContainer");
        br::RegisterAsset<CarConfig>("CarConfig");

        // Services: the advertising gateway (first in its scene, so the fake panel and the
        // single-instance rule are settled before anything asks for an advertisement) and the
        // local notifications.
        br::RegisterComponent<GMAdsManager>("GMAdsManager", -40);
        br::RegisterComponent<Notifier>("Notifier");

        // Characters and combat, then the world (which hooks the player to the finish and camera).
        RegisterActorTypes();
        RegisterCombatTypes();
        RegisterWorldTypes();
        RegisterMeshCombineTypes();
        // Screens, and the one thing the in-game screen asks of the level: whether it has obstacles.
        RegisterUiScreenTypes();
        ProgressLevel::IsLevelWithObstacles = [](br::Engine&) {
            return GenerationLevel::Instance && GenerationLevel::Instance->IsLet;
        };
        return true;
    }();
    (void)once;
}

}  // namespace game
