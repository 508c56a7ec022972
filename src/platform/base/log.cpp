// log.cpp -- the engine's log on spdlog: one "brainrun" logger writing to stderr, plus the in-process
// captures that tests use to assert on exact wording.
#include "platform/base/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace br::log {
namespace {

struct State {
    std::shared_ptr<spdlog::sinks::sink> console;
    std::shared_ptr<spdlog::logger> logger;
    // Innermost capture last. Captures are normally destroyed in reverse order, but a capture held
    // by a smart pointer may die out of order, so removal searches the whole stack.
    std::vector<Capture*> captures;
    std::mutex mutex;

    State() {
        console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        console->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
        logger = std::make_shared<spdlog::logger>("brainrun", console);
        logger->set_level(spdlog::level::info);
        // Kept out of spdlog's global registry so that no other code registering a logger of the
        // same name can make ours throw, and so that the logger outlives registry shutdown.
    }
};

State& GetState() {
    // Deliberately leaked: log lines written from other static destructors must still find it.
    static State* state = new State();
    return *state;
}

spdlog::level::level_enum ToSpdlog(Level level) {
    switch (level) {
        case Level::Info:
            return spdlog::level::info;
        case Level::Warning:
            return spdlog::level::warn;
        case Level::Error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

}  // namespace

void Write(Level level, std::string_view text) {
    State& state = GetState();
    {
        std::lock_guard lock(state.mutex);
        for (Capture* capture : state.captures) capture->lines_.push_back(Line{level, std::string(text)});
    }
    // The string_view overload passes the text through untouched: game texts may contain braces.
    state.logger->log(ToSpdlog(level), spdlog::string_view_t(text.data(), text.size()));
}

void Info(std::string_view text) {
    Write(Level::Info, text);
}
void Warning(std::string_view text) {
    Write(Level::Warning, text);
}
void Error(std::string_view text) {
    Write(Level::Error, text);
}

void SetConsoleEnabled(bool enabled) {
    GetState().console->set_level(enabled ? spdlog::level::trace : spdlog::level::off);
}

Capture::Capture() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.captures.push_back(this);
}

Capture::~Capture() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = std::find(state.captures.begin(), state.captures.end(), this);
    if (it != state.captures.end()) state.captures.erase(it);
}

std::vector<std::string> Capture::Texts() const {
    std::vector<std::string> texts;
    texts.reserve(lines_.size());
    for (const Line& line : lines_) texts.push_back(line.text);
    return texts;
}

std::vector<std::string> Capture::Texts(Level level) const {
    std::vector<std::string> texts;
    for (const Line& line : lines_) {
        if (line.level == level) texts.push_back(line.text);
    }
    return texts;
}

bool Capture::Contains(Level level, std::string_view text) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const Line& line) { return line.level == level && line.text == text; });
}

int Capture::Count(std::string_view text) const {
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const Line& line) { return line.text == text; }));
}

}  // namespace br::log
