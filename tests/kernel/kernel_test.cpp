// The object kernel on its own: this program links only the base and objects libraries of the
// engine layer, so it builds only while the kernel needs no physics, navigation, interface or
// drawing. It loads a scene of a component of its own and runs frames.
#include <gtest/gtest.h>

#include <string>

#include "platform/objects/engine.h"
#include "platform/objects/reflect_json.h"
#include "platform/objects/routine.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// Walks along +X at `speed` units per second of game time and, once started, waits half a second
// of game time before it calls itself arrived.
class Walker : public br::Component {
public:
    float speed = 0.0f;
    int updates = 0;
    int starts = 0;
    bool arrived = false;

    void Start() override {
        ++starts;
        StartRoutine(Arrive());
    }
    void Update() override {
        ++updates;
        transform().SetPosition(transform().position() +
                                br::Vector3(speed * engine().time().deltaTime, 0.0f, 0.0f));
    }
    br::Routine Arrive() {
        co_await br::WaitSeconds(0.5f);
        arrived = true;
    }

    template <class F>
    void Reflect(F& f) {
        f("speed", speed);
    }
};

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        br::RegisterComponent<Walker>("Walker");
        br::EngineOptions o;
        o.contentDir = content.path();
        o.dataDir = data.path();
        engine = std::make_unique<br::Engine>(o);
    }

    TempDir content, data;
    std::unique_ptr<br::Engine> engine;
};

TEST_F(KernelTest, ASceneOfAKernelComponentLoadsAndRunsFrames) {
    const std::string scene = R"({"name": "Walk", "objects": [
        {"name": "Walker", "id": 1, "position": [1, 0, 0],
         "components": [{"type": "Walker", "id": 2, "fields": {"speed": 2}}]}]})";
    std::string error;
    ASSERT_TRUE(engine->LoadSceneText(scene, "walk.json", &error)) << error;
    br::GameObject* go = engine->Find("Walker");
    ASSERT_NE(go, nullptr);
    auto* walker = go->GetComponent<Walker>();
    ASSERT_NE(walker, nullptr);
    EXPECT_FLOAT_EQ(walker->speed, 2.0f);

    for (int i = 0; i < 60; ++i) engine->Frame(1.0f / 60.0f);
    EXPECT_EQ(walker->starts, 1);
    EXPECT_EQ(walker->updates, 60);
    EXPECT_NEAR(go->transform().position().x, 3.0f, 1e-3f);  // 1 + 2 units/s for one second
    EXPECT_TRUE(walker->arrived);
}

TEST_F(KernelTest, FacilityTypesAreUnknownUntilTheHostRegistersThem) {
    // Nothing here registered the physics facility's types, and the kernel registers none itself.
    const std::string scene = R"({"name": "Fall", "objects": [
        {"name": "Crate", "id": 1, "components": [{"type": "Rigidbody", "id": 2}]}]})";
    std::string error;
    EXPECT_FALSE(engine->LoadSceneText(scene, "fall.json", &error));
    EXPECT_NE(error.find("Rigidbody"), std::string::npos) << error;
}

}  // namespace
}  // namespace test
