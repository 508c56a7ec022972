// traffic.cpp -- car pools, releases from alternating lanes, driving, the frontal hit test and the
// hub's stop and clear events.
#include "world/traffic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "actors/player_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "platform/base/log.h"
#include "platform/physics/physics.h"
#include "world/car_container.h"

// ---- Car ----------------------------------------------------------------------------------------

void Car::Init(float speed, std::function<void(Car*)> isOutAction) {
    carIsOutAction = std::move(isOutAction);
    Init(speed);
}

void Car::Init(float speed) {
    currentSpeed = speed;
    IsMove = true;
    if (br::Collider* c = carCollider.Get()) c->SetEnabled(true);
    distanceEnd = transform().localPosition().z + maxDistance;
}

void Car::Awake() { engine().GetService<CarRegistry>().Add(*this); }

void Car::FixedUpdate() {
    if (IsMove) Move();
}

void Car::Move() {
    // A fixed distance per physics step: the crossings are tuned in steps, not seconds.
    br::Transform& t = transform();
    const br::Vector3 to = t.position() + t.forward() * currentSpeed;
    if (const br::Transform* parent = t.parent()) {
        // What SetPosition works out, with the parent's inverse kept while the parent is unchanged.
        if (parent != inverseParent_ || parent->lastChange() != inverseStamp_) {
            parentInverse_ = parent->worldToLocalMatrix();
            inverseParent_ = parent;
            inverseStamp_ = parent->lastChange();
        }
        t.SetLocalPosition(br::Vector3(parentInverse_ * br::Vector4(to, 1.0f)));
    } else {
        t.SetPosition(to);
    }
    if (t.localPosition().z > distanceEnd && carIsOutAction) carIsOutAction(this);
}

bool Car::IsCollisionPointForward(const br::Vector3& point) const {
    const br::Collider* c = carCollider.Get();
    if (!c) return false;
    const br::Bounds b = c->bounds();
    const br::Vector3 size = b.size();
    const br::Vector3 forward = transform().forward();
    const br::Vector3 f(forward.x, 0.0f, forward.z);
    // The frontal cone reaches from the heading to the box corner on the side the car heads to:
    // the corner's signs follow the heading's, so a car heading -X or -Z gets the same narrow
    // cone as one heading +X or +Z instead of a cone that takes in its sides.
    const float sx = f.x < 0.0f ? -1.0f : 1.0f;
    const float sz = f.z < 0.0f ? -1.0f : 1.0f;
    const br::Vector3 corner(sx * size.x * 0.5f, 0.0f, sz * size.z * 0.5f);
    const float limit = br::Angle(corner, f);
    return br::Angle(f, point - b.center) < limit;
}

void Car::OnCollisionEnter(const br::Collision& collision) {
    br::GameObject* other = collision.rigidbody ? &collision.rigidbody->gameObject() : collision.gameObject;
    if (!other) return;
    PlayerController* p = other->GetComponent<PlayerController>();
    if (!p) return;
    player = p;
    if (collision.contactCount < 1) return;
    const br::Vector3 point = collision.GetContact(0).point;
    if (!IsCollisionPointForward(point)) return;
    // After the win, or while a death is already under way, a car kills nobody: it would put the
    // fail panel over the win screen or start a second death.
    if (!p->CanDie()) return;

    if (br::GameObject* bang = p->carBangEffect.Get()) {
        br::Transform* parent = p->transform().parent();
        bang->transform().SetParent(parent ? parent->parent() : nullptr, true);
        bang->transform().SetPosition(point + br::Vector3(0.0f, 1.0f, 0.0f));
        bang->SetActive(true);
    }
    if (GameController* gc = GameController::Instance) gc->FailType = FailTypeEnum::DeathFromCar;
    KillPlayer();
    if (br::Collider* c = carCollider.Get()) c->SetEnabled(false);
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->onRemoveCarInPoolAction = Bind(this, &Car::CarToPool);
}

void Car::KillPlayer() {
    ObserverPattern* hub = ObserverPattern::Instance;
    if (!hub) return;
    hub->OnStopAllCarAction.Invoke();
    hub->OnDeathForceAction.Invoke(br::Vector3(0.0f));
}

void Car::CarToPool() {
    if (carIsOutAction) carIsOutAction(this);
}

// ---- CarRegistry --------------------------------------------------------------------------------

CarRegistry::CarRegistry(br::Engine& /*engine*/) {}

namespace {

// How far the collider's shape reaches from its object's origin, before the object's scale: the
// shape lies within this distance times the largest scale factor of the origin, however the
// object turns. Negative for a shape without such a bound at hand (a mesh).
float LocalReach(const br::Collider& c) {
    switch (c.shapeKind()) {
        case br::ShapeKind::Box: {
            const auto& box = static_cast<const br::BoxCollider&>(c);
            return glm::length(box.center()) + glm::length(box.size()) * 0.5f;
        }
        case br::ShapeKind::Sphere: {
            const auto& sphere = static_cast<const br::SphereCollider&>(c);
            return glm::length(sphere.center()) + std::abs(sphere.radius());
        }
        case br::ShapeKind::Capsule: {
            const auto& cap = static_cast<const br::CapsuleCollider&>(c);
            return glm::length(cap.center()) + std::max(std::abs(cap.height()) * 0.5f, std::abs(cap.radius()));
        }
        case br::ShapeKind::Mesh:
            break;
    }
    return -1.0f;
}

bool Touch(const br::Vector3& lo, const br::Vector3& hi, const br::Bounds& b) {
    const br::Vector3 bl = b.min();
    const br::Vector3 bh = b.max();
    return bl.x <= hi.x && bh.x >= lo.x && bl.y <= hi.y && bh.y >= lo.y && bl.z <= hi.z && bh.z >= lo.z;
}

}  // namespace

void CarRegistry::Add(Car& car) {
    // Cars of levels left behind are gone by now: the list keeps only the live ones.
    std::erase_if(cars_, [](const Entry& e) { return !e.car; });
    if (std::any_of(cars_.begin(), cars_.end(), [&car](const Entry& e) { return e.car == &car; })) return;
    Entry& entry = cars_.emplace_back();
    entry.car = &car;
    ListColliders(entry);
}

void CarRegistry::ListColliders(Entry& entry) {
    entry.colliders.clear();
    const auto& components = entry.car->gameObject().components();
    for (const auto& component : components) {
        if (auto* collider = dynamic_cast<br::Collider*>(component.get())) entry.colliders.emplace_back(collider);
    }
    entry.componentCount = components.size();
    entry.lastComponent = components.empty() ? nullptr : components.back().get();
}

bool CarRegistry::AnyCarMeets(const br::Bounds& box) const {
    const br::Vector3 lo = box.min();
    const br::Vector3 hi = box.max();
    for (Entry& entry : cars_) {
        const Car* car = entry.car.Get();
        // An inactive object's colliders are out of the physics world.
        if (!car || !car->gameObject().activeInHierarchy()) continue;
        const auto& components = car->gameObject().components();
        bool listed = components.size() == entry.componentCount &&
                      entry.lastComponent.Get() == (components.empty() ? nullptr : components.back().get());
        for (const br::Ref<br::Collider>& c : entry.colliders) listed = listed && c;
        if (!listed) ListColliders(entry);
        if (entry.colliders.empty()) continue;

        // First a ball about the object's origin that holds every shape, then the shapes' boxes.
        const br::Transform& t = car->transform();
        const br::Vector3 scale = glm::abs(t.lossyScale());
        const float grow = std::max(scale.x, std::max(scale.y, scale.z));
        const br::Vector3 origin = t.position();
        const br::Vector3 nearest = glm::clamp(origin, lo, hi);
        const float gap2 = glm::dot(nearest - origin, nearest - origin);
        for (const br::Ref<br::Collider>& ref : entry.colliders) {
            const br::Collider& collider = *ref.Get();
            const float reach = LocalReach(collider) * grow;
            if (reach >= 0.0f && gap2 > reach * reach) continue;
            if (Touch(lo, hi, collider.bounds())) return true;
        }
    }
    return false;
}

// ---- CarSpawner ---------------------------------------------------------------------------------

void CarSpawner::Start() {
    if (br::BoxCollider* box = GetComponent<br::BoxCollider>()) box->SetEnabled(false);
    const int location = br::Layers::NameToLayer("Location");
    if (location >= 0) {
        gameObject().SetLayer(location);
    } else {
        br::log::Warning("CarSpawner \"" + name() + "\": the project has no layer named \"Location\"");
    }

    if (GameController* gc = GameController::Instance) {
        if (CarContainer* container = gc->GetCarContainer; container && !container->carList.empty()) {
            carTemplates = container->carList;
        }
    }
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnStopAllCarAction += Bind(this, &CarSpawner::StopCars);
        hub->OnClearPoolCarsAction += Bind(this, &CarSpawner::ClearPoolCars);
    } else {
        br::log::Warning("CarSpawner \"" + name() + "\": the level has no ObserverPattern; cars are never stopped");
    }
    Init();
}

void CarSpawner::Init() {
    // Templates that cannot drive are named and left out; the rest of the crossing still works.
    std::erase_if(carTemplates, [this](const br::Ref<br::GameObject>& t) {
        if (!t) {
            br::log::Error("CarSpawner \"" + name() + "\": a car template is not set; skipped");
            return true;
        }
        if (!t->GetComponent<Car>()) {
            br::log::Error("CarSpawner \"" + name() + "\": car template \"" + t->name() + "\" has no Car; skipped");
            return true;
        }
        return false;
    });
    if (carTemplates.empty()) return;
    if (!leftSpawnPoint || !rightSpawnPoint) {
        br::log::Error("CarSpawner \"" + name() + "\": a spawn point is not set; the crossing has no traffic");
        return;
    }
    carList_.reserve(static_cast<std::size_t>(std::max(poolCount, 0)));
    carPoolList.reserve(static_cast<std::size_t>(std::max(poolCount, 0)));
    for (int i = 0; i < poolCount; ++i) CarSpawn();
    // A car goes under the spawn point of its lane when released: both points have room for the
    // whole pool now, so a release never grows their child lists.
    for (br::GameObject* point : {leftSpawnPoint.Get(), rightSpawnPoint.Get()}) {
        br::Transform& pt = point->transform();
        pt.ReserveChildren(static_cast<std::size_t>(pt.childCount() + std::max(poolCount, 0)));
    }
    StartRelease();
}

std::function<void(Car*)> CarSpawner::IsOutCallback() {
    br::Ref<CarSpawner> self(this);
    return [self](Car* car) {
        if (CarSpawner* s = self.Get()) s->CarIsOut(car);
    };
}

void CarSpawner::CarSpawn() {
    br::Random& random = engine().random();
    const auto pick = static_cast<std::size_t>(random.Range(0, static_cast<int>(carTemplates.size())));
    br::GameObject* copy = engine().Instantiate(*carTemplates[pick], &leftSpawnPoint->transform());
    copy->transform().SetLocalPosition(br::Vector3(0.0f));
    copy->transform().SetLocalRotation(br::IdentityRotation());
    Car* car = copy->GetComponent<Car>();
    car->Init(speedCar, IsOutCallback());
    copy->SetActive(false);
    carList_.emplace_back(car);
    carPoolList.emplace_back(car);
}

void CarSpawner::StartRelease() {
    // The routine may end inside StartRoutine (nothing waiting); the flag, set first and cleared
    // by the routine itself, says whether it is still running afterwards.
    releasing_ = true;
    const br::RoutineHandle h = StartRoutine(cr_Spawn());
    spawnRoutine_ = releasing_ ? h : br::RoutineHandle{};
}

br::Routine CarSpawner::cr_Spawn() {
    int previousLane = -1;
    br::Random& random = engine().random();
    while (!carList_.empty()) {
        // After the first car of a run the lanes strictly alternate.
        int lane = random.Range(0, 2);
        if (lane == previousLane) lane = 1 - lane;
        previousLane = lane;

        co_await br::WaitSeconds(random.Range(minDelay, maxDelay));

        std::erase_if(carList_, [](const br::Ref<Car>& c) { return !c; });
        if (carList_.empty()) break;
        const auto pick = static_cast<std::size_t>(random.Range(0, static_cast<int>(carList_.size())));
        Car* car = carList_[pick].Get();
        br::GameObject* point = lane == 0 ? leftSpawnPoint.Get() : rightSpawnPoint.Get();
        if (point) car->transform().SetParent(&point->transform(), false);
        car->transform().SetLocalPosition(br::Vector3(0.0f));
        car->transform().SetLocalRotation(br::IdentityRotation());
        car->gameObject().SetActive(true);
        // Every car of the pool got this spawner's callback when it was made (CarSpawn).
        car->Init(speedCar);
        carList_.erase(carList_.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    spawnRoutine_ = {};
    releasing_ = false;
}

void CarSpawner::CarIsOut(Car* car) {
    if (!car) return;
    // A car waits once: a revive sends every car back and then the hitting car once more, and a
    // car listed twice would be released twice.
    const bool waiting = std::any_of(carList_.begin(), carList_.end(), [car](const br::Ref<Car>& c) { return c == car; });
    if (!waiting) carList_.emplace_back(car);
    car->gameObject().SetActive(false);
    if (!releasing_) StartRelease();
}

void CarSpawner::StopCars() {
    for (const br::Ref<Car>& c : carPoolList) {
        if (Car* car = c.Get()) car->IsMove = false;
    }
}

void CarSpawner::ClearPoolCars() {
    for (std::size_t i = 0; i < carPoolList.size(); ++i) {
        if (Car* car = carPoolList[i].Get()) CarIsOut(car);
    }
}

// ---- Wheel --------------------------------------------------------------------------------------

void Wheel::Update() {
    // A turn about the wheel's own X axis, as Transform::Rotate makes it.
    const float degrees = speed * engine().time().deltaTime;
    // Compared as bits: +0 and -0 make turns that differ in their signs of zero.
    if (std::memcmp(&degrees, &lastDegrees_, sizeof degrees) != 0) {
        lastTurn_ = br::EulerDegrees(degrees, 0.0f, 0.0f);
        lastDegrees_ = degrees;
    }
    br::Transform& t = transform();
    t.SetLocalRotation(t.localRotation() * lastTurn_);
}
