// actors_fixture.h -- the characters' test engine: the game's and the actors' types registered,
// the actors' fixture content (tests/fixtures/actors: a flat street with its baked navigation
// mesh, the character, bullet, bomb and item templates, a layer table with the characters on
// layers 9 and 10), the street loaded, and helpers to place characters and drive the run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "actors/cloud_death.h"
#include "actors/entity_base.h"
#include "actors/player_controller.h"
#include "actors/zombie_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "game/register.h"
#include "platform/animation/animation.h"
#include "platform/objects/layers.h"
#include "platform/navigation/navigation.h"
#include "platform/animation/particles.h"
#include "platform/physics/ragdoll.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "support/engine_fixture.h"

namespace actors_test {

inline std::filesystem::path ActorsContent() {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "actors";
}
inline std::filesystem::path StreetScene() { return ActorsContent() / "scenes" / "street.json"; }

inline void RegisterTypes() {
    static const bool once = [] {
        game::RegisterGameTypes();
        // The renderers the templates carry (data only, headless); the platform's own
        // registration does not name them yet.
        br::RegisterRenderTypes();
        return true;
    }();
    (void)once;
}

class ActorsTest : public test::EngineTest {
protected:
    void SetUp() override {
        RegisterTypes();
        MakeEngine(ActorsContent());
        // The street's finish point is the object "Hawk".
        PlayerController::FindFinishPoint = [](br::Engine& e) -> br::Transform* {
            br::GameObject* hawk = e.Find("Hawk");
            return hawk ? &hawk->transform() : nullptr;
        };
        std::string error;
        ASSERT_TRUE(engine->LoadSceneFile(StreetScene(), &error)) << error;
        engine->GetService<br::NavigationWorld>();
        Step(1);
        hub = ObserverPattern::Instance;
        gc = GameController::Instance;
        ASSERT_NE(hub, nullptr);
        ASSERT_NE(gc, nullptr);
        hub->OnSetMoneyAction += [this](int amount) { money += amount; };
        hub->OnOpenFailPanelAction += [this] { ++failPanels; };
    }

    void TearDown() override {
        engine.reset();
        PlayerController::FindFinishPoint = nullptr;
        PlayerController::SetCameraTarget = nullptr;
        br::Layers::ResetToDefaults();  // the fixture's layer table is not the game's default one
    }

    br::GameObject* Place(const char* templateName, br::Vector3 position, br::Quaternion rotation = br::IdentityRotation()) {
        br::GameObject* source = engine->resources().LoadTemplate(templateName);
        EXPECT_NE(source, nullptr) << templateName;
        if (!source) return nullptr;
        return engine->Instantiate(*source, position, rotation);
    }
    PlayerController* PlacePlayer(br::Vector3 position = br::Vector3(0.0f)) {
        br::GameObject* go = Place("Player", position, br::LookRotation(br::Vector3(1, 0, 0)));
        return go ? go->GetComponent<PlayerController>() : nullptr;
    }
    ZombieController* PlaceCharacter(const char* templateName, br::Vector3 position,
                                     br::Vector3 facing = br::Vector3(-1, 0, 0)) {
        br::GameObject* go = Place(templateName, position, br::LookRotation(facing));
        return go ? go->GetComponent<ZombieController>() : nullptr;
    }

    void SetState(GameStateEnum state) { hub->onSetGameStateAction.Invoke(state); }
    void Play() { SetState(GameStateEnum::Play); }
    GameStateEnum State() const { return gc->GetCurrentGameState(); }

    // Steps until `done` holds or `seconds` of game time have passed; true when it held.
    template <class Pred>
    bool StepUntil(Pred done, double seconds) {
        const double end = engine->time().time + seconds;
        while (!done()) {
            if (engine->time().time > end) return false;
            Step(1);
        }
        return true;
    }

    // Bullets handed out by the pool and not yet returned.
    int BulletsInFlight() const {
        int n = 0;
        for (const WaitPoolObject& o : gc->GetObjectsPool()->PoolObjects()) n += o.isUsed ? 1 : 0;
        return n;
    }
    int BulletCopies() const { return static_cast<int>(gc->GetObjectsPool()->PoolObjects().size()); }

    ObserverPattern* hub = nullptr;
    GameController* gc = nullptr;
    int money = 0;
    int failPanels = 0;
};

}  // namespace actors_test
