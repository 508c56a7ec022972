// pose_lod.cpp -- the main camera's answer to how often an animator is posed.
#include "platform/render/pose_lod.h"

#include "platform/render/camera.h"
#include "platform/render/render_internal.h"

namespace br {

void CameraPoseLod::BeginStep() {
    Camera* camera = Camera::Main(engine_);
    haveCamera_ = camera != nullptr;
    // The old eye_ and planes_ stay behind, but PoseInterval does not read them while haveCamera_
    // is false.
    if (!haveCamera_) return;
    eye_ = camera->transform().position();
    planes_ = camera->viewPlanes();
}

int CameraPoseLod::PoseInterval(const Animator& animator) {
    if (!haveCamera_) return 1;
    const Vector3 centre = animator.transform().position() + Vector3(0.0f, settings.centreHeight, 0.0f);
    // The view test comes before distance, so an animator out of view gets 0 however near it is.
    // In view with the default settings, 30 units gives 1, 45 gives 2 and 61 gives 4.
    if (!SphereVisible(planes_, centre, settings.radius)) return 0;
    const float distance = glm::length(centre - eye_);
    if (distance <= settings.everyFrameDistance) return 1;
    if (distance <= settings.halfRateDistance) return 2;
    return 4;
}

}  // namespace br
