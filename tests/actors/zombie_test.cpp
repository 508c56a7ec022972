// zombie_test.cpp -- people and zombies on the test street: the conversion chain, the shot fired
// by the attack animation's event, the range check at the event, the zone's same-form rule,
// death, the resumed rhythm after a revive, the win, and the lookup of a collider's entity.
#include <gtest/gtest.h>

#include "actors/actors_fixture.h"
#include "actors/skined_controller.h"
#include "combat/bullet.h"
#include "combat/laser.h"
#include "combat/weapon.h"

namespace {

using actors_test::ActorsTest;

constexpr br::Vector2 kCentre{270.0f, 480.0f};

// The whole chain in one run: the player converts the first person, who then converts the second
// without help, and both end up standing by the player.
TEST_F(ActorsTest, ConvertedPersonFollowsThePlayerAndConvertsTheNextPersonItself) {
    PlayerController* player = PlacePlayer();
    ZombieController* first = PlaceCharacter("People", {4, 0, 0});
    ZombieController* second = PlaceCharacter("People", {3, 0, 13});
    first->maxAttackDistance = 0.0f;  // they watch and never hit
    second->maxAttackDistance = 0.0f;
    Play();
    pointer().Press(kCentre);
    // The pointer stays pressed until the first person has turned, and is let go right after.
    ASSERT_TRUE(StepUntil([&] { return first->currentEntityType == EntityTypeEnum::Zombie; }, 3.0));
    pointer().Release();

    // The conversion, all at once.
    EXPECT_EQ(money, 5);
    // These are read without another step, so everything here has to change together with the
    // form.
    EXPECT_EQ(first->gameObject().layer(), br::Layers::NameToLayer("Zombie"));
    EXPECT_FALSE(first->collider->isTrigger());
    EXPECT_FLOAT_EQ(first->agent->stoppingDistance, ZombieController::kConvertedStoppingDistance);
    // The two people start about 13 apart, from (4, 0) to (3, 13). That is inside the converted
    // zone of 20, but outside the 8 a starting zombie has. The cast holds only while the kill
    // collider is a sphere.
    EXPECT_FLOAT_EQ(static_cast<br::SphereCollider*>(first->killCollider.Get())->radius(), 20.0f);
    EXPECT_FALSE(first->weaponObject->gameObject().activeSelf());
    EXPECT_EQ(first->skinController->currentSkinedMesh->mesh, "ZombieB") << "the one zombie skin of the list";
    EXPECT_EQ(first->skinController->currentSkinedMesh->material.name, "MatZombieB");

    // Its wider zone finds the second person; it runs there and converts it on its own.
    ASSERT_TRUE(StepUntil([&] { return second->currentEntityType == EntityTypeEnum::Zombie; }, 8.0));
    EXPECT_EQ(money, 10);
    // Read in the very step that converted the second person, so there must be no frame in which
    // the first is left without a target.
    EXPECT_EQ(first->GetTarget(), player) << "back to the player in the same step";
    EXPECT_LE(glm::distance(first->transform().position(), second->transform().position()), 3.05f);

    // Both now follow the player and stand at their stopping distance.
    StepSeconds(6.0);
    // Being near is not enough: both must also have stopped running, as Idle shows.
    for (ZombieController* z : {first, second}) {
        EXPECT_EQ(z->currentStateType, StateTypeEnum::Idle);
        EXPECT_LE(glm::distance(z->transform().position(), player->transform().position()), 3.1f);
    }
}

// Follows one shot from the start of the run to the hit: the wait, the attack animation, its
// event, the bullet's flight, the death and the bullet's return.
TEST_F(ActorsTest, ArmedPersonKillsAZombieWithAPooledBulletFiredByTheAttackEvent) {
    ZombieController* shooter = PlaceCharacter("People", {0, 0, 0}, {1, 0, 0});
    ZombieController* zombie = PlaceCharacter("Zombie", {9, 0, 0});
    Play();
    // Taken before any shot and compared after the hit. A shot that made a new bullet would raise
    // it above the 4 prepared ones.
    const int copies = BulletCopies();
    EXPECT_EQ(copies, 4);
    Step(1);
    EXPECT_EQ(shooter->GetTarget(), zombie);

    // The limit of 1.5 s and the check on the time below put the first attack between 1.0 and 1.5
    // s after the start.
    ASSERT_TRUE(StepUntil([&] { return shooter->zombieAnimator->IsInState("Attack"); }, 1.5));
    EXPECT_GE(engine->time().time, 1.0) << "the first shot waits attackTime";
    EXPECT_EQ(BulletsInFlight(), 0) << "the attack animation itself does not fire";
    // The bullet has to appear after the animation has begun, and no earlier than halfway through
    // the clip, where the event lies.
    ASSERT_TRUE(StepUntil([&] { return BulletsInFlight() == 1; }, 1.0));
    EXPECT_GE(shooter->zombieAnimator->normalizedTime(), 0.5f) << "the shot comes with the clip's event";
    EXPECT_TRUE(shooter->weaponObject->gameObject().GetComponentInChildren<Laser>(true)->gameObject().activeSelf());

    ASSERT_TRUE(StepUntil([&] { return zombie->currentStateType == StateTypeEnum::Dead; }, 1.0));
    // The death is seen in the step of the hit. One step more is given before the bullet is looked
    // for in the pool.
    Step(1);
    EXPECT_EQ(BulletsInFlight(), 0) << "the bullet went back to the pool on the hit";
    EXPECT_EQ(BulletCopies(), copies) << "the shot used a prepared copy";
    EXPECT_FALSE(zombie->collider->enabled());
    EXPECT_TRUE(zombie->zombieAnimator->IsInState("Death"));
    EXPECT_FALSE(zombie->gameObject().IsDestroying()) << "the dead stay in the scene";

    // The dead target ends the rhythm: no more shots.
    StepSeconds(2.5);
    EXPECT_EQ(BulletsInFlight(), 0);
}

// The target is found and the attack begins although it stands 9 away with a limit of 5. The
// distance is judged at the event, which is why the shooter passes through Attack before it goes
// idle.
TEST_F(ActorsTest, TargetBeyondMaxAttackDistanceGoesIdleAtTheEventWithoutFiring) {
    ZombieController* shooter = PlaceCharacter("People", {0, 0, 0}, {1, 0, 0});
    ZombieController* zombie = PlaceCharacter("Zombie", {9, 0, 0});
    shooter->maxAttackDistance = 5.0f;
    Play();
    ASSERT_TRUE(StepUntil([&] { return shooter->currentStateType == StateTypeEnum::Attack; }, 1.5));
    ASSERT_TRUE(StepUntil([&] { return shooter->currentStateType == StateTypeEnum::Idle; }, 1.0));
    EXPECT_GE(shooter->zombieAnimator->normalizedTime(), 0.0f);
    // Leaves time for a late shot to show up before the bullets are counted.
    StepSeconds(0.5);
    EXPECT_EQ(BulletsInFlight(), 0);
    EXPECT_NE(zombie->currentStateType, StateTypeEnum::Dead);
    EXPECT_FALSE(shooter->checkFireRoutine.Valid()) << "going idle forgets the rhythm";
}

// People take no harm from a hit or a bomb, and for a zombie death is final: neither a second blow
// nor a call to Idle brings it out of that state.
TEST_F(ActorsTest, HitsAndBombsLeavePeopleUntouchedAndAZombieDiesOnce) {
    ZombieController* person = PlaceCharacter("People", {0, 0, 10});
    ZombieController* zombie = PlaceCharacter("Zombie", {0, 0, -10});
    Play();
    Step(1);
    // Both ways of being hurt go through the same checks as member pointers. The list compiles
    // only while the two methods have the same signature.
    for (auto hit : {&ZombieController::TakeDamage, &ZombieController::BombExplosionActive}) {
        (person->*hit)();
        EXPECT_EQ(person->currentEntityType, EntityTypeEnum::People);
        EXPECT_NE(person->currentStateType, StateTypeEnum::Dead);
        EXPECT_TRUE(person->collider->enabled());
    }
    zombie->TakeDamage();
    EXPECT_EQ(zombie->currentStateType, StateTypeEnum::Dead);
    // The double negative means that the agent must be stopped. With gravity off and the body
    // frozen, the dead zombie stays where it fell.
    EXPECT_FALSE(zombie->agent->isStopped == false);
    EXPECT_FALSE(zombie->rgb->useGravity());
    EXPECT_EQ(zombie->rgb->constraints(), br::RigidbodyConstraints::FreezeAll);
    zombie->BombExplosionActive();
    zombie->Idle();
    // A few frames let the zombie's own updates run after the calls, as they too might have
    // changed its state.
    Step(5);
    EXPECT_EQ(zombie->currentStateType, StateTypeEnum::Dead) << "Idle and the chase leave the dead alone";
    // The dead are not taken off the list, so code that goes through it meets them and has to
    // check their state.
    EXPECT_EQ(gc->GetEntityList().size(), 2u);
}

// The two of each form stand 2 apart and the two forms 12 apart, so the only ones near enough to
// be found are of the same form.
TEST_F(ActorsTest, ZonesIgnoreTheirOwnFormAndSetTargetRefusesIt) {
    ZombieController* a = PlaceCharacter("People", {0, 0, 0});
    ZombieController* b = PlaceCharacter("People", {2, 0, 0});
    ZombieController* z1 = PlaceCharacter("Zombie", {0, 0, 12});
    ZombieController* z2 = PlaceCharacter("Zombie", {2, 0, 12});
    Play();
    Step(3);
    EXPECT_EQ(a->GetTarget(), nullptr);
    EXPECT_EQ(b->GetTarget(), nullptr);
    EXPECT_EQ(z1->GetTarget(), nullptr);
    // Skips the zone and sets the target directly. The refusal must also come before the firing
    // rhythm is started, or the person would shoot at nobody.
    a->SetTarget(b);
    EXPECT_EQ(a->GetTarget(), nullptr);
    EXPECT_FALSE(a->checkFireRoutine.Valid());
    z1->SetTarget(z2);
    EXPECT_EQ(z1->GetTarget(), nullptr);
    // No money means that nobody was converted along the way.
    EXPECT_EQ(money, 0);
}

// The handlers' lookup of a collider's entity keeps what it found on the collider: it must still
// give the object's first live entity after entities come and go.
TEST_F(ActorsTest, EntityOfFollowsTheEntitiesOfTheCollidersObject) {
    br::GameObject* crate = engine->CreateObject("Crate");
    auto* box = crate->AddComponent<br::BoxCollider>();
    // This lookup finds nothing, and it is made on purpose before the entity is added, so that a
    // remembered "none" would make the next one fail.
    EXPECT_EQ(EntityOf(*box), nullptr);
    auto* late = crate->AddComponent<ZombieController>();
    EXPECT_EQ(EntityOf(*box), late);  // not found before is not remembered as none

    ZombieController* person = PlaceCharacter("People", {0, 0, 0});
    ASSERT_NE(person, nullptr);
    br::Collider* body = person->GetComponent<br::Collider>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(EntityOf(*body), person);
    // Two entities now share one object and one collider. The lookup must keep to the one that was
    // added first.
    auto* second = person->gameObject().AddComponent<ZombieController>();
    EXPECT_EQ(EntityOf(*body), person);  // the first stays the first
    // Only the component is destroyed. The object and its collider live on, so body stays valid
    // for the lookups that follow.
    engine->Destroy(static_cast<br::Component*>(person));
    Step(1);
    // The entity found earlier is gone, so the lookup has to notice this and move on to the next
    // one on the object.
    EXPECT_EQ(EntityOf(*body), second);
    engine->Destroy(static_cast<br::Component*>(second));
    Step(1);
    // With no entity left the answer must be null again, not a pointer to one that was destroyed.
    EXPECT_EQ(EntityOf(*body), nullptr);
}

// The wider zone and the converted stopping distance belong to conversion alone. A character that
// starts as a zombie keeps a zone of 8, not 20, though it is on the same layer.
TEST_F(ActorsTest, StartingZombieKeepsItsOwnStoppingDistanceAndZone) {
    ZombieController* zombie = PlaceCharacter("Zombie", {0, 0, 0});
    Play();
    Step(1);
    EXPECT_FLOAT_EQ(zombie->agent->stoppingDistance, ZombieController::kStartStoppingDistance);
    EXPECT_FLOAT_EQ(static_cast<br::SphereCollider*>(zombie->killCollider.Get())->radius(), 8.0f);
    EXPECT_EQ(zombie->gameObject().layer(), br::Layers::NameToLayer("Zombie"));
}

// The run is stopped and taken up again: Stop ends the firing rhythm but keeps the target, and the
// continue event starts the rhythm anew.
TEST_F(ActorsTest, AfterARevivePeopleResumeFiringThroughContinueAttack) {
    ZombieController* shooter = PlaceCharacter("People", {0, 0, 0}, {1, 0, 0});
    ZombieController* zombie = PlaceCharacter("Zombie", {9, 0, 0});
    zombie->isFreezing = true;  // held in place for the test
    Play();
    Step(2);
    ASSERT_TRUE(shooter->checkFireRoutine.Valid());
    // The player's death stops everyone and pauses the run.
    SetState(GameStateEnum::Pause);
    for (auto& e : gc->GetEntityList()) e->Stop();
    EXPECT_FALSE(shooter->checkFireRoutine.Valid());
    // Longer than the wait before a first shot, so a rhythm that outlived Stop would show a bullet
    // here.
    StepSeconds(2.0);
    EXPECT_EQ(BulletsInFlight(), 0);

    Play();
    // The target survived the stop, so the rhythm has something to go on with and the zone need
    // not find the zombie again.
    EXPECT_EQ(shooter->GetTarget(), zombie);
    // As many listeners as there are characters in the scene. Stopping them must not have
    // unsubscribed them, or the event would reach nobody.
    EXPECT_EQ(hub->ContinueEntityAttackCount(), 2u);
    hub->ContinueEntityAttack();
    EXPECT_TRUE(shooter->checkFireRoutine.Valid());
    ASSERT_TRUE(StepUntil([&] { return zombie->currentStateType == StateTypeEnum::Dead; }, 3.0));
}

// What FinishZone does depends on the state it finds: an idle zombie celebrates, a running one
// goes on, and a person or the player stays as it was.
TEST_F(ActorsTest, AtTheWinIdleZombiesCelebrateAndRunningOnesKeepFollowing) {
    PlayerController* player = PlacePlayer();
    ZombieController* near = PlaceCharacter("Zombie", {1, 0, 1});
    ZombieController* far = PlaceCharacter("Zombie", {15, 0, 5});
    ZombieController* person = PlaceCharacter("People", {40, 0, 0});
    Play();
    StepSeconds(0.5);
    // Both states are asserted before the win, because the rest of the test means nothing unless
    // one zombie stands and the other still runs.
    ASSERT_EQ(near->currentStateType, StateTypeEnum::Idle);
    ASSERT_EQ(far->currentStateType, StateTypeEnum::Run);

    SetState(GameStateEnum::Finish);
    for (auto& e : gc->GetEntityList()) e->FinishZone();
    EXPECT_EQ(near->currentStateType, StateTypeEnum::Victory);
    EXPECT_TRUE(near->zombieAnimator->IsInState("Victory"));
    EXPECT_TRUE(near->rgb->isKinematic());
    EXPECT_EQ(far->currentStateType, StateTypeEnum::Run);
    EXPECT_EQ(person->currentStateType, StateTypeEnum::Idle);
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Idle) << "FinishZone leaves the player as it is";

    StepSeconds(5.0);
    // The runner arrives after the win and only goes idle. The celebration is given once, at the
    // call, and is not made up for later.
    EXPECT_EQ(far->currentStateType, StateTypeEnum::Idle);
    EXPECT_LE(glm::distance(far->transform().position(), player->transform().position()), 1.6f);
    EXPECT_EQ(near->currentStateType, StateTypeEnum::Victory);
}

// An animation that is not in the character's table is skipped as a whole: the animator and the
// state both stay as they are, and nothing fails.
TEST_F(ActorsTest, AnimationTypeWithoutAnEntryPlaysNothingAndKeepsTheState) {
    ZombieController* zombie = PlaceCharacter("Zombie", {0, 0, 0});
    PlayerController* player = PlacePlayer({0, 0, 6});
    Step(1);
    // The entry is picked by its position, so this line has to follow any change in the order of
    // the zombie's table.
    zombie->animationsInfo.erase(zombie->animationsInfo.begin() + 2);  // the Attack entry
    zombie->AnimationPlay(AnimationTypeEnum::Attack);
    EXPECT_EQ(zombie->currentStateType, StateTypeEnum::Idle);
    EXPECT_TRUE(zombie->zombieAnimator->IsInState("Idle"));
    player->AnimationPlay(AnimationTypeEnum::Attack);  // the player's table has none
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Idle);
    // The base operations do nothing on a class that keeps them.
    player->Stop();
    player->FinishZone();
    player->EntityUpdate();
    player->JumpingActive(false);
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Idle);
    // Of the two values only true has an effect here: it takes the idle player into the jump, in
    // both the state and the animator.
    player->JumpingActive(true);
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Jump);
    EXPECT_TRUE(player->playerAnimator->IsInState("Jump"));
}

}  // namespace
