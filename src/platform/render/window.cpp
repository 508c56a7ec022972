// window.cpp -- SDL2 window, OpenGL context through libepoxy, pointer events and frame pacing.
// On the web the window is the page's canvas and the context is WebGL 2 (OpenGL ES 3.0).
#include "platform/render/window.h"

#include <SDL.h>
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include <thread>

#include "platform/objects/engine.h"
#include "platform/base/log.h"

namespace br {

// ---- window -----------------------------------------------------------------------------------

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool closeRequested = false;
    int samples = 0;
    std::string description;
    std::shared_ptr<WindowPointer> pointer = std::make_shared<WindowPointer>();
    Engine* engine = nullptr;
    SDL_FingerID finger = 0;
    bool fingerDown = false;
    bool mouseDown = false;

    // SDL's video subsystem stays up once a window was opened: quitting it closes the display
    // connection and unloads the OpenGL driver, which the next window (tests open many) would
    // load again, and which Mesa's software driver does not tear down without leaking.
    ~Impl() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
    }

    void Size(int& w, int& h) const { SDL_GL_GetDrawableSize(window, &w, &h); }

    void UpdateScreen() {
        if (!engine) return;
        int w = 0, h = 0;
        Size(w, h);
        engine->screen().width = w;
        engine->screen().height = h;
    }

    // Window coordinates (origin top-left, points) to drawable pixels with the origin bottom-left.
    Vector2 FromWindow(int x, int y) const {
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        Size(dw, dh);
        const float sx = ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
        const float sy = wh > 0 ? static_cast<float>(dh) / static_cast<float>(wh) : 1.0f;
        return {static_cast<float>(x) * sx, static_cast<float>(dh) - static_cast<float>(y) * sy};
    }
    Vector2 FromTouch(float x, float y) const {
        int dw = 1, dh = 1;
        Size(dw, dh);
        return {x * static_cast<float>(dw), (1.0f - y) * static_cast<float>(dh)};
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: closeRequested = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested = true;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
                    UpdateScreen();
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    pointer->Cancel();
                    mouseDown = fingerDown = false;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || fingerDown) break;
                mouseDown = true;
                pointer->Press(FromWindow(e.button.x, e.button.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown) break;
                mouseDown = false;
                pointer->Release(FromWindow(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID || fingerDown) break;
                pointer->MoveTo(FromWindow(e.motion.x, e.motion.y));
                break;
            case SDL_FINGERDOWN:
                if (fingerDown || mouseDown) break;
                fingerDown = true;
                finger = e.tfinger.fingerId;
                pointer->Press(FromTouch(e.tfinger.x, e.tfinger.y));
                break;
            case SDL_FINGERMOTION:
                if (fingerDown && e.tfinger.fingerId == finger) pointer->MoveTo(FromTouch(e.tfinger.x, e.tfinger.y));
                break;
            case SDL_FINGERUP:
                if (fingerDown && e.tfinger.fingerId == finger) {
                    fingerDown = false;
                    pointer->Release(FromTouch(e.tfinger.x, e.tfinger.y));
                }
                break;
            default: break;
        }
    }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The engine is not touched here: it may be gone already. The pointer is shared with it, so an
// engine that outlives the window keeps polling a source that simply reports nothing new.
Window::~Window() = default;

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
    static bool videoUp = false;
    if (!videoUp) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("no display to open a window on (") + SDL_GetError() + ")";
            return nullptr;
        }
        // Without a display SDL falls back to drivers that draw nowhere anyone can see; a game
        // window there would run unseen, so that counts as no display.
        const char* driver = SDL_GetCurrentVideoDriver();
        const std::string name = driver ? driver : "";
        if (name == "offscreen" || name == "dummy") {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            error = "no display to open a window on (only SDL's \"" + name + "\" video driver is available)";
            return nullptr;
        }
        videoUp = true;
    }
    auto impl = std::make_unique<Impl>();
#if defined(__EMSCRIPTEN__)
    // The page sizes the canvas (the whole screen); a resizable window follows it. Drawing at CSS
    // pixels rather than the phone's device pixels keeps the fill cost of a 3x screen at a ninth.
    (void)options.resizable;
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
#else
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
#endif
    // Multisampling first; a display without multisampled visuals gets a plain window instead.
    for (int samples : {std::max(options.msaaSamples, 0), 0}) {
        SDL_GL_ResetAttributes();
#if defined(BRAINRUN_GLES)
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
#else
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
#endif
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
        impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        options.width, options.height, flags);
        if (impl->window) impl->context = SDL_GL_CreateContext(impl->window);
        if (impl->context) {
            impl->samples = samples;
            break;
        }
        error = SDL_GetError();
        if (impl->window) SDL_DestroyWindow(impl->window);
        impl->window = nullptr;
        if (samples == 0) break;
    }
    if (!impl->context) {
        error = "the window or its OpenGL context could not be made (" + error + ")";
        return nullptr;
    }
    SDL_GL_MakeCurrent(impl->window, impl->context);
#if defined(__EMSCRIPTEN__)
    // A context was made only if the browser offers WebGL 2, which is OpenGL ES 3.0.
#else
#if defined(BRAINRUN_GLES)
    const int needed = 30;
#else
    const int needed = 33;
#endif
    if (epoxy_gl_version() < needed) {
        error = "the display offers OpenGL " + std::to_string(epoxy_gl_version() / 10) + "." +
                std::to_string(epoxy_gl_version() % 10) + "; the game needs " + std::to_string(needed / 10) + "." +
                std::to_string(needed % 10);
        return nullptr;
    }
#endif
#if !defined(__EMSCRIPTEN__)
    // On the web the browser shows each frame at its display's refresh (the frame loop runs on
    // its animation frames), so there is no swap interval to set.
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
#endif
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    impl->description = std::string("OpenGL ") + (version ? version : "?") + ", " + (renderer ? renderer : "?");
#if !defined(BRAINRUN_GLES)
    if (impl->samples > 0) glEnable(GL_MULTISAMPLE);  // always on in OpenGL ES
#endif
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::Attach(Engine& engine, bool pointerInput) {
    impl_->engine = &engine;
    if (pointerInput) engine.input().SetSource(impl_->pointer);
    impl_->UpdateScreen();
}

void Window::Detach() {
    if (!impl_->engine) return;
    // Leave the engine a pointer of its own, so it never polls a source that went with the window.
    if (impl_->engine->input().source() == impl_->pointer.get())
        impl_->engine->input().SetSource(std::make_shared<ScriptedPointer>());
    impl_->engine = nullptr;
}

void Window::PumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) impl_->Handle(e);
    // A resize can also arrive without its event on some window systems.
    impl_->UpdateScreen();
}

bool Window::closeRequested() const { return impl_->closeRequested; }
void Window::Present() { SDL_GL_SwapWindow(impl_->window); }

int Window::drawableWidth() const {
    int w = 0, h = 0;
    impl_->Size(w, h);
    return w;
}
int Window::drawableHeight() const {
    int w = 0, h = 0;
    impl_->Size(w, h);
    return h;
}
const std::string& Window::description() const { return impl_->description; }
int Window::msaaSamples() const { return impl_->samples; }
const std::shared_ptr<WindowPointer>& Window::pointer() const { return impl_->pointer; }

// ---- pacing -----------------------------------------------------------------------------------

void FramePacer::Wait(int framesPerSecond) {
    if (framesPerSecond <= 0) {
        rate_ = 0;
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
    const Clock::time_point now = Clock::now();
    if (rate_ != framesPerSecond || next_ == Clock::time_point{}) {
        rate_ = framesPerSecond;
        next_ = now;
    }
    next_ += period;
    if (next_ <= now) {
        next_ = now;  // late: start the next frame now, without a burst to catch up
        return;
    }
    // Sleep most of the way (the system's sleep can overshoot by a fraction of a millisecond),
    // then yield until the moment comes.
    const auto margin = std::chrono::microseconds(1500);
    if (next_ - now > margin) std::this_thread::sleep_until(next_ - margin);
    while (Clock::now() < next_) std::this_thread::yield();
}

}  // namespace br
