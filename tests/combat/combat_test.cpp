// combat_test.cpp -- bullets, the laser sight, bombs and items on the test street.
#include <gtest/gtest.h>

#include "actors/actors_fixture.h"
#include "combat/bombs.h"
#include "combat/bullet.h"
#include "combat/item.h"
#include "combat/laser.h"
#include "combat/weapon.h"
#include "core/sound_config.h"
#include "platform/audio/audio.h"
#include "platform/render/camera.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace {

using actors_test::ActorsTest;

// Drives bullets, the laser sight, bombs and items through simulated frames and checks what they
// leave behind: component state, the count of bullets in flight, recorded sounds and the hub's
// turn events. CombatTest supplies the bullet and wall builders, the two laser suites choose a
// windowed or headless engine, and ItemTest adds a progress bar and event counters. Objects and
// fields are put in place before the frames that should see them, so the order of placing, Play
// and stepping is part of each test. Times and distances are worked out from one another, so
// changing a speed or a position usually means changing a wait as well.
constexpr br::Vector2 kCentre{270.0f, 480.0f};

class CombatTest : public ActorsTest {
protected:
    // A bullet from the pool at `at`, flying along +X.
    Bullet* Shoot(br::Vector3 at) {
        br::GameObject* source = engine->resources().LoadTemplate("Bullet");
        // Turning by -90 degrees about Z carries the up axis (0, 1, 0) onto (1, 0, 0), so a bullet
        // that flies along its own up axis leaves along +X.
        br::GameObject* go = gc->GetObjectsPool()->InstantiateFromPool(
            source, at, br::EulerDegrees(0, 0, -90), PoolType::Bullet);  // up axis along +X
        // An object the pool could not supply comes back as null, so a test asserts on the result
        // before reading fields from it.
        return go ? go->GetComponent<Bullet>() : nullptr;
    }
    // The position is the wall's centre and the box is 1 unit thick along X, so the face a bullet
    // or beam meets lies half a unit earlier: a wall at 8.5 is hit at 8.0.
    br::GameObject* Wall(br::Vector3 at, bool trigger = false) {
        br::GameObject* wall = engine->CreateObject("Wall");
        wall->transform().SetPosition(at);
        auto* box = wall->AddComponent<br::BoxCollider>();
        box->SetSize(br::Vector3(1, 4, 4));
        box->SetTrigger(trigger);
        return wall;
    }
};

TEST_F(CombatTest, BulletIsBlindForItsFirstThreeTenthsThenReturnsOnAnyContact) {
    Play();
    Step(1);
    // Scenery 3 units ahead is reached while the collider is still off: passed through.
    Wall({3.5f, 1, 0});
    // A person further on stops it and is not harmed.
    ZombieController* person = PlaceCharacter("People", {10, 0, 0});
    person->maxAttackDistance = 0.0f;
    Bullet* bullet = Shoot({0, 1, 0});
    ASSERT_NE(bullet, nullptr);
    EXPECT_FALSE(bullet->GetComponent<br::Collider>()->enabled());
    EXPECT_NEAR(bullet->rigidbody->velocity().x, 20.0f, 1e-3f);
    // At 20 units per second, 0.25 s carries the bullet 5 units, beyond the wall's far face at
    // 4.0, while the collider is still off.
    StepSeconds(0.25);
    EXPECT_TRUE(bullet->isFlying()) << "the wall at 3.5 was crossed blind";
    // Now 0.35 s into the flight, the bullet is near x = 7: past the moment the collider comes on,
    // and still short of the person at 10.
    StepSeconds(0.1);
    EXPECT_TRUE(bullet->GetComponent<br::Collider>()->enabled());
    ASSERT_TRUE(StepUntil([&] { return !bullet->isFlying(); }, 1.0));
    EXPECT_LT(bullet->transform().position().x, 10.5f) << "stopped at the person";
    EXPECT_FALSE(bullet->gameObject().activeSelf());
    EXPECT_EQ(person->currentEntityType, EntityTypeEnum::People);
    EXPECT_NE(person->currentStateType, StateTypeEnum::Dead);
    EXPECT_EQ(BulletsInFlight(), 0);
}

TEST_F(CombatTest, BulletThatTouchesNothingReturnsAfterItsLifetime) {
    Play();
    Step(1);
    Bullet* bullet = Shoot({0, 8, 0});  // above everything
    ASSERT_NE(bullet, nullptr);
    // The two waits bracket the lifetime: the bullet must still fly at 1.9 s and be back at about
    // 2.05 s. Changing the lifetime means moving both.
    StepSeconds(1.9);
    EXPECT_TRUE(bullet->isFlying());
    EXPECT_EQ(BulletsInFlight(), 1);
    StepSeconds(0.15);
    EXPECT_FALSE(bullet->isFlying());
    EXPECT_EQ(BulletsInFlight(), 0);
    // A return routine left running could end the next flight of the same pooled object too early,
    // so its handle must be cleared along with the flight.
    EXPECT_FALSE(bullet->destroyRoutine.Valid());
    EXPECT_FALSE(bullet->trailParticle->gameObject().activeSelf());
}

TEST_F(CombatTest, BulletOnScenerySoonAfterItsBlindTimeReturnsAtOnce) {
    Play();
    Step(1);
    // The near face is at 8.0, which the bullet reaches after 0.4 s. That is after the collider
    // comes on at 0.3 s (6 units), so this wall is not crossed blind.
    Wall({8.5f, 1, 0});
    Bullet* bullet = Shoot({0, 1, 0});
    ASSERT_TRUE(StepUntil([&] { return !bullet->isFlying(); }, 1.0));
    // The half unit of tolerance leaves room for the bullet's own size and for the distance it
    // covers in one step.
    EXPECT_NEAR(bullet->transform().position().x, 8.0f, 0.5f);
    // Re-used from the pool, it starts blind again and no stale switch from the last flight fires.
    Bullet* again = Shoot({0, 8, 0});
    // Getting the same pointer back proves the returned object was reused; without this the
    // collider check below could be looking at a new bullet.
    EXPECT_EQ(again, bullet);
    EXPECT_FALSE(again->GetComponent<br::Collider>()->enabled());
}

// A laser sight at (0, 1, 0) pointing along +X; a person on its line, on a layer it ignores.
Laser* MakeLaserSight(br::Engine& engine) {
    br::GameObject* sight = engine.CreateObject("Sight");
    br::GameObject* gun = engine.CreateObject("GunPoint", &sight->transform());
    br::GameObject* beam = engine.CreateObject("Beam", &sight->transform());
    beam->AddComponent<br::MeshRenderer>()->SetMesh("Cube");
    gun->transform().SetPosition(br::Vector3(0, 1, 0));
    gun->transform().SetRotation(br::LookRotation(br::Vector3(1, 0, 0)));
    // The fields are filled after the component is added but before the caller steps a frame, so
    // the first stepped frame already finds the beam, the gun point and the mask.
    auto* laser = sight->AddComponent<Laser>();
    laser->laser = beam;
    laser->gunPoint = gun;
    // The mask holds one bit per layer, so a layer with index 3 would give 8.
    laser->ignoreMask = 1u << static_cast<unsigned>(br::Layers::NameToLayer("People"));
    return laser;
}

struct LaserCase {
    const char* name;
    // Distance from the gun point to the near face of the wall. The gun stands at x = 0, so it is
    // also the face's x coordinate.
    float obstacleAt;  // 0: none
    bool trigger;
    // Expected beam length. With nothing solid on the line this is the full reach, 27.
    float expected;
};

// Cases print as their names in test listings and failure messages.
void PrintTo(const LaserCase& c, std::ostream* os) { *os << c.name; }

// Run as a windowed engine with a main camera looking along the beam, so the beam is laid out.
class LaserBeam : public CombatTest, public ::testing::WithParamInterface<LaserCase> {
protected:
    // GoogleTest runs the constructor before SetUp, so the flag is already chosen when SetUp runs.
    LaserBeam() { headless = false; }
};

TEST_P(LaserBeam, StopsAtTheFirstSolidCollider) {
    const LaserCase& c = GetParam();
    Step(1);
    br::GameObject* eye = engine->CreateObject("Eye");
    eye->tag = "MainCamera";
    eye->transform().SetPosition(br::Vector3(-5, 2, 0));
    eye->transform().SetRotation(br::LookRotation(br::Vector3(1, 0, 0)));
    eye->AddComponent<br::Camera>();
    Laser* laser = MakeLaserSight(*engine);
    // The person stands at 2, nearer than the wall at 10. If the ignore mask were not applied, the
    // beam would end here and every case would fail.
    PlaceCharacter("People", {2, 0, 0});
    // Half a unit is added because Wall takes the centre: an obstacle at 10 needs its centre at
    // 10.5.
    if (c.obstacleAt > 0.0f) Wall({c.obstacleAt + 0.5f, 1, 0}, c.trigger);
    Step(2);
    EXPECT_NEAR(laser->dist, c.expected, 0.05f) << c.name;
    // The beam's Z scale is half its length: 13.5 for a reach of 27, and 5 for a wall at 10.
    EXPECT_NEAR(laser->laser->transform().localScale().z, c.expected * 0.5f, 0.03f) << c.name;
    EXPECT_TRUE(laser->laser->activeSelf());
}

// The trigger case has a collider at the same place as the solid one but expects the full 27, so
// triggers must not shorten the beam.
INSTANTIATE_TEST_SUITE_P(Obstacles, LaserBeam,
                         ::testing::Values(LaserCase{"nothing", 0, false, 27}, LaserCase{"solid", 10, false, 10},
                                           LaserCase{"trigger", 10, true, 27}),
                         [](const ::testing::TestParamInfo<LaserCase>& p) { return std::string(p.param.name); });

// Only the drawing reads the beam: it is laid out while the main camera may see its line or the
// beam itself, and not headless or while both are out of view.
struct LaserViewCase {
    const char* name;
    bool windowed;
    br::Vector3 eyeAt;
    br::Vector3 looking;
    bool laidOut;
};

void PrintTo(const LaserViewCase& c, std::ostream* os) { *os << c.name; }

class LaserView : public CombatTest, public ::testing::WithParamInterface<LaserViewCase> {
protected:
    // GoogleTest sets the parameter before it constructs the test object, so GetParam can already
    // be read here.
    LaserView() { headless = !GetParam().windowed; }
};

TEST_P(LaserView, LaysTheBeamOutOnlyWhereTheMainCameraMaySeeIt) {
    const LaserViewCase& c = GetParam();
    Step(1);
    br::GameObject* eye = engine->CreateObject("Eye");
    eye->tag = "MainCamera";
    eye->transform().SetPosition(c.eyeAt);
    eye->transform().SetRotation(br::LookRotation(c.looking));
    // The far plane is fixed at 100 because one case depends on it: an eye at x = -200 faces the
    // line, but the line starts 200 units away.
    eye->AddComponent<br::Camera>()->farClipPlane = 100.0f;
    Laser* laser = MakeLaserSight(*engine);
    Wall({10.5f, 1, 0});
    Step(2);
    if (c.laidOut) {
        EXPECT_NEAR(laser->dist, 10.0f, 0.05f) << c.name;
    } else {
        // A length of 0 and a scale of 1 are the values from before any layout, so they show that
        // the beam was not touched during the two frames.
        EXPECT_EQ(laser->dist, 0.0f) << c.name;
        EXPECT_EQ(laser->laser->transform().localScale().z, 1.0f) << c.name;
        // Asked for, it is laid out all the same.
        laser->Create();
        // Calling Create directly skips the view check, so the wall's face at 10 is found even
        // when headless or facing away.
        EXPECT_NEAR(laser->dist, 10.0f, 0.05f) << c.name;
    }
}

// In the far-end case the wall cuts the beam at 10, yet the eye looks across the line at x = 25.
// It still expects a layout, so visibility has to be judged on the full reach of 27 and not on the
// shortened beam.
INSTANTIATE_TEST_SUITE_P(
    Views, LaserView,
    ::testing::Values(LaserViewCase{"facing_the_line", true, {-5, 2, 0}, {1, 0, 0}, true},
                      LaserViewCase{"only_the_far_end_of_its_reach_in_view", true, {25, 2, -10}, {0, 0, 1}, true},
                      LaserViewCase{"facing_away", true, {-5, 2, 0}, {-1, 0, 0}, false},
                      LaserViewCase{"beyond_the_far_plane", true, {-200, 2, 0}, {1, 0, 0}, false},
                      LaserViewCase{"headless", false, {-5, 2, 0}, {1, 0, 0}, false}),
    [](const ::testing::TestParamInfo<LaserViewCase>& p) { return std::string(p.param.name); });

TEST_F(CombatTest, RevolverWithoutALaserSightStillFires) {
    ZombieController* shooter = PlaceCharacter("People", {0, 0, 0}, {1, 0, 0});
    auto* revolver = dynamic_cast<WeaponRevolver*>(shooter->weaponObject.Get());
    ASSERT_NE(revolver, nullptr);
    // The sight is dropped before Play, so the revolver runs without one from the first frame and
    // Attack has to cope with an empty reference.
    revolver->laser.Reset();
    Play();
    Step(1);
    revolver->Attack();
    EXPECT_EQ(BulletsInFlight(), 1);
}

TEST_F(CombatTest, FreezingBombHoldsEachEntityForItsTimeAndPlaysItsStates) {
    br::GameObject* bombObject = Place("BombFreezing", {20, 0, 0});
    auto* bomb = bombObject->GetComponent<BombFreezing>();
    ZombieController* first = PlaceCharacter("Zombie", {20, 0, 0});
    Play();
    Step(1);
    // Both release times are measured from this moment, just after the frame in which the first
    // zombie was caught.
    const double firstAt = engine->time().time;
    EXPECT_TRUE(first->isFreezing);
    EXPECT_EQ(bomb->currentObject.Get(), first);
    EXPECT_TRUE(bomb->animator->IsInState("Freeze"));
    StepSeconds(1.0);
    // The second zombie enters about one second into the first one's hold, so the two holds
    // overlap and must be timed separately.
    ZombieController* second = PlaceCharacter("Zombie", {20, 0, 0.5f});
    Step(2);
    EXPECT_TRUE(second->isFreezing);
    ASSERT_TRUE(StepUntil([&] { return !first->isFreezing; }, 2.0));
    EXPECT_NEAR(engine->time().time - firstAt, 2.0, 0.05);
    // The bomb's animation follows the first release although the second zombie is still held, so
    // the animator state does not tell whether anyone is frozen.
    EXPECT_TRUE(bomb->animator->IsInState("Thaw"));
    EXPECT_TRUE(second->isFreezing);
    ASSERT_TRUE(StepUntil([&] { return !second->isFreezing; }, 2.0));
    // The second hold is also 2 s: it starts about 1 s after the first and so ends near 3 s. The
    // tolerance is wider because its start lies a few frames after that second.
    EXPECT_NEAR(engine->time().time - firstAt, 3.0, 0.1);
}

TEST_F(CombatTest, FrozenPlayerStandsWhileHeldAndRunsOnAfterwards) {
    PlayerController* player = PlacePlayer();
    Place("BombFreezing", {3, 0, 0});
    Play();
    pointer().Press(kCentre);
    ASSERT_TRUE(StepUntil([&] { return player->isFreezing; }, 2.0));
    EXPECT_TRUE(log.Contains(br::log::Level::Info, "Freezing"));
    Step(2);
    const float heldAt = player->transform().position().x;
    // 1.5 s stays inside the 2 s hold, so the position must not change at all in this time.
    StepSeconds(1.5);
    EXPECT_FLOAT_EQ(player->transform().position().x, heldAt);
    ASSERT_TRUE(StepUntil([&] { return !player->isFreezing; }, 1.0));
    // The pointer was pressed once and is never released here, so the player has to run on without
    // a new press.
    StepSeconds(0.5);
    EXPECT_GT(player->transform().position().x, heldAt + 1.0f);
}

TEST_F(CombatTest, ExplosionBombKillsAZombieSparesAPersonAndIgnoresOtherLayers) {
    // The bombs stand 10 units apart, so each one meets only the character placed on it.
    br::GameObject* forZombie = Place("BombExplosion", {20, 0, 0});
    br::GameObject* forPerson = Place("BombExplosion", {30, 0, 0});
    br::GameObject* forOther = Place("BombExplosion", {40, 0, 0});
    ZombieController* zombie = PlaceCharacter("Zombie", {20, 0, 0});
    ZombieController* person = PlaceCharacter("People", {30, 0, 0});
    person->maxAttackDistance = 0.0f;
    ZombieController* other = PlaceCharacter("Zombie", {40, 0, 0});
    Play();
    Step(1);  // the first frame puts the characters on their layers
    // This has to follow the first step, because that frame assigns the characters' layers and
    // would overwrite an earlier change.
    other->gameObject().SetLayer(0);
    Step(2);
    EXPECT_EQ(zombie->currentStateType, StateTypeEnum::Dead);
    auto* bomb = forZombie->GetComponent<BombExplosion>();
    EXPECT_TRUE(bomb->playBombEffect->activeSelf());
    EXPECT_FALSE(bomb->idleBombEffect->activeSelf());
    EXPECT_FALSE(bomb->bomb->activeSelf());

    EXPECT_NE(person->currentStateType, StateTypeEnum::Dead);
    EXPECT_TRUE(forPerson->GetComponent<BombExplosion>()->playBombEffect->activeSelf()) << "it still goes off";

    // The other one entered before it moved to layer 0, so it went off; a fresh entry on layer 0 does not.
    auto* otherBomb = forOther->GetComponent<BombExplosion>();
    // The bomb's effect and the zombie's state are put back by hand, so the checks below speak
    // only of the new entry and not of the earlier explosion.
    otherBomb->BombEffect(false);
    other->currentStateType = StateTypeEnum::Idle;
    // The handler is called directly, so its result can be checked at once without stepping
    // physics.
    otherBomb->OnTriggerEnter(*other->collider.Get());
    EXPECT_EQ(otherBomb->currentObject.Get(), nullptr);
    EXPECT_FALSE(otherBomb->playBombEffect->activeSelf());
    EXPECT_NE(other->currentStateType, StateTypeEnum::Dead);
}

// The game's sound configuration given one clip per effect, named after the effect's number.
void ConfigureEffects(br::Engine& engine, GameController& gc) {
    // The loop counter is cast straight to the sound enum, so the range has to cover the number of
    // every effect that a test listens for.
    for (int n = 1; n <= 7; ++n) {
        const std::string name = "Effect" + std::to_string(n);
        auto* clip = engine.resources().AddAsset(name, std::make_unique<br::AudioClip>());
        SoundInfo info;
        info.soundType = SoundTypeEnum::Sound;
        info.soundName = static_cast<SoundNameEnum>(n);
        info.audioClip.asset = clip;
        info.audioClip.name = name;
        gc.SoundInfoConfig->soundInfoList.push_back(info);
    }
}

int Heard(br::Engine& engine, SoundNameEnum name) {
    // Builds the name by the same rule as ConfigureEffects, so value 3 looks for "Effect3". If the
    // two rules drift apart, the count is silently 0.
    const std::string clip = "Effect" + std::to_string(static_cast<int>(name));
    int n = 0;
    // The recorder keeps its requests from earlier steps, so the result is a running total and
    // callers compare totals, not the sounds since their last check.
    for (const auto& r : engine.GetService<br::SoundManager>().recording()->Requests(br::AudioRequest::Kind::PlaySound))
        n += r.clip == clip ? 1 : 0;
    return n;
}

TEST_F(CombatTest, EachBombIsHeardWhenItGoesOffAndNotAgainForEachBodyThatFollows) {
    ConfigureEffects(*engine, *gc);
    Place("BombExplosion", {20, 0, 0});
    Place("BombFreezing", {40, 0, 0});
    PlaceCharacter("Zombie", {20, 0, 0});
    PlaceCharacter("Zombie", {40, 0, 0});
    Play();
    Step(3);
    EXPECT_EQ(Heard(*engine, SoundNameEnum::Explosion), 1);
    EXPECT_EQ(Heard(*engine, SoundNameEnum::Freeze), 1);
    PlaceCharacter("Zombie", {20, 0, 0.5f});
    PlaceCharacter("Zombie", {40, 0, 0.5f});  // the horde right behind
    Step(3);
    EXPECT_EQ(Heard(*engine, SoundNameEnum::Explosion), 1) << "a spent bomb is silent";
    EXPECT_EQ(Heard(*engine, SoundNameEnum::Freeze), 1);
    // One second is shorter than the 2 s hold, so the earlier zombies are still frozen when the
    // next one arrives: the sound may return before the bomb has let everyone go.
    StepSeconds(1.0);
    PlaceCharacter("Zombie", {40, 0, -0.5f});
    Step(3);
    EXPECT_EQ(Heard(*engine, SoundNameEnum::Freeze), 2) << "a later one is heard again";
}

TEST_F(CombatTest, ExplosionKillsThePlayerUnlessProtected) {
    PlayerController* player = PlacePlayer();
    Place("BombExplosion", {3, 0, 0});
    Play();
    pointer().Press(kCentre);
    ASSERT_TRUE(StepUntil([&] { return player->isDeath; }, 2.0));
    // Exactly one panel: the death must be reported once, however many frames the player spends in
    // the blast.
    EXPECT_EQ(failPanels, 1);
    EXPECT_EQ(gc->FailType, FailTypeEnum::DeathFromZombie);
}

class ItemTest : public CombatTest {
protected:
    // The base SetUp runs first because the engine and the hub it prepares are used right after
    // it.
    void SetUp() override {
        CombatTest::SetUp();
        br::GameObject* screen = engine->CreateObject("ItemBar");
        br::GameObject* fill = engine->CreateObject("Fill", &screen->transform());
        image = fill->AddComponent<br::Image>();
        bar = screen->AddComponent<ItemProgressBar>();
        bar->progressBar = image;
        bar->itemMaxTime = 5.0f;
        // Counts each turn event by its value, true in raised and false in lowered, so a test can
        // tell a single event from a repeated one, which the player's flag alone would not show.
        hub->OnPlayerCanTurnAction += [this](bool can) { (can ? raised : lowered) += 1; };
    }
    br::Image* image = nullptr;
    ItemProgressBar* bar = nullptr;
    int raised = 0;
    int lowered = 0;
};

TEST_F(ItemTest, PickUpPutsTheItemInTheHandAndRunsTheBarOnce) {
    ConfigureEffects(*engine, *gc);
    PlayerController* player = PlacePlayer();
    br::GameObject* itemObject = Place("ItemBat", {3, 0, 0});
    // Saved before the pick-up, which halves the scale, so the later check has the original to
    // compare with.
    const br::Vector3 scale = itemObject->transform().localScale();
    Play();
    Step(1);
    EXPECT_FALSE(image->gameObject().activeSelf()) << "the bar starts hidden";
    pointer().Press(kCentre);
    ASSERT_TRUE(StepUntil([&] { return player->isCarryItem; }, 2.0));
    const double pickedAt = engine->time().time;
    EXPECT_EQ(Heard(*engine, SoundNameEnum::ItemPickup), 1);
    Item* item = itemObject->GetComponent<Item>();
    EXPECT_EQ(player->currentItem.Get(), item);
    EXPECT_EQ(itemObject->transform().parent(), &player->itemPosition->transform());
    EXPECT_EQ(itemObject->transform().localPosition(), br::Vector3(0.0f));
    EXPECT_EQ(itemObject->transform().localScale(), scale * 0.5f);
    EXPECT_FALSE(item->partricles->activeSelf());
    EXPECT_TRUE(player->IsCanTurn);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(image->gameObject().activeSelf());
    Step(1);
    EXPECT_LT(image->fillAmount, 1.0f);
    // With a 5 s bar, a fill above 0.98 means less than 0.1 s has been counted, so the bar started
    // full at the pick-up.
    EXPECT_GT(image->fillAmount, 0.98f);

    ASSERT_TRUE(StepUntil([&] { return !image->gameObject().activeSelf(); }, 6.0));
    EXPECT_NEAR(engine->time().time - pickedAt, 5.0, 0.05);
    EXPECT_FLOAT_EQ(image->fillAmount, 0.0f);
    EXPECT_FALSE(player->IsCanTurn);
    EXPECT_EQ(lowered, 1);
    StepSeconds(1.0);
    EXPECT_EQ(lowered, 1) << "the flag is lowered once";
    EXPECT_EQ(player->currentItem.Get(), item) << "the item stays in the hand";
}

TEST_F(ItemTest, SecondItemReplacesTheFirstAndRestartsTheOneTimer) {
    PlayerController* player = PlacePlayer();
    // Held by Ref and not by raw pointer, because the object is destroyed during the test and the
    // Ref then reads as empty.
    br::Ref<br::GameObject> first = Place("ItemBat", {3, 0, 0});
    br::GameObject* second = Place("ItemBat", {9, 0, 0});
    Play();
    pointer().Press(kCentre);
    ASSERT_TRUE(StepUntil([&] { return player->currentItem.Get() == first->GetComponent<Item>(); }, 2.0));
    // Taken while the first item's timer runs. An equal count after the second pick-up shows that
    // the old timer was stopped and not joined by another.
    const std::size_t routines = engine->scheduler().RunningRoutines();
    ASSERT_TRUE(StepUntil([&] { return player->currentItem.Get() == second->GetComponent<Item>(); }, 3.0));
    EXPECT_FALSE(first) << "the first item's object is gone";
    EXPECT_LT(bar->currentItemTime, 0.05f) << "the count starts over";
    EXPECT_EQ(engine->scheduler().RunningRoutines(), routines) << "still one timer";
    // Together the waits reach 5.1 s after the second pick-up, around the 5 s limit. A timer left
    // over from the first item would have hidden the bar before the first check.
    StepSeconds(4.9);
    EXPECT_TRUE(image->gameObject().activeSelf());
    StepSeconds(0.2);
    EXPECT_FALSE(image->gameObject().activeSelf());
    EXPECT_EQ(lowered, 1);
}

TEST_F(ItemTest, DeadPlayerTakesNoItemAndARevivedCarrierShowsItAgain) {
    PlayerController* player = PlacePlayer();
    // The item lies on the player's own spot, so they overlap from the first frame and only the
    // death flag can prevent the pick-up.
    br::GameObject* itemObject = Place("ItemBat", {0, 0, 0});
    player->isDeath = true;
    Play();
    Step(3);
    EXPECT_FALSE(player->isCarryItem);
    EXPECT_EQ(raised, 0);

    player->isDeath = false;
    // The player already stands inside the trigger, so the entry is made by hand instead of
    // waiting for a new contact.
    itemObject->GetComponent<Item>()->OnTriggerEnter(*player->coll.Get());
    ASSERT_TRUE(player->isCarryItem);
    player->TakeDamage();
    itemObject->SetActive(false);
    StepSeconds(2.0);
    hub->OnRevivePlayerAction.Invoke();
    EXPECT_TRUE(itemObject->activeSelf());
    // One raise comes from the pick-up and one from the revival, which also sets the count back to
    // 0 and so gives the full time again.
    EXPECT_EQ(raised, 2);
    EXPECT_FLOAT_EQ(bar->currentItemTime, 0.0f);
    EXPECT_TRUE(image->gameObject().activeSelf());
}

TEST_F(ItemTest, StopEventsLowerTheFlagAndHideTheBar) {
    Step(1);
    hub->OnItemActivateAction.Invoke();
    StepSeconds(1.0);
    hub->OnItemHideAction.Invoke();
    EXPECT_FALSE(image->gameObject().activeSelf());
    EXPECT_EQ(lowered, 1);
    EXPECT_FALSE(bar->itemTimerRoutine.Valid());
    // One second had run before the stop, so five more pass the original 5 s limit, where a timer
    // still alive would lower the flag again.
    StepSeconds(5.0);
    EXPECT_EQ(lowered, 1) << "the stopped timer lowers nothing more";
    hub->OnItemShowAction.Invoke();
    EXPECT_TRUE(image->gameObject().activeSelf());
    hub->OnItemDeactivateAction.Invoke();
    EXPECT_EQ(lowered, 2);
}

}  // namespace
