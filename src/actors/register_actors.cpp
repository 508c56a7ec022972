// register_actors.cpp -- the file names of the character types.
#include "actors/register_actors.h"

#include "actors/cloud_death.h"
#include "actors/enemy_controller.h"
#include "actors/entity_base.h"
#include "actors/player_controller.h"
#include "actors/skined_controller.h"
#include "actors/zombie_controller.h"
#include "platform/animation/animation.h"
#include "platform/audio/audio.h"
#include "platform/navigation/navigation.h"
#include "platform/animation/particles.h"
#include "platform/physics/physics.h"
#include "platform/physics/ragdoll.h"
#include "platform/objects/reflect_json.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

// Ties each character component type to the string that content names it by, with one
// br::RegisterComponent call per type. The calls sit in the initialiser of a function-local
// static, so the first call runs them all, a concurrent first caller waits for them to end, and
// later calls register nothing.
void RegisterActorTypes() {
    static const bool once = [] {
        // Characters.
        br::RegisterComponent<PlayerController>("PlayerController");
        br::RegisterComponent<ZombieController>("ZombieController");
        br::RegisterComponent<KillZone>("KillZone");
        br::RegisterComponent<ZombieDeath>("ZombieDeath");
        br::RegisterComponent<AnimationInvoker>("AnimationInvoker");
        br::RegisterComponent<EnemyController>("EnemyController");
        br::RegisterComponent<IsAllTurnZombiesIntoPeople>("IsAllTurnZombiesIntoPeople");
        br::RegisterComponent<SkinedController>("SkinedController");
        // The game controller finds the cloud by this name.
        br::RegisterComponent<CloudDeath>("CloudDeath");
        br::RegisterComponent<TargetCloud>("TargetCloud");
        // The value itself carries no meaning; the lambda returns it only so that the static has
        // something to be initialised with.
        return true;
    }();
    (void)once;
}
