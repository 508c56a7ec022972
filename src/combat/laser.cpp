// laser.cpp -- laying out the laser beam.
#include "combat/laser.h"

#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/render.h"

namespace {

// Room around the beam's line for its thickness.
constexpr float kBeamMargin = 1.0f;

struct Line {
    br::Vector3 start, end;
};

// The whole reach of the beam from the gun point as it is now.
Line Reach(const br::Transform& gun, float size) {
    const br::Vector3 start = gun.position();
    return {start, start + gun.localPosition() + gun.forward() * size};
}

}  // namespace

void Laser::LateUpdate() {
    br::GameObject* beam = laser.Get();
    br::GameObject* point = gunPoint.Get();
    if (!beam || !point) return;
    // Headless no view sees anything (Camera::InMainView), so the cast always waits.
    if (engine().isHeadless()) return;
    // The beam moves with the gun between layouts, so a beam not laid out this frame lies on the
    // gun's line as it is now: while neither that whole line nor the beam as it lies can show,
    // the cast waits.
    const Line reach = Reach(point->transform(), size);
    bool seen = br::Camera::InMainView(engine(), (reach.start + reach.end) * 0.5f,
                                       glm::distance(reach.start, reach.end) * 0.5f + kBeamMargin);
    if (!seen && beam->activeSelf()) {
        if (const auto* drawn = beam->GetComponent<br::Renderer>()) {
            seen = br::Camera::InMainView(engine(), drawn->worldBoundsCenter(), drawn->worldBoundsRadius());
        }
    }
    if (seen) Create();
}

void Laser::Create() {
    br::GameObject* beam = laser.Get();
    br::GameObject* point = gunPoint.Get();
    if (!beam || !point) return;
    const auto [start, end] = Reach(point->transform(), size);
    dist = size;
    br::Vector3 middle = (start + end) * 0.5f;
    br::RaycastHit hit;
    if (br::Physics::Linecast(start, end, ~ignoreMask, hit) && hit.collider && !hit.collider->isTrigger()) {
        dist = glm::distance(start, hit.point);
        middle = (start + hit.point) * 0.5f;
    }
    br::Transform& t = beam->transform();
    t.SetLocalScale(br::Vector3(1.0f, 1.0f, dist * 0.5f));
    t.SetPosition(middle);
    t.SetLocalPosition(br::Vector3(0.0f, 0.0f, t.localPosition().z));
    if (!beam->activeSelf()) beam->SetActive(true);
}
