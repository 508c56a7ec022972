// generate_road.cpp -- the road strips' authoring command.
#include "world/generate_road.h"

#include <stdexcept>

namespace {

// Copies `last` under its parent, one step further along +X, and returns the copy.
br::GameObject* NextPiece(br::GameObject& last, float stepPositionZ) {
    br::Engine& engine = last.engine();
    br::GameObject* copy = engine.Instantiate(last, last.transform().parent());
    if (!copy) throw std::runtime_error("road piece \"" + last.name() + "\" could not be copied");
    copy->transform().SetPositionAndRotation(
        last.transform().position() + br::Vector3(-1.0f, 0.0f, 0.0f) * stepPositionZ, last.transform().rotation());
    copy->SetName("Road");
    return copy;
}

}  // namespace

void GenerateRoad::CreateRoads() {
    if (!leftRoad) throw std::runtime_error("GenerateRoad on \"" + name() + "\": leftRoad is not set");
    if (!rightRoad) throw std::runtime_error("GenerateRoad on \"" + name() + "\": rightRoad is not set");
    for (std::int32_t i = 0; i < createCount; ++i) {
        leftRoad = NextPiece(*leftRoad, stepPositionZ);
        rightRoad = NextPiece(*rightRoad, stepPositionZ);
    }
}
