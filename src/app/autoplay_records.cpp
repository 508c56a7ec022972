// autoplay_records.cpp -- the run report's per-level records: each attempt at a level followed
// through the game's own events (money, start, death, revive, win) and written when it ends.
#include <cmath>
#include <cstdlib>
#include <string>

#include "actors/cloud_death.h"
#include "actors/player_controller.h"
#include "app/autoplay.h"
#include "combat/bombs.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "platform/physics/physics.h"

namespace app {
namespace {

// A value outside the three cases falls past the switch to "unknown", so a death's cause is never
// left without text.
const char* FailName(FailTypeEnum f) {
    switch (f) {
        case FailTypeEnum::DeathFromZombie: return "DeathFromZombie";
        case FailTypeEnum::DeathFromCar: return "DeathFromCar";
        case FailTypeEnum::SavedNotAll: return "SavedNotAll";
    }
    return "unknown";
}

}  // namespace

// Runs in full once per hub: while the hub is the one already held it returns early, since
// subscribing again would count every money event and death twice.
void AutoplayBot::WatchLevel() {
    ObserverPattern* hub = ObserverPattern::Instance;
    if (!hub || hub_.Get() == hub) return;
    // A new level scene: the previous attempt ended with its scene.
    if (attempt_) CloseAttempt("fail");
    hub_ = hub;
    Attempt a;
    // Without player data the attempt is recorded as level 0.
    a.level = PlayerData::Instance ? PlayerData::Instance->Level : 0;
    attempt_ = a;
    walkBuilt_ = false;
    pinned_ = false;
    stoppedSince_ = -1.0;
    partsAge_ = 0;
    aims_.clear();
    running_ = false;
    anchor_.reset();
    hub->OnSetMoneyAction += [this](int amount) {
        if (!attempt_) return;
        ++attempt_->conversions;
        attempt_->money += amount;
    };
    hub->onSetGameStateAction += [this](GameStateEnum state) {
        // Only the first change to Play starts the clock, so a return to Play after a revive does
        // not shorten the recorded time.
        if (attempt_ && state == GameStateEnum::Play && !attempt_->playing) {
            attempt_->playing = true;
            attempt_->startTime = engine_.time().time;
        }
    };
    hub->OnOpenFailPanelAction += [this] { OnDeath(); };
    hub->OnRevivePlayerAction += [this] {
        // Clearing dead lets OnDeath count the next death; a revive with no death before it is not
        // counted.
        if (attempt_ && attempt_->dead) {
            attempt_->dead = false;
            ++attempt_->revives;
        }
    };
    hub->OnPlayerWinAction += [this] {
        if (attempt_) attempt_->won = true;
        CloseAttempt("win");
    };
}

void AutoplayBot::OnDeath() {
    // One death counts once, however often the fail panel opens before a revive. Cause and killer
    // are overwritten by each death and kept through a revive, so a won attempt can still carry
    // those of its last death.
    if (!attempt_ || attempt_->dead || attempt_->won) return;
    attempt_->dead = true;
    ++attempt_->deaths;
    GameController* gc = GameController::Instance;
    const FailTypeEnum fail = gc ? gc->FailType : FailTypeEnum::DeathFromZombie;
    attempt_->cause = FailName(fail);
    // The bot's reading of what it ran into; the game only tells a car from the rest.
    std::string by = "bullet";
    if (fail == FailTypeEnum::DeathFromCar) {
        by = "car";
    } else if (gc && gc->Player) {
        const br::Vector3 p = gc->Player->transform().position();
        if (CloudDeath* cloud = engine_.FindObjectOfType<CloudDeath>()) {
            if (br::Collider* c = cloud->GetComponent<br::Collider>()) {
                // The cloud's front edge may be up to 1 unit short of the player: at x = 10 an
                // edge at 9 counts, one at 8.9 does not.
                if (c->bounds().max().x >= p.x - 1.0f) by = "cloud";
            }
        }
        if (by == "bullet") {
            engine_.FindObjectsOfType(bombsNear_);
            for (BombExplosion* bomb : bombsNear_) {
                const br::Vector3 b = bomb->transform().position();
                // Distance on the ground only, height left out; the cloud, if it matched, goes
                // before a bomb.
                if (std::hypot(b.x - p.x, b.z - p.z) < 2.5f) by = "bomb";
            }
        }
    }
    attempt_->killedBy = by;
}

void AutoplayBot::CloseAttempt(const char* outcome) {
    if (!attempt_) return;
    // Copied out and reset first, so a second close of the same attempt finds nothing and writes
    // no second record.
    const Attempt a = *attempt_;
    attempt_.reset();
    // An attempt that never reached Play has no start time and counts 0 seconds.
    const double seconds = a.playing ? engine_.time().time - a.startTime : 0.0;
    br::RunReport::Record r;
    r.emplace_back("level", std::int64_t{a.level});
    r.emplace_back("outcome", std::string(outcome));
    r.emplace_back("cause", a.cause);
    r.emplace_back("conversions", std::int64_t{a.conversions});
    r.emplace_back("money_gained", std::int64_t{a.money});
    r.emplace_back("revives", std::int64_t{a.revives});
    // Rounded to hundredths: 12.346 becomes 1234.6, then 1235, then 12.35.
    r.emplace_back("seconds", std::round(seconds * 100.0) / 100.0);
    r.emplace_back("deaths", std::int64_t{a.deaths});
    r.emplace_back("killed_by", a.killedBy);
    engine_.report().Append("levels", std::move(r));
    ++recorded_;
}

void AutoplayBot::Finish() {
    // An attempt still open when the run ends is written too, as a timeout.
    if (attempt_) CloseAttempt("timeout");
    if (pointer_ && pointer_->IsHeld()) pointer_->Release();
}

}  // namespace app
