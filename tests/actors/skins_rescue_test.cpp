// skins_rescue_test.cpp -- random skins and their log lines, the skin controller, and the rescue
// character.
#include <gtest/gtest.h>

#include <memory>

#include "actors/actors_fixture.h"
#include "actors/enemy_controller.h"
#include "actors/skined_controller.h"

namespace {

using actors_test::ActorsTest;

// The name is the asset's own, such as "SkinZombieB". The tests compare it with what a draw
// returns, so renaming an asset breaks them.
SkinConfig* Skin(br::Engine& e, const char* name) { return e.resources().Load<SkinConfig>(name); }

// Fills both halves of a reference, the pointer and the name, as code may read either. A null
// asset gives a reference with no asset and no name, without touching the pointer.
template <class T>
br::AssetRef<T> RefOf(T* asset) {
    br::AssetRef<T> r;
    r.asset = asset;
    if (asset) r.name = asset->name();
    return r;
}

// One row of the draw test: what the zombie config holds before the draw, and what every draw from
// it must then give.
struct DrawCase {
    const char* name;
    bool withEntry;
    bool withDefault;
    const char* expected;  // skin name, or "" for none
    bool logs;
};

// Cases print as their names in test listings and failure messages.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class SkinDraws : public ActorsTest, public ::testing::WithParamInterface<DrawCase> {};

// The draw is random, so one call would prove little. Five draws from the same config must all
// give the same skin, because no row leaves more than one possible answer.
TEST_P(SkinDraws, ZombieListDrawsItsEntryOrFallsBackWithTheLogLine) {
    const DrawCase& c = GetParam();
    SkinsZombieConfig config;
    if (c.withEntry) config.zombieSkinList.push_back(RefOf(Skin(*engine, "SkinZombieB")));
    if (c.withDefault) config.defaultZombieSkin = RefOf(Skin(*engine, "SkinZombieA"));
    // Loading the skins comes before this, so the count below covers the five draws and nothing
    // else.
    log.Clear();
    for (int i = 0; i < 5; ++i) {
        // A null draw is turned into an empty string, so the row without any skin goes through the
        // same comparison as the others.
        SkinConfig* drawn = GetRandomSkin(config);
        EXPECT_EQ(drawn ? drawn->name() : std::string(), c.expected) << c.name;
    }
    // The line is written once per draw, not once per config: five draws from an empty list give
    // 5, even when the default skin is found.
    EXPECT_EQ(log.Count("Skins zombie config = null"), c.logs ? 5 : 0) << c.name;
}

// The first row has a default as well as an entry, so getting SkinZombieB shows that the entry
// wins. The last lambda makes the row's name part of the test's name.
INSTANTIATE_TEST_SUITE_P(Lists, SkinDraws,
                         ::testing::Values(DrawCase{"oneEntry", true, true, "SkinZombieB", false},
                                           DrawCase{"emptyWithDefault", false, true, "SkinZombieA", true},
                                           DrawCase{"emptyWithoutDefault", false, false, "", true}),
                         [](const ::testing::TestParamInfo<DrawCase>& p) { return std::string(p.param.name); });

// With neither an entry nor a default the people's draw returns null, and it reports this at error
// level under its own wording, apart from the zombies' line.
TEST_F(ActorsTest, EmptyPeopleListLogsItsOwnLine) {
    SkinsPeopleConfig config;
    EXPECT_EQ(GetRandomSkin(config), nullptr);
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "Skins people config = null"));
}

// Two people are converted one after the other against the same emptied list, the first with a
// default skin to fall back on and the second without.
TEST_F(ActorsTest, ConvertedPersonWearsTheDefaultOrKeepsItsSkinWhenTheZombieListIsEmpty) {
    ZombieController* withDefault = PlaceCharacter("People", {0, 0, 0});
    ZombieController* withoutDefault = PlaceCharacter("People", {0, 0, 10});
    Step(1);
    br::SkinnedMeshRenderer* a = withDefault->skinController->currentSkinedMesh.Get();
    br::SkinnedMeshRenderer* b = withoutDefault->skinController->currentSkinedMesh.Get();
    // Both renderers start from a known mesh, so a skin that was put on and a skin that was left
    // alone can be told apart afterwards.
    a->mesh = b->mesh = "PersonA";
    SkinsZombieConfig* zombies = gc->GetSkinsZombie;
    ASSERT_NE(zombies, nullptr);
    // The config is changed in place, so the conversions below see the emptied list.
    zombies->zombieSkinList.clear();
    withDefault->SetTurnInToZombie();
    EXPECT_EQ(a->mesh, "ZombieA");
    EXPECT_EQ(a->material.name, "MatZombieA");
    // The default goes only after the first conversion. The list is still empty, so the second one
    // finds nothing to wear and must leave the mesh alone.
    zombies->defaultZombieSkin = {};
    withoutDefault->SetTurnInToZombie();
    EXPECT_EQ(b->mesh, "PersonA");
    // One line for each conversion, including the one that was saved by the default. The money
    // shows that a missing skin does not stop a conversion: 5 for each of the two.
    EXPECT_EQ(log.Count("Skins zombie config = null"), 2);
    EXPECT_EQ(money, 10);
}

// A next skin that is already set is put on at the conversion in place of a draw, and the record
// of the person's own skin is not overwritten by it.
TEST_F(ActorsTest, ChosenNextSkinIsAppliedUnchangedAndTheOwnSkinStays) {
    ZombieController* person = PlaceCharacter("People", {0, 0, 0});
    Step(1);
    SkinedController* skins = person->skinController.Get();
    skins->currentSkinConfig = RefOf(Skin(*engine, "SkinPersonA"));
    skins->SetCurrentSkin();
    EXPECT_EQ(skins->currentSkinedMesh->mesh, "PersonA");
    EXPECT_EQ(skins->agent.Get(), person->agent.Get());
    // SkinZombieA is chosen because the zombie list holds only SkinZombieB, so a fresh draw would
    // show up as the wrong mesh.
    skins->nextSkinConfig = RefOf(Skin(*engine, "SkinZombieA"));
    log.Clear();
    person->SetTurnInToZombie();
    EXPECT_EQ(skins->currentSkinedMesh->mesh, "ZombieA") << "no new draw";
    EXPECT_EQ(skins->currentSkinConfig->name(), "SkinPersonA");
    EXPECT_EQ(log.Count("Skins zombie config = null"), 0);

    // SetNextSkinConfig draws from the own form's list, once.
    ZombieController* other = PlaceCharacter("People", {0, 0, 10});
    Step(1);
    // The object was placed as a person, yet with a zombie skin as its current one the draw comes
    // from the zombie list and gives SkinZombieB.
    other->skinController->currentSkinConfig = RefOf(Skin(*engine, "SkinZombieA"));
    other->skinController->SetNextSkinConfig();
    EXPECT_EQ(other->skinController->nextSkinConfig->name(), "SkinZombieB");
    // The current skin is now a person's, so a second draw could give something else. The next
    // skin stays because it is already filled.
    other->skinController->currentSkinConfig = RefOf(Skin(*engine, "SkinPersonA"));
    other->skinController->SetNextSkinConfig();
    EXPECT_EQ(other->skinController->nextSkinConfig->name(), "SkinZombieB") << "chosen once";
}

TEST_F(ActorsTest, APersonPlacedWithItsOwnSkinWearsItFromItsFirstFrame) {
    ZombieController* dressed = PlaceCharacter("People", {0, 0, 0});
    ZombieController* plain = PlaceCharacter("People", {0, 0, 6});
    const std::string plainMesh = plain->skinController->currentSkinedMesh->mesh;
    // Set before the first step, because that is the frame in which an own skin is put on. The
    // second person has none and shows that the renderer is then left alone.
    dressed->skinController->currentSkinConfig = RefOf(Skin(*engine, "SkinPersonA"));
    Step(1);
    EXPECT_EQ(dressed->skinController->currentSkinedMesh->mesh, "PersonA");
    EXPECT_EQ(dressed->skinController->currentSkinedMesh->material.name, "MatPersonA");
    EXPECT_EQ(plain->skinController->currentSkinedMesh->mesh, plainMesh) << "no own skin: the renderer's stays";
}

// Builds the rescue character by hand, part by part, where the other tests place theirs with
// PlaceCharacter.
class RescueTest : public ActorsTest {
protected:
    EnemyController* MakeRescuable(br::Vector3 at) {
        br::GameObject* go = engine->CreateObject("Rescuable");
        go->transform().SetPosition(at);
        go->AddComponent<br::Rigidbody>()->SetUseGravity(false);
        auto* box = go->AddComponent<br::BoxCollider>();
        // The box is 2 high and centred 1 up, so it reaches from the object's position to 2 above
        // it.
        box->SetCenter(br::Vector3(0, 1, 0));
        box->SetSize(br::Vector3(1, 2, 1));
        // The touch volume on a child, as on the characters' templates.
        auto* trigger = engine->CreateObject("Touch", &go->transform())->AddComponent<br::SphereCollider>();
        trigger->SetTrigger(true);
        trigger->SetRadius(2.0f);
        auto* agent = go->AddComponent<br::NavMeshAgent>();
        auto* enemy = go->AddComponent<EnemyController>();
        enemy->agent = agent;
        enemy->boxCollider = box;
        enemy->rigidbody = go->GetComponent<br::Rigidbody>();
        enemy->defaultEntityType = EntityTypeEnum::Zombie;
        // Called last, when the parts and the default form are in place. The form the tests read
        // later is the Zombie given here.
        enemy->Init();
        return enemy;
    }
};

// The zombie stands 1 away, inside the touch radius of 2, and the person 10 away, outside it. The
// zombie is therefore the first to touch.
TEST_F(RescueTest, OnlyTheFirstEntityThatTouchesItBecomesItsTarget) {
    EnemyController* enemy = MakeRescuable({10, 0, 0});
    ZombieController* zombie = PlaceCharacter("Zombie", {10, 0, 1});
    ZombieController* person = PlaceCharacter("People", {20, 0, 0});
    Step(2);
    EXPECT_EQ(enemy->target.Get(), zombie) << "even one of its own form";
    // The person is too far off to touch it, so the handler is called directly. A target that is
    // already set must not be replaced.
    enemy->OnTriggerEnter(*person->collider.Get());
    EXPECT_EQ(enemy->target.Get(), zombie);
}

// The frames are a sixtieth of a second, so half a second is 30 of them. They are split into 24
// before the jump and 6 after it.
TEST_F(RescueTest, RestartedAgentComesBackAfterHalfASecondOfFramesButNotWhileJumping) {
    EnemyController* enemy = MakeRescuable({10, 0, 0});
    Step(1);
    enemy->RestartAgent();
    EXPECT_FALSE(enemy->agent->enabled());
    Step(24);  // 0.4 s
    EXPECT_FALSE(enemy->agent->enabled());
    enemy->JumpingActive(true);
    // These 30 frames would be enough on their own to bring the agent back. The timer must still
    // read 0.4 after them.
    Step(30);
    EXPECT_FALSE(enemy->agent->enabled()) << "the timer waits while jumping";
    EXPECT_NEAR(enemy->timer, 0.4f, 1e-4f);
    enemy->JumpingActive(false);
    // 0.4 s and 6 more frames make 0.5 s, so the wait goes on from where it stopped and does not
    // begin again.
    Step(6);
    EXPECT_TRUE(enemy->agent->enabled());
    EXPECT_FALSE(enemy->resetAgent);
}

// The second call is not ignored: it announces a rescue again. Each announcement carries 1, not a
// running total, so a listener has to add them up itself.
TEST_F(RescueTest, EachRescueAnnouncesOneAndKeepsTheForm) {
    EnemyController* enemy = MakeRescuable({10, 0, 0});
    std::vector<int> counts;
    hub->OnChangeNumbersZobieIntoPeopleAction += [&](int n) { counts.push_back(n); };
    Step(1);
    enemy->TurnIntoPeople();
    enemy->TurnIntoPeople();
    EXPECT_EQ(counts, (std::vector<int>{1, 1}));
    EXPECT_FALSE(enemy->boxCollider->enabled());
    // The rescue switches off the box, freezes the body and drops the target, but the form still
    // reads Zombie, so it cannot be used to tell who was rescued.
    EXPECT_EQ(enemy->currentEntityType, EntityTypeEnum::Zombie);
    EXPECT_EQ(enemy->rigidbody->constraints(), br::RigidbodyConstraints::FreezeAll);
    EXPECT_EQ(enemy->target.Get(), nullptr);
}

}  // namespace
