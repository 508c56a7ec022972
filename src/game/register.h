// register.h -- makes every component and asset type of the game known to scene files.
#pragma once

namespace game {

// Registers all of the game's types; safe to call more than once.
void RegisterGameTypes();

}  // namespace game
