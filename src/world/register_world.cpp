// register_world.cpp -- the world's types under their file names, and the player's two hooks into
// the world: the finish point (the level descriptor's finish zone's hawk), the camera target and
// where the cars are.
#include "world/register_world.h"

#include "actors/player_controller.h"
#include "platform/animation/animation.h"
#include "platform/animation/particles.h"
#include "platform/physics/physics.h"
#include "platform/objects/reflect_json.h"
#include "world/camera_follow.h"
#include "world/finish_zone.h"
#include "world/generate_road.h"
#include "world/generation_level.h"
#include "world/motion.h"
#include "world/street.h"
#include "world/traffic.h"

void RegisterWorldTypes() {
    static const bool once = [] {
        br::RegisterComponent<ObjectRepeater>("ObjectRepeater");
        br::RegisterComponent<RepeaterManager>("RepeaterManager");
        br::RegisterComponent<Car>("Car");
        br::RegisterComponent<CarSpawner>("CarSpawner");
        br::RegisterComponent<Wheel>("Wheel");
        br::RegisterComponent<FinishZone>("FinishZone");
        br::RegisterComponent<WinTrigger>("WinTrigger");
        br::RegisterComponent<JumpOverObject>("JumpOverObject");
        br::RegisterComponent<JumpObject>("JumpObject");
        br::RegisterComponent<CameraFollow>("CameraFollow");
        br::RegisterComponent<RotateObject>("RotateObject");
        br::RegisterComponent<PositionZero>("PositionZero");
        br::RegisterComponent<ObjectMoveUp>("ObjectMoveUp");
        br::RegisterComponent<GenerationLevel>("GenerationLevel");
        br::RegisterComponent<GenerateRoad>("GenerateRoad");
        return true;
    }();
    (void)once;

    // The player's hooks are plain statics that tests may clear; they are set on every call.
    {
        PlayerController::FindFinishPoint = [](br::Engine& engine) -> br::Transform* {
            GenerationLevel* level = GenerationLevel::Instance;
            if (!level || &level->engine() != &engine) return nullptr;
            FinishZone* zone = level->finish.Get();
            br::GameObject* hawk = zone ? zone->hawk.Get() : nullptr;
            return hawk ? &hawk->transform() : nullptr;
        };
        PlayerController::SetCameraTarget = [](br::Engine& engine, br::Transform* target) {
            CameraFollow* camera = CameraFollow::instance;
            if (!camera || &camera->engine() != &engine) return;
            camera->target = target ? &target->gameObject() : nullptr;
        };
        PlayerController::IsCar = [](const br::GameObject& object) { return object.GetComponent<Car>() != nullptr; };
        PlayerController::CarMayReach = [](const br::Engine& engine, const br::Bounds& box) {
            const CarRegistry* cars = engine.FindService<CarRegistry>();
            return cars && cars->AnyCarMeets(box);  // no registry: no car has ever been awake
        };
    }
}
