// windowed.cpp -- the windowed game loop. Until the window facility exists the desktop build
// says so and stops, instead of pretending to show a game.
#include <iostream>

#include "app/launcher.h"

namespace app {

int RunWindowed(const LaunchOptions&) {
    std::cerr << "brainrun: this build has no window yet; run it with --headless\n";
    return 2;
}

}  // namespace app
