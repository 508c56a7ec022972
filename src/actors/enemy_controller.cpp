// enemy_controller.cpp -- following, the agent restart delay and the rescue.
#include "actors/enemy_controller.h"

#include "core/observer_pattern.h"
#include "platform/animation/animation.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"

// Sends a character's agent after a target and keeps animation and body constraints in step. A
// touch sets the target, Update then steers towards it each frame, and Idle, StopRun, Death and
// TurnIntoPeople clear it, which lets a later touch set a new one. Component references are looked
// up at each use, and a missing one is skipped.
void EnemyController::PlayState(const char* state) {
    if (br::Animator* a = enemyAnimator.Get()) a->Play(state);
}

void EnemyController::Lock(bool fully) {
    if (br::Rigidbody* body = rigidbody.Get()) {
        body->SetConstraints(fully ? br::RigidbodyConstraints::FreezeAll : br::RigidbodyConstraints::Upright);
    }
}

// Restores speedMove and the starting form, so an earlier ChangeSpeed does not outlast it.
void EnemyController::Init() {
    if (br::NavMeshAgent* a = agent.Get()) a->speed = speedMove;
    currentEntityType = defaultEntityType;
    Idle();
}

void EnemyController::Idle() {
    PlayState("Idle");
    target.Reset();
}

void EnemyController::RunToTarget() { PlayState("Run"); }

void EnemyController::PeopleRun() {
    PlayState("PeopleRun");
    Lock(false);
    if (br::NavMeshAgent* a = agent.Get()) a->stoppingDistance = kPeopleRunStoppingDistance;
}

void EnemyController::StopRun() {
    target.Reset();
    PlayState("Idle");
    if (br::NavMeshAgent* a = agent.Get(); a && a->enabled()) a->isStopped = true;
    Lock(true);
}

// Only switches the agent off and starts the count; Update switches it on again after half a
// second. A second call meanwhile starts the wait over.
void EnemyController::RestartAgent() {
    if (br::NavMeshAgent* a = agent.Get()) a->SetEnabled(false);
    timer = 0.0f;
    resetAgent = true;
}

void EnemyController::ChangeSpeed(float speed) {
    if (br::NavMeshAgent* a = agent.Get()) a->speed = speed;
}

void EnemyController::Death() {
    if (br::NavMeshAgent* a = agent.Get()) a->isStopped = true;
    target.Reset();
    if (br::Animator* a = enemyAnimator.Get()) {
        a->SetTrigger("IsDeath");
        a->Play("Death");
    }
}

void EnemyController::TurnIntoPeople() {
    // The body is locked before its collider goes: a body change right after its last solid
    // collider was removed is not safe in the physics facility yet.
    if (auto* body = GetComponent<br::Rigidbody>()) body->SetConstraints(br::RigidbodyConstraints::FreezeAll);
    if (br::BoxCollider* box = boxCollider.Get()) box->SetEnabled(false);
    if (br::NavMeshAgent* a = agent.Get()) a->isStopped = true;
    target.Reset();
    if (br::Animator* a = enemyAnimator.Get()) {
        a->SetTrigger("IsVictory");
        a->Play("Victory");
    }
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnChangeNumbersZobieIntoPeopleAction.Invoke(1);
}

void EnemyController::OnTriggerEnter(br::Collider& other) {
    EntityBase* entity = EntityOf(other);
    // While a target is held, further touches change nothing.
    if (!entity || target) return;
    target = entity;
    resetAgent = false;
    RunToTarget();
}

void EnemyController::Update() {
    // A jump holds back the restart count as well as the chase.
    if (isJumping) return;
    br::NavMeshAgent* a = agent.Get();
    if (resetAgent) {
        timer += engine().time().deltaTime;
        if (timer >= kAgentRestartSeconds) {
            if (a) a->SetEnabled(true);
            resetAgent = false;
        }
    }
    EntityBase* t = target.Get();
    if (!t) return;
    // The destination is set anew each frame because the target may move; an agent switched off
    // for a restart is left alone.
    if (a && a->isActiveAndEnabled()) a->SetDestination(t->transform().position());
    // A person still follows through the agent, but the switching between running and standing
    // below is for zombies.
    if (currentEntityType != EntityTypeEnum::Zombie) return;
    const float stopping = a ? a->stoppingDistance : 0.0f;
    // PeopleRun sets the stopping distance to 2, so from then on a target 3 units away keeps the
    // zombie running, while one at 1.5 makes it idle with its body frozen.
    if (glm::distance(transform().position(), t->transform().position()) > stopping) {
        PeopleRun();
    } else {
        PlayState("Idle");
        Lock(true);
    }
}
