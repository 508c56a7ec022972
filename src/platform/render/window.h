// window.h -- the desktop window: an SDL2 window with an OpenGL 3.3 core context (ES 3.0 on
// phones), the pointer it feeds (left mouse button or first finger), the window size the engine
// sees as its screen, and a frame pacer for the target frame rate. No SDL or GL type appears here.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/objects/input.h"

namespace br {

class Engine;

struct WindowOptions {
    std::string title = "brainrun";
    int width = 540;  // portrait, like a phone held upright
    int height = 960;
    bool resizable = true;
    bool vsync = false;  // the frame pacer holds the frame rate instead
    int msaaSamples = 4;  // 0: none; the window falls back to none when the display refuses
};

// The primary pointer from the window's events: the left mouse button, or the first finger to
// touch (further fingers are ignored until it lifts). Positions are drawable pixels with the
// origin at the bottom-left. Mouse events the system makes up from touches are ignored, so a tap
// counts once.
class WindowPointer final : public PointerSource {
public:
    PointerSample Poll() override { return latch_.Poll(); }

    void Press(Vector2 position) { latch_.Press(position); }
    void MoveTo(Vector2 position) { latch_.MoveTo(position); }
    void Release(Vector2 position) {
        latch_.MoveTo(position);
        latch_.Release();
    }
    // The window lost the input focus: a held pointer lets go where it last was.
    void Cancel() { latch_.Release(); }
    bool held() const { return latch_.held(); }

private:
    PointerLatch latch_;
};

class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window and makes its context current; null with the reason (no display, no
    // OpenGL 3.3) in `error`.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);

    // Keeps engine.screen() equal to the drawable size from now on and, with `pointerInput`,
    // installs the window's pointer as the engine's input source (without it, whatever source
    // the engine has, such as a bot's scripted pointer, stays).
    void Attach(Engine& engine, bool pointerInput = true);
    // Stops following the engine and gives it back a scripted pointer. Either the window or the
    // engine may go first without it; the window only touches the engine in these calls and in
    // PumpEvents.
    void Detach();

    // Handles the events waiting: pointer, resizing, closing. Call once per frame, before the
    // engine's frame.
    void PumpEvents();
    bool closeRequested() const;
    // Shows the frame drawn since the last call.
    void Present();

    int drawableWidth() const;
    int drawableHeight() const;
    // The OpenGL implementation in use ("OpenGL 4.5 (Core Profile) Mesa ..., llvmpipe"), for logs.
    const std::string& description() const;
    int msaaSamples() const;
    const std::shared_ptr<WindowPointer>& pointer() const;

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Holds a frame rate without vsync: Wait() returns when the next frame is due. A frame that ran
// late starts the next one at once instead of racing to catch up.
class FramePacer {
public:
    // `framesPerSecond` <= 0: no waiting.
    void Wait(int framesPerSecond);

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point next_{};
    int rate_ = 0;
};

}  // namespace br
