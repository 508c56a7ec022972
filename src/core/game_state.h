// game_state.h -- the two enumerations of the game flow: the state of the run that
// every actor consults, and the cause of the last failure that the fail panel turns into text.
#pragma once

#include <cstdint>

enum class GameStateEnum : std::int32_t {
    Pause = 0,   // before the tap to start, and after the player died
    Play = 1,    // the player, the zombies and the death cloud move
    Finish = 2,  // the player has reached the finish zone; final for the scene
};

enum class FailTypeEnum : std::int32_t {
    DeathFromZombie = 0,  // a bullet, an explosion or the death cloud; also the value before any failure
    DeathFromCar = 1,     // a car hitting the player from the front
    SavedNotAll = 2,      // set by no operation; the fail panel keeps a text for it
};
