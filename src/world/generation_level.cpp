// generation_level.cpp -- the descriptor's creation step.
#include "world/generation_level.h"

#include "world/finish_zone.h"
#include "world/street.h"

GenerationLevel* GenerationLevel::Instance = nullptr;

void GenerationLevel::Awake() {
    Instance = this;  // a later descriptor replaces an earlier one
    if (!finish) finish = engine().FindObjectOfType<FinishZone>();
}

void GenerationLevel::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}
