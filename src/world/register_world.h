// register_world.h -- names the world's component types for the scene files and connects the
// player to the world's finish point and camera.
#pragma once

// Registers every world type and installs the player's hooks; safe to call more than once.
void RegisterWorldTypes();
