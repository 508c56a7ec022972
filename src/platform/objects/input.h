// input.h -- the primary pointer (the finger on a phone, the left mouse button on a desktop).
// Positions are in window pixels, origin at the bottom-left, y up.
#pragma once

#include <deque>
#include <memory>

#include "platform/base/math.h"

namespace br {

// One reading of a pointer device since the previous poll.
struct PointerSample {
    bool held = false;      // down at the moment of the poll
    bool pressed = false;   // went down since the previous poll (even if already up again)
    bool released = false;  // went up since the previous poll
    Vector2 position{0.0f};
};

class PointerSource {
public:
    virtual ~PointerSource() = default;
    virtual PointerSample Poll() = 0;
};

// What a pointer device keeps between two polls: whether it is down, and whether it went down or
// up since the last poll, so a press and a release between two polls (a tap) still shows. A press
// while down and a release while up change nothing.
class PointerLatch {
public:
    void Press(Vector2 position);
    void MoveTo(Vector2 position) { position_ = position; }
    void Release();
    bool held() const { return held_; }
    // The sample since the previous poll; starts the next one.
    PointerSample Poll();

private:
    bool held_ = false;
    bool pressedSincePoll_ = false;
    bool releasedSincePoll_ = false;
    Vector2 position_{0.0f};
};

// A pointer driven by code: tests and the autoplay bot press, move and release it; each change
// shows at the next poll.
class ScriptedPointer final : public PointerSource {
public:
    void Press(Vector2 position) { latch_.Press(position); }
    void MoveTo(Vector2 position) { latch_.MoveTo(position); }
    void Release() { latch_.Release(); }
    // Press and release before the next poll: a tap.
    void Tap(Vector2 position);
    bool IsHeld() const { return latch_.held(); }
    PointerSample Poll() override { return latch_.Poll(); }

private:
    PointerLatch latch_;
};

class Input {
public:
    // The pointer state of this frame; updated once per frame, at its start.
    bool PointerDown() const { return pressed_; }  // pressed this frame
    bool PointerHeld() const { return held_; }
    bool PointerUp() const { return released_; }  // released this frame
    Vector2 PointerPosition() const { return position_; }

    // The source the engine polls; a ScriptedPointer by default.
    void SetSource(std::shared_ptr<PointerSource> source) { source_ = std::move(source); }
    PointerSource* source() const { return source_.get(); }
    ScriptedPointer* scripted() const { return dynamic_cast<ScriptedPointer*>(source_.get()); }

    void Poll();

private:
    std::shared_ptr<PointerSource> source_ = std::make_shared<ScriptedPointer>();
    bool pressed_ = false;
    bool held_ = false;
    bool released_ = false;
    Vector2 position_{0.0f};
};

// The window (or, headless, the virtual screen) in pixels.
struct Screen {
    int width = 540;
    int height = 960;
};

}  // namespace br
