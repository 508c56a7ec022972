// input.cpp -- the primary pointer and its scripted source.
#include "platform/objects/input.h"

namespace br {

// Turns presses and releases that come at any moment into one reading per poll: the latch gathers
// the edges, its Poll hands them over and clears them, and Input keeps the reading for its
// getters.
void PointerLatch::Press(Vector2 position) {
    position_ = position;
    if (!held_) pressedSincePoll_ = true;
    held_ = true;
}

void PointerLatch::Release() {
    if (held_) releasedSincePoll_ = true;
    held_ = false;
}

PointerSample PointerLatch::Poll() {
    PointerSample s;
    s.held = held_;
    s.pressed = pressedSincePoll_;
    s.released = releasedSincePoll_;
    s.position = position_;
    pressedSincePoll_ = false;
    releasedSincePoll_ = false;
    return s;
}

void ScriptedPointer::Tap(Vector2 position) {
    Press(position);
    Release();
}

void Input::Poll() {
    if (!source_) {
        // Without a source the flags drop, but position_ keeps its last value.
        pressed_ = released_ = held_ = false;
        return;
    }
    const PointerSample s = source_->Poll();
    pressed_ = s.pressed;
    released_ = s.released;
    held_ = s.held;
    position_ = s.position;
}

}  // namespace br
