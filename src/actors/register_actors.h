// register_actors.h -- makes the characters' component types known to scene and template files.
#pragma once

// Registers every character type; safe to call more than once.
void RegisterActorTypes();
