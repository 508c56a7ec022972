// register.cpp -- the one place that names every component and asset type for the scene files.
#include "game/register.h"

namespace game {

void RegisterGameTypes() {
    static const bool once = [] {
        // Subsystems add their registration calls here as they land.
        return true;
    }();
    (void)once;
}

}  // namespace game
