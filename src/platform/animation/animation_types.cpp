// animation_types.cpp -- registers the animation facility's component and asset types with the
// scene files: animators with their controller and clip assets, and particle systems.
#include "platform/animation/animation.h"
#include "platform/animation/particles.h"
#include "platform/objects/reflect_json.h"

namespace br {

void RegisterAnimationTypes() {
    RegisterAsset<AnimationClip>("AnimationClip");
    RegisterAsset<AnimatorController>("AnimatorController");
    RegisterComponent<Animator>("Animator");
    RegisterComponent<ParticleSystem>("ParticleSystem");
}

}  // namespace br
