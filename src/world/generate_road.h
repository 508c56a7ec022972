// generate_road.h -- an authoring component that lays two strips of road pieces along the street.
// Its one command, CreateRoads, runs in the authoring tool only.
#pragma once

#include <cstdint>

#include "platform/objects/engine.h"

class GenerateRoad : public br::Component {
public:
    br::Ref<br::GameObject> leftRoad;   // the last piece of the left strip; each copy replaces it
    br::Ref<br::GameObject> rightRoad;  // the same for the right strip
    std::int32_t createCount = 0;       // pieces one run adds to each strip
    float stepPositionZ = -5.0f;        // distance between pieces along the world left axis (-1, 0, 0)

    // Adds createCount pieces named "Road" to each strip, each one -stepPositionZ along +X from the
    // last. Throws std::runtime_error, changing nothing, when a strip's last piece is not set.
    void CreateRoads();

    template <class F>
    void Reflect(F& f) {
        f("leftRoad", leftRoad);
        f("rightRoad", rightRoad);
        f("createCount", createCount);
        f("stepPositionZ", stepPositionZ);
    }
};
