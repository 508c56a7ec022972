// register_combat.cpp -- the file names of the combat and pick-up types.
#include "combat/register_combat.h"

#include "combat/bombs.h"
#include "combat/bullet.h"
#include "combat/item.h"
#include "combat/laser.h"
#include "combat/weapon.h"
#include "platform/animation/animation.h"
#include "platform/animation/particles.h"
#include "platform/audio/audio.h"
#include "platform/navigation/navigation.h"
#include "platform/objects/reflect_json.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

// Registers the combat components and one asset type, ItemConfig, each under the name passed as a
// string. The work sits in the initializer of a function-local static, which C++ runs on the first
// call only, so later calls skip the registrations.
void RegisterCombatTypes() {
    static const bool once = [] {
        br::RegisterComponent<WeaponBase>("WeaponBase");
        br::RegisterComponent<WeaponRevolver>("WeaponRevolver");
        br::RegisterComponent<Bullet>("Bullet");
        br::RegisterComponent<Laser>("Laser");
        br::RegisterComponent<BombExplosion>("BombExplosion");
        br::RegisterComponent<BombFreezing>("BombFreezing");
        br::RegisterComponent<Item>("Item");
        br::RegisterComponent<ItemProgressBar>("ItemProgressBar");
        br::RegisterAsset<ItemConfig>("ItemConfig");
        // The value carries no information; the static merely needs something to be initialized
        // with.
        return true;
    }();
    (void)once;
}
