// pose_lod.h -- the animation level of detail the renderer installs: animators are posed as often
// as the main camera sees them. Characters near the camera pose every frame, farther ones every
// 2nd or 4th, those outside the view not at all until they come into it. Only poses that nothing
// but the drawing reads are thinned (see AnimationLevelOfDetail); time and events are untouched.
#pragma once

#include <array>

#include "platform/animation/animation.h"
#include "platform/base/math.h"

namespace br {

class Engine;

struct PoseLodSettings {
    float everyFrameDistance = 30.0f;  // up to here from the camera: every frame
    float halfRateDistance = 60.0f;    // up to here: every 2nd frame; beyond: every 4th
    // The sphere around an animator's object that must be in view (a standing character).
    float radius = 1.5f;
    float centreHeight = 1.0f;  // above the object's position, along world up
};

class CameraPoseLod final : public AnimationLevelOfDetail {
public:
    explicit CameraPoseLod(Engine& engine) : engine_(engine) {}

    PoseLodSettings settings;

    // Reads the main camera's view for this step; without a main camera every animator poses.
    void BeginStep() override;
    int PoseInterval(const Animator& animator) override;

private:
    Engine& engine_;
    bool haveCamera_ = false;
    Vector3 eye_{0.0f};
    std::array<Vector4, 6> planes_{};
};

}  // namespace br
