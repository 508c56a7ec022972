// autoplay.cpp -- the --autoplay bot's frame: the screens first, then, while a level is under
// way, driving: the finger held where a thumb rests and dragged towards the look-ahead's choice.
// The parts: autoplay_screens.cpp (taps), autoplay_records.cpp (the run report's level records),
// autoplay_world.cpp (reading the street), autoplay_walk.cpp (the ground), autoplay_lookahead.cpp
// (the ways played forward and the choice).
#include "app/autoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actors/player_controller.h"
#include "app/autoplay_lookahead.h"
#include "app/autoplay_world.h"
#include "core/game_controller.h"
#include "platform/ui/ui.h"

namespace app {
namespace {

constexpr float kPinnedDistance = 0.3f;  // a running runner that gets no further than this
constexpr double kPinnedSeconds = 1.0;   // in this long is pinned
constexpr float kPinnedEscape = 1.0f;    // until it gets this far from where it was held
constexpr float kStallEscape = 1.0f;  // how far the runner must get for a stall to be over

}  // namespace

AutoplayBot::AutoplayBot(br::Engine& engine) : engine_(engine), world_(std::make_unique<AutoplayWorld>()), lookahead_(std::make_unique<Lookahead>()) {
    pointer_ = engine_.input().scripted();
    // A developer's view of the bot's choices, frame by frame, on the error stream.
    const char* trace = std::getenv("BRAINRUN_AUTOPLAY_TRACE");
    trace_ = trace && *trace && std::string(trace) != "0";
    if (!pointer_) br::log::Error("Autoplay: the pointer is not the scripted one; the bot cannot play");
}

AutoplayBot::~AutoplayBot() = default;

br::Vector2 AutoplayBot::Anchor() {
    if (anchor_) return *anchor_;
    const br::Screen& screen = engine_.screen();
    const float w = static_cast<float>(screen.width), h = static_cast<float>(screen.height);
    // Somewhere in the lower middle that no button covers, as a thumb would rest.
    const br::Vector2 candidates[] = {{w * 0.5f, h * 0.3f}, {w * 0.5f, h * 0.45f}, {w * 0.35f, h * 0.35f},
                                      {w * 0.65f, h * 0.35f}, {w * 0.5f, h * 0.6f}};
    br::UiService& ui = engine_.GetService<br::UiService>();
    for (br::Vector2 c : candidates) {
        br::GameObject* hit = ui.Raycast(c);
        if (!hit || !hit->GetComponentInParent<br::Button>()) {
            anchor_ = c;
            return c;
        }
    }
    anchor_ = candidates[0];
    return candidates[0];
}

void AutoplayBot::Drive(PlayerController& player) {
    if (!walkBuilt_) BuildWalkMap(player);
    // In the air the runner ignores the finger; keep it as it is.
    if (player.currentStateType == StateTypeEnum::Jump) {
        sample_.reset();
        drift_ = br::Vector2(0.0f);
        return;
    }
    const double frameTime = engine_.time().time;
    const br::Vector2 at = XZ(player.transform().position());
    const br::Vector3 forward = player.transform().forward();
    const float heading = std::atan2(forward.z, forward.x);
    // The drift: how far the last frame's motion strayed from the steered one, smoothed.
    if (sample_ && sample_->driven && frameTime > sample_->time) {
        const float dt = static_cast<float>(frameTime - sample_->time);
        const float mid = sample_->heading + 0.5f * Wrap(heading - sample_->heading);
        const br::Vector2 raw = (at - sample_->at) / dt - br::Vector2(std::cos(mid), std::sin(mid)) * player.speedMove;
        drift_ += (raw - drift_) * 0.5f;
        const float len = glm::length(drift_);
        if (len > player.speedMove) drift_ *= player.speedMove / len;
    } else {
        drift_ = br::Vector2(0.0f);
    }
    sample_ = Sample{at, heading, frameTime, false};
    // Pinned: the finger has been running the runner for a second and it got nowhere. It stays
    // pinned, whatever the finger does, until the runner gets away from that spot.
    {
        const float moved = glm::distance(at, pinAt_);
        if (pinned_ ? moved > kPinnedEscape : (!running_ || moved > kPinnedDistance)) {
            pinAt_ = at;
            pinSince_ = frameTime;
            pinned_ = false;
        }
        if (running_ && frameTime - pinSince_ > kPinnedSeconds) pinned_ = true;
    }
    const Plan plan = ChoosePlan(player);
    // A stall lasts until the runner gets somewhere: a move that leaves it where it was (pressed
    // against bodies or an edge) does not end it.
    if (stoppedSince_ >= 0.0 && glm::distance(at, stallAt_) > kStallEscape) stoppedSince_ = -1.0;
    if (plan.stop && stoppedSince_ < 0.0) {
        stoppedSince_ = frameTime;
        stallAt_ = at;
    }
    if (plan.stop) {
        ReleaseFinger();
        return;
    }
    const br::Vector2 a = Anchor();
    lastHeading_ = plan.heading;
    if (!running_ || !pointer_->IsHeld()) {
        // A fresh press where the thumb rests; the drag comes from the next frame on.
        pointer_->Press(a);
        running_ = true;
        return;
    }
    sample_->driven = !player.isFreezing;
    // The runner turns towards the world direction (d.y, 0, -d.x) of the drag d.
    const float radius = std::max(40.0f, 0.12f * static_cast<float>(std::min(engine_.screen().width, engine_.screen().height)));
    const br::Vector2 d(-std::sin(plan.heading), std::cos(plan.heading));
    pointer_->MoveTo(a + d * radius);
}

void AutoplayBot::BeforeFrame() {
    if (!pointer_) return;
    WatchLevel();
    // Under a full-screen advertisement the game is suspended; the viewer deals with it.
    if (engine_.isSuspended()) {
        ReleaseFinger();
        return;
    }
    if (DriveScreens()) return;
    GameController* gc = GameController::Instance;
    PlayerController* player = gc ? gc->Player.Get() : nullptr;
    if (!player || player->isDeath || gc->GetCurrentGameState() != GameStateEnum::Play) {
        ReleaseFinger();
        return;
    }
    Drive(*player);
}

}  // namespace app
