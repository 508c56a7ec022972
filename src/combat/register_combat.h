// register_combat.h -- makes the weapons', bullets', bombs' and pick-ups' types known to scene and
// template files.
#pragma once

// Registers every combat type; safe to call more than once.
void RegisterCombatTypes();
