// cloud_death.cpp -- the cloud's grace time, advance, contact and respawn; the cloud warning.
#include "actors/cloud_death.h"

#include <cmath>

#include "actors/entity_base.h"
#include "actors/player_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/sound_config.h"
#include "platform/render/camera.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"

// CloudDeath counts down a pause during Play, then moves its object along x; ReSpawn, hooked here
// to the hub's action, puts it back behind the player. The hook is made only if the hub already
// exists when Start runs. TargetCloud compares the x of cloud and player each frame and drives the
// alert, its sound and the arrow from that gap.
void CloudDeath::Start() {
    currentTimePause = startTimePause;
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->ReSpawnCloudAction += Bind(this, &CloudDeath::ReSpawn);
}

void CloudDeath::Update() {
    GameController* gc = GameController::Instance;
    if (!gc || gc->GetCurrentGameState() != GameStateEnum::Play) {
        currentTimePause = startTimePause;  // every pause restarts the full grace time
        return;
    }
    const float dt = engine().time().deltaTime;
    // The frame that uses up the pause still returns, so movement begins on the next one.
    if (currentTimePause > 0.0f) {
        currentTimePause -= dt;
        return;
    }
    br::Vector3 p = transform().position();
    p.x += moveSpeed * dt;
    transform().SetPosition(p);
}

void CloudDeath::OnTriggerEnter(br::Collider& other) {
    EntityBase* entity = EntityOf(other);
    // The current form decides, so a character that is a person at the moment of contact is passed
    // over.
    if (!entity || entity->currentEntityType != EntityTypeEnum::Zombie) return;
    if (auto* damage = dynamic_cast<IDamage*>(entity)) damage->TakeDamage();
}

void CloudDeath::ReSpawn() {
    GameController* gc = GameController::Instance;
    PlayerController* player = gc ? gc->Player.Get() : nullptr;
    if (!player) return;
    br::Vector3 p = transform().position();
    // Only x changes: a player at x 50 puts the cloud at 30, with its own y and z kept.
    p.x = player->transform().position().x - kRespawnDistance;
    transform().SetPosition(p);
}

// ---- TargetCloud ------------------------------------------------------------------------------

void TargetCloud::Init(br::GameObject* cloud, br::GameObject* player) {
    target = cloud;
    playerTransform = player;
}

void TargetCloud::Start() { isShowArrow = false; }

void TargetCloud::Update() {
    br::GameObject* cloud = target.Get();
    br::GameObject* player = playerTransform.Get();
    if (!cloud || !player) return;

    // The gap is signed: player at 30 and cloud at 26 give 4, within the default 5. A cloud ahead
    // of the player gives a negative gap, which also shows the warning.
    const float gap = player->transform().position().x - cloud->transform().position().x;
    if (gap > distanceShow) {
        if (isShowArrow) {
            if (br::GameObject* alert = alertObject.Get()) alert->SetActive(false);
            isShowArrow = false;
        }
        return;
    }
    // The flag lets the alert and its sound start once per approach, not every frame.
    if (!isShowArrow) {
        if (br::GameObject* alert = alertObject.Get()) alert->SetActive(true);
        isShowArrow = true;
        PlayGameSound(engine(), SoundNameEnum::CloudApproach);
    }
    br::GameObject* pointer = arrow.Get();
    br::Camera* camera = br::Camera::Main(engine());
    if (!pointer || !camera) return;
    const br::Vector3 screen = camera->WorldToScreenPoint(cloud->transform().position());
    const float sy = -std::fabs(screen.y);  // a cloud above the bottom edge is mirrored below it
    br::Vector2 at(pointer->transform().position());
    if (auto* rect = pointer->GetComponent<br::RectTransform>()) at = rect->screenPivot();
    // The 90 degrees make zero rotation mean straight down: a cloud directly below gives -90 + 90
    // = 0, one directly to the right gives 90.
    const float angle = std::atan2(sy - at.y, screen.x - at.x) * 180.0f / 3.14159265358979f + 90.0f;
    const br::Vector3 euler = br::ToEulerDegrees(pointer->transform().rotation());
    pointer->transform().SetRotation(br::EulerDegrees(euler.x, euler.y, angle));
}
