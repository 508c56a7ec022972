// zombie_controller.cpp -- people and zombies: start-up, the per-frame decision, the chase, the
// fire rhythm and the shot, conversion, death, freezing and the detection zone.
#include "actors/zombie_controller.h"

#include "actors/player_controller.h"
#include "actors/skined_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "platform/animation/animation.h"
#include "platform/audio/audio.h"
#include "platform/navigation/navigation.h"
#include "platform/animation/particles.h"
#include "platform/physics/physics.h"

namespace {

// With no GameController the state reads as Pause, so EntityUpdate holds the characters still and
// CanKeepFiring refuses.
GameStateEnum CurrentState() {
    return GameController::Instance ? GameController::Instance->GetCurrentGameState() : GameStateEnum::Pause;
}

EntityBase* ThePlayer() {
    GameController* gc = GameController::Instance;
    return gc ? static_cast<EntityBase*>(gc->Player.Get()) : nullptr;
}

void PlayOnce(br::Engine& engine, const br::AssetRef<br::AudioClip>& clip) {
    if (clip) engine.GetService<br::SoundManager>().PlaySound(*clip.Get());
}

int LayerNamed(const char* name) { return br::Layers::NameToLayer(name); }

}  // namespace

// Init has to come first: it copies defaultEntityType into currentEntityType, which the test below
// reads.
void ZombieController::Start() {
    Init();
    if (currentEntityType == EntityTypeEnum::People) heldCheckFire_ = CheckFire();
}

// SetTarget and ContinueAttack both get their routine here: the one prepared in Start goes first,
// and a new CheckFire is made when none is held.
br::Routine ZombieController::NextCheckFire() {
    if (heldCheckFire_.Valid()) return std::move(heldCheckFire_);
    return CheckFire();
}

void ZombieController::Update() { EntityUpdate(); }

void ZombieController::Init() {
    if (br::NavMeshAgent* a = agent.Get()) {
        a->speed = speeMove;
        a->stoppingDistance = kStartStoppingDistance;
    }
    if (AnimationInvoker* invoker = animationInvoker.Get()) invoker->SetAttackListener(this);
    currentEntityType = defaultEntityType;
    // Read after currentEntityType is set, so the layer matches the starting form. A negative
    // result means the layer name is unknown, and the object then keeps its layer.
    const int layer = LayerNamed(currentEntityType == EntityTypeEnum::Zombie ? "Zombie" : "People");
    if (layer >= 0) gameObject().SetLayer(layer);
    target.Reset();
    if (GameController* gc = GameController::Instance) gc->SetEntity(br::Ref<EntityBase>(this));
    Idle();
    // Idle and AnimationPlay leave tempStateType alone, so it is set by hand. MoveToPlayer
    // compares against it to switch animation only when standing changes to running or back.
    tempStateType = StateTypeEnum::Idle;
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->SetContinueEntityAttackAction(Bind(this, &ZombieController::ContinueAttack));
    }
}

// Chooses the frame's behaviour from game state and form. A freeze is handled just like a pause,
// before the form is looked at, so a frozen zombie does not reach MoveToPlayer.
void ZombieController::EntityUpdate() {
    const GameStateEnum state = CurrentState();
    const auto ruleR = [this] {
        if (currentStateType != StateTypeEnum::Idle && tempStateType != StateTypeEnum::Idle) Idle();
    };
    if (state == GameStateEnum::Pause || isFreezing) {
        ruleR();
        return;
    }
    const bool zombie = currentEntityType == EntityTypeEnum::Zombie;
    if (state == GameStateEnum::Play) {
        if (zombie) {
            // A jump or a death must not be overridden by the chase, which would restart the agent
            // and the run animation.
            if (currentStateType != StateTypeEnum::Dead && currentStateType != StateTypeEnum::Jump) MoveToPlayer();
            return;
        }
        if (EntityBase* t = target.Get()) {
            const br::Vector3 to = t->transform().position() - transform().position();
            // The squared length is compared, so the limit is a distance of 0.0001. Below it
            // normalize would divide by about zero and give an unusable rotation.
            if (glm::dot(to, to) > 1e-8f) transform().SetRotation(br::LookRotation(glm::normalize(to)));
            if (currentStateType == StateTypeEnum::Idle && tempStateType != StateTypeEnum::Idle) {
                Idle();
                tempStateType = StateTypeEnum::Idle;
            }
        } else {
            ruleR();
        }
        return;
    }
    // Finish: people stand; zombies that still run keep following the player.
    if (zombie) {
        // Victory is excluded here because FinishZone sets it on standing zombies; without the
        // test they would set off after the player again.
        if (currentStateType != StateTypeEnum::Dead && currentStateType != StateTypeEnum::Victory) MoveToPlayer();
    } else {
        ruleR();
    }
}

void ZombieController::MoveToPlayer() {
    br::NavMeshAgent* a = agent.Get();
    if (!a) return;
    EntityBase* t = target.Get();
    // A lost or dead target is replaced by the player, so a zombie whose prey is gone goes on
    // chasing in the same frame.
    if (!t || t->currentStateType == StateTypeEnum::Dead) {
        t = ThePlayer();
        target = t;
    }
    if (!t) return;

    const br::Vector3 here = transform().position();
    // The agent's stopping distance doubles as the conversion reach: a person 2 units away is
    // converted by a zombie with distance 3.0, while one with 1.5 must come closer. The zombie
    // then turns to the player at once, and the distance is measured afresh below.
    if (t->currentEntityType == EntityTypeEnum::People && currentEntityType == EntityTypeEnum::Zombie &&
        glm::distance(here, t->transform().position()) <= a->stoppingDistance) {
        if (auto* person = dynamic_cast<ZombieController*>(t)) person->SetTurnInToZombie();
        t = ThePlayer();
        target = t;
        if (!t) return;
    }

    const float distance = glm::distance(here, t->transform().position());
    if (distance <= a->stoppingDistance) {
        // Arrival is handled once; while the zombie stays in reach, tempStateType is already Idle
        // and nothing is replayed.
        if (tempStateType != StateTypeEnum::Idle) {
            AnimationPlay(AnimationTypeEnum::Idle);
            tempStateType = StateTypeEnum::Idle;
            a->isStopped = true;
            // AnimationPlay locks the body too, but it returns early without an animator or a
            // matching animation entry, so the lock is repeated here.
            SetConstraintsFullyLocked();
        }
        return;
    }
    a->isStopped = false;
    // Set again on each chasing frame because the target moves.
    if (a->isActiveAndEnabled()) a->SetDestination(t->transform().position());
    if (tempStateType != StateTypeEnum::Run) {
        AnimationPlay(AnimationTypeEnum::Run);
        SetConstraintsUpright();
    }
    tempStateType = StateTypeEnum::Run;
}

// An entity of the character's own form is ignored and the old target stays. A zombie only stores
// the result, which MoveToPlayer reads on its next call; a person also starts or ends its fire
// rhythm.
void ZombieController::SetTarget(EntityBase* newTarget) {
    if (!newTarget) {
        target.Reset();
    } else if (newTarget->currentEntityType != currentEntityType) {
        target = newTarget;
    }
    if (currentEntityType == EntityTypeEnum::Zombie) return;
    if (!target) {
        Idle();
    } else if (!checkFireRoutine.Valid()) {
        // A stored handle blocks a second rhythm, so repeated offers do not double the rate of
        // fire.
        checkFireRoutine = StartRoutine(NextCheckFire());
    }
}

// Bound to the hub in Init. Idle drops the rhythm's handle but keeps the target, so a person that
// still has one can take up firing again from here.
void ZombieController::ContinueAttack() {
    if (currentEntityType == EntityTypeEnum::People && target && !checkFireRoutine.Valid()) {
        checkFireRoutine = StartRoutine(NextCheckFire());
    }
}

bool ZombieController::CanKeepFiring() const {
    const EntityBase* t = target.Get();
    // A rhythm whose handle Idle forgot is not stopped by the conversion; a zombie never shoots.
    return t && t->currentStateType != StateTypeEnum::Dead && CurrentState() == GameStateEnum::Play &&
           currentEntityType == EntityTypeEnum::People;
}

// Sets only the rhythm; the shot comes later, when the attack animation reaches Attack. The wait
// comes first: with attackTime 1.0 the first animation begins about one second after the start and
// the next about a second after that.
br::Routine ZombieController::CheckFire() {
    while (CanKeepFiring()) {
        co_await br::WaitSeconds(attackTime);
        // Checked again after the wait: a player who died meanwhile stopped everyone, and no
        // shot may follow.
        if (!CanKeepFiring()) co_return;
        AnimationPlay(AnimationTypeEnum::Attack);
    }
}

// The limit is inclusive and the distance counts height: with 2.32, a target at 2.32 can be hit
// and one at 2.4 cannot. No target gives false.
bool ZombieController::IsCanAttackToTarget() const {
    EntityBase* t = target.Get();
    return t && glm::distance(transform().position(), t->transform().position()) <= maxAttackDistance;
}

// Form and range are tested here again because both can change between the start of the animation
// and its event. Out of range, Idle ends the rhythm's hold but the target remains.
void ZombieController::Attack() {
    if (currentEntityType == EntityTypeEnum::Zombie) return;
    if (!IsCanAttackToTarget()) {
        Idle();
        return;
    }
    if (auto* attacker = dynamic_cast<IAttack*>(weaponObject.Get())) attacker->Attack();
    PlayOnce(engine(), fireAudioClip);
}

// The guard makes conversion count once. TurnIntoZombie has no such test, so calling it directly
// on a zombie would pay the money again.
void ZombieController::SetTurnInToZombie() {
    if (currentEntityType == EntityTypeEnum::Zombie) return;
    if (br::ParticleSystem* effect = effectKill.Get()) effect->Play();
    TurnIntoZombie();
}

void ZombieController::TurnIntoZombie() {
    PlayOnce(engine(), newZombieAudioClip);
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnSetMoneyAction.Invoke(kConversionMoney);
        hub->OnPersonConvertedAction.Invoke(transform().position(), kConversionMoney);
    }
    // A person's body is a trigger; a zombie's is solid.
    if (br::Collider* c = collider.Get()) c->SetTrigger(false);
    // Stopped for real here, unlike in Idle. A rhythm whose handle was already dropped ends at its
    // next CanKeepFiring test, once the form below has changed.
    if (checkFireRoutine.Valid()) StopRoutine(checkFireRoutine);
    checkFireRoutine = {};
    if (br::NavMeshAgent* a = agent.Get()) a->stoppingDistance = kConvertedStoppingDistance;
    currentEntityType = EntityTypeEnum::Zombie;
    // Set directly so the state is Run even if AnimationPlay finds nothing to play. tempStateType
    // is untouched: while it is Idle, the first chase step beyond the stopping distance also frees
    // the body's constraints.
    currentStateType = StateTypeEnum::Run;
    if (const int layer = LayerNamed("Zombie"); layer >= 0) gameObject().SetLayer(layer);
    if (SkinedController* skins = skinController.Get()) skins->SetNextSkin();
    AnimationPlay(AnimationTypeEnum::Run);
    if (HeldWeapon* weapon = weaponObject.Get()) weapon->gameObject().SetActive(false);
    target = ThePlayer();
    if (auto* sphere = dynamic_cast<br::SphereCollider*>(killCollider.Get())) sphere->SetRadius(kConvertedZoneRadius);
}

// The state is set before anything else, and from then on Idle does nothing, so a late Stop or
// FinishZone cannot replace the death animation.
void ZombieController::Dead() {
    if (currentStateType == StateTypeEnum::Dead) return;  // a zombie dies once
    currentStateType = StateTypeEnum::Dead;
    target.Reset();
    StopAgent();
    // The body first: a body change right after its last solid collider was removed is not safe
    // in the physics facility yet.
    if (br::Rigidbody* body = rgb.Get()) {
        body->SetUseGravity(false);
        body->SetConstraints(br::RigidbodyConstraints::FreezeAll);
    }
    if (br::Collider* c = collider.Get()) c->SetEnabled(false);
    if (br::Animator* animator = zombieAnimator.Get()) {
        animator->SetTrigger("IsDeath");
        animator->Play("Death");
    }
}

void ZombieController::TakeDamage() {
    if (currentEntityType == EntityTypeEnum::Zombie) Dead();
}

void ZombieController::BombExplosionActive() {
    if (currentEntityType == EntityTypeEnum::Zombie) Dead();
}

// Only raises the flag; the next EntityUpdate makes a running zombie stand, and the delayed call
// lowers the flag after timeFreezing.
void ZombieController::BombFreezingActive(float timeFreezing) {
    isFreezing = true;
    Invoke(&ZombieController::BombFreezingDeactivate, timeFreezing);
}

void ZombieController::BombFreezingDeactivate() { isFreezing = false; }

void ZombieController::FinishZone() {
    if (currentEntityType == EntityTypeEnum::People) {
        Idle();
        return;
    }
    // Only zombies already standing celebrate; one still running is left to EntityUpdate, which
    // keeps it following the player.
    if (currentStateType != StateTypeEnum::Idle) return;
    if (br::Rigidbody* body = rgb.Get()) body->SetKinematic(true);
    StopAgent();
    target.Reset();
    AnimationPlay(AnimationTypeEnum::Victory);
}

void ZombieController::Stop() { Idle(); }

// Neither target nor tempStateType is cleared, so a caller that needs them reset does it itself.
// The early return keeps a dead character in its death pose.
void ZombieController::Idle() {
    if (currentStateType == StateTypeEnum::Dead) return;
    checkFireRoutine = {};  // forgotten, not stopped: a running rhythm ends by its own check
    StopAgent();
    AnimationPlay(AnimationTypeEnum::Idle);
}

// currentStateType follows the entry found for the animation, not the requested type. If the
// animator or the entry is missing, state and constraints stay as they were.
void ZombieController::AnimationPlay(AnimationTypeEnum type) {
    br::Animator* animator = zombieAnimator.Get();
    if (!animator) return;
    const AnimationInfo* info = FindAnimationInfo(type);
    if (!info) return;
    animator->Play(info->animationName);
    currentStateType = info->animationState;
    if (type == AnimationTypeEnum::Idle) SetConstraintsFullyLocked();
}

void ZombieController::SetConstraintsFullyLocked() {
    if (br::Rigidbody* body = rgb.Get()) body->SetConstraints(br::RigidbodyConstraints::FreezeAll);
}

void ZombieController::SetConstraintsUpright() {
    br::Rigidbody* body = rgb.Get();
    // An unset reference is looked up on this object and kept, so later calls find the body
    // directly.
    if (!body) {
        body = GetComponent<br::Rigidbody>();
        rgb = body;
    }
    if (body) body->SetConstraints(br::RigidbodyConstraints::Upright);
}

void ZombieController::StopAgent() {
    if (br::NavMeshAgent* a = agent.Get()) a->isStopped = true;
}

// ---- KillZone ---------------------------------------------------------------------------------

void KillZone::OnTriggerEnter(br::Collider& other) {
    EntityBase* owner = currentObject.Get();
    // The slot opens again when the held entity changes form: once a zombie's held person is
    // converted, both are zombies and the next newcomer is considered.
    if (EntityBase* held = currentTarget.Get(); held && owner && held->currentEntityType != owner->currentEntityType) {
        return;  // the zone keeps the target of the other form it accepted
    }
    EntityBase* newcomer = EntityOf(other);
    currentTarget = newcomer;
    if (!newcomer) return;
    // An entity of the owner's form is not kept, otherwise its exit would clear the character's
    // target.
    if (owner && newcomer->currentEntityType == owner->currentEntityType) {
        currentTarget.Reset();
        return;
    }
    if (auto* controller = dynamic_cast<ZombieController*>(owner)) controller->SetTarget(newcomer);
}

void KillZone::OnTriggerExit(br::Collider& other) {
    EntityBase* leaving = EntityOf(other);
    // An entity other than the held one may leave without disturbing the character's target.
    if (leaving != currentTarget.Get()) return;
    if (auto* controller = dynamic_cast<ZombieController*>(currentObject.Get())) controller->SetTarget(nullptr);
    currentTarget.Reset();
}
