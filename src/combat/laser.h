// laser.h -- the revolver's laser sight: each frame after the updates, a beam from the gun point
// along its forward axis, stopped by the first solid collider on a layer it does not ignore.
// Only the drawing reads the beam, so it is laid out only while the main camera may see it: never
// headless, and not while both its whole reach and where it lies now are out of view.
#pragma once

#include <cstdint>

#include "platform/objects/engine.h"

class Laser : public br::Component {
public:
    float size = 27.0f;                // full beam length
    br::Ref<br::GameObject> laser;     // the beam object, stretched along its local z
    br::Ref<br::GameObject> gunPoint;  // where the beam starts; its forward is the beam's direction
    std::uint32_t ignoreMask = 0;      // layers the beam passes through
    float dist = 0.0f;                 // this frame's beam length

    // Lays the beam out along this frame's line (cast whether or not anything could see it).
    void Create();
    void LateUpdate() override;

    template <class F>
    void Reflect(F& f) {
        f("size", size);
        f("laser", laser);
        f("gunPoint", gunPoint);
        f("ignoreMask", ignoreMask);
    }
};
