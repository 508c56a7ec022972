// world_fixture.h -- the world's test engine: the game's, the characters' and the world's types
// registered, the world fixture content (tests/fixtures/world), and a test character that records
// what the jumps ask of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actors/entity_base.h"
#include "game/register.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/objects/reflect_json.h"
#include "support/engine_fixture.h"
#include "world/register_world.h"

namespace world_test {

inline std::filesystem::path WorldContent() {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "world";
}

// A character that only records the animations it is asked to play.
class JumperProbe : public EntityBase {
public:
    void AnimationPlay(AnimationTypeEnum type) override { played.push_back(type); }
    std::vector<AnimationTypeEnum> played;
};

class WorldTest : public test::EngineTest {
protected:
    void SetUp() override {
        game::RegisterGameTypes();
        br::RegisterRenderTypes();  // the camera and renderers, not in the platform's own list yet
        RegisterWorldTypes();
        MakeEngine(WorldContent());
    }

    void LoadScene(const std::string& file) {
        std::string error;
        ASSERT_TRUE(engine->LoadSceneFile(WorldContent() / "scenes" / file, &error)) << error;
    }

    br::GameObject* Template(const std::string& name) { return engine->resources().LoadTemplate(name); }

    // A solid box with a kinematic body at `position`, as a stand-in for a character's body.
    br::GameObject* Body(const std::string& name, br::Vector3 position, br::Vector3 size = br::Vector3(1.0f)) {
        br::GameObject* go = engine->CreateObject(name);
        go->transform().SetPosition(position);
        go->AddComponent<br::BoxCollider>()->SetSize(size);
        auto* rb = go->AddComponent<br::Rigidbody>();
        rb->SetKinematic(true);
        rb->SetUseGravity(false);
        return go;
    }
};

}  // namespace world_test
