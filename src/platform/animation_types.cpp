// animation_types.cpp -- registers the animation facility's component and asset types with the
// scene files: animators with their controller and clip assets, and particle systems.
#include "platform/animation.h"
#include "platform/particles.h"
#include "platform/platform_types.h"
#include "platform/reflect_json.h"

namespace br {

void RegisterAnimationTypes() {
    RegisterAsset<AnimationClip>("AnimationClip");
    RegisterAsset<AnimatorController>("AnimatorController");
    RegisterComponent<Animator>("Animator");
    RegisterComponent<ParticleSystem>("ParticleSystem");
}

}  // namespace br
