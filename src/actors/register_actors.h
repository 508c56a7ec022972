// register_actors.h -- makes the characters' and combat's component and asset types known to
// scene and template files.
#pragma once

// Registers every actor and combat type; safe to call more than once.
void RegisterActorAndCombatTypes();
