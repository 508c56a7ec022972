// content_templates_test.cpp -- the game's own character, bullet, bomb and item templates load
// with every reference resolved (their controllers, clips and item look among the game's assets).
#include <gtest/gtest.h>

#include "actors/actors_fixture.h"
#include "combat/bombs.h"
#include "combat/bullet.h"
#include "combat/item.h"
#include "combat/weapon.h"

namespace {

// Loads the templates from the game's content folder, not the test fixtures, and checks the names
// that tie them to their animation controllers and clips. No scene is loaded and nothing is
// instantiated: the checks read the templates themselves.
class GameTemplatesTest : public test::EngineTest {
protected:
    void SetUp() override {
        actors_test::RegisterTypes();
        // Each parent_path drops one folder, so the content folder is looked for two levels above
        // the fixtures.
        MakeEngine(std::filesystem::path(BRAINRUN_TEST_FIXTURES).parent_path().parent_path() / "content");
    }
};

// States, triggers and clip events are found by name at run time, so renaming one in the assets or
// the code alone shows up here as a negative index or a different string.
TEST_F(GameTemplatesTest, EveryCharacterAndCombatTemplateLoads) {
    for (const char* name : {"Player", "People", "Zombie", "Bullet", "BombExplosion", "BombFreezing", "ItemBat"}) {
        std::string error;
        br::GameObject* t = engine->resources().LoadTemplateOrError(name, error);
        ASSERT_NE(t, nullptr) << name << ": " << error;
    }
    auto* person = engine->resources().LoadTemplate("People")->GetComponentInChildren<ZombieController>(true);
    ASSERT_NE(person, nullptr);
    EXPECT_NE(person->weaponObject.Get(), nullptr);
    EXPECT_NE(person->killCollider.Get(), nullptr);
    EXPECT_TRUE(person->zombieAnimator->controller);
    const br::AnimatorController& controller = *person->zombieAnimator->controller.Get();
    for (const AnimationInfo& info : person->animationsInfo) {
        EXPECT_GE(controller.FindState(info.animationName), 0) << info.animationName;
    }
    EXPECT_GE(controller.FindState("Death"), 0);
    EXPECT_GE(controller.FindTrigger("IsDeath"), 0);
    // The attack clip carries the shot's event.
    const int attack = controller.FindState("Attack");
    // Must stop the test on failure: a negative index cast to size_t would read far outside the
    // states.
    ASSERT_GE(attack, 0);
    const br::AnimationClip* clip = controller.states[static_cast<std::size_t>(attack)].clip.Get();
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->events.size(), 1u);
    EXPECT_EQ(clip->events[0].functionName, "AttackInvoke");
    EXPECT_FLOAT_EQ(clip->events[0].time, 0.5f);

    auto* player = engine->resources().LoadTemplate("Player")->GetComponent<PlayerController>();
    ASSERT_NE(player, nullptr);
    const br::AnimatorController& pc = *player->playerAnimator->controller.Get();
    for (const AnimationInfo& info : player->animationsInfo) EXPECT_GE(pc.FindState(info.animationName), 0);
    EXPECT_GE(pc.FindState("Death"), 0);
    // Catches a template that came back non-null but logged an error on the way.
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty());
}

}  // namespace
