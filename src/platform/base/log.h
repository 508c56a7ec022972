// log.h -- the engine's log: information, warning and error lines, written through spdlog.
// Game code logs plain texts; tests capture the lines and assert on their exact wording.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace br::log {

enum class Level { Info, Warning, Error };

void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(Level level, std::string_view text);

// Console output on or off (the headless launcher and tests turn it down; captures still see lines).
void SetConsoleEnabled(bool enabled);

struct Line {
    Level level;
    std::string text;
    bool operator==(const Line&) const = default;
};

// Records every line written while it is alive. Captures nest; each sees the lines written during
// its own lifetime. Main thread only, like the rest of the engine.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::vector<Line>& Lines() const { return lines_; }
    // Texts only, in order, optionally filtered by level.
    std::vector<std::string> Texts() const;
    std::vector<std::string> Texts(Level level) const;
    bool Contains(Level level, std::string_view text) const;
    // Number of lines with exactly this text (any level).
    int Count(std::string_view text) const;
    void Clear() { lines_.clear(); }

private:
    friend void Write(Level, std::string_view);
    std::vector<Line> lines_;
};

}  // namespace br::log
