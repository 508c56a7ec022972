// traffic.h -- cars crossing the street. Each CarSpawner pools a few cars once, at its first
// enable, and releases them one at a time after random pauses from alternating lanes; a car drives
// a fixed distance per physics step and goes back to waiting. A car that strikes the runner from
// the front shows the crash effect, records the car crash as the fail cause, stops all traffic and
// hands the player its death push; a revive sends every car back and the releases start again.
// Nothing is created or destroyed after the pools are built.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/base/math.h"
#include "platform/objects/routine.h"

namespace br {
class Collider;
struct Bounds;
}
class PlayerController;

class Car : public br::Component {
public:
    br::Ref<br::Collider> carCollider;  // its bounds give the front test
    br::Ref<PlayerController> player;   // the player of the last collision
    float currentSpeed = 0.2f;          // distance per physics step
    bool IsMove = true;
    float maxDistance = 42.0f;  // driven before the car is out
    float distanceEnd = 0.0f;   // local forward coordinate beyond which the car is out
    std::function<void(Car*)> carIsOutAction;

    // Called by the spawner whenever it creates or releases the car.
    void Init(float speed, std::function<void(Car*)> isOutAction);
    // The same with the callback it has (a pooled car sent again).
    void Init(float speed);
    // A contact point (world space) lies in front of the car.
    bool IsCollisionPointForward(const br::Vector3& point) const;
    void KillPlayer();
    void CarToPool();

    void Awake() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const br::Collision& collision) override;

    template <class F>
    void Reflect(F& f) {
        f("carCollider", carCollider);
        f("currentSpeed", currentSpeed);
        f("IsMove", IsMove);
    }

private:
    void Move();

    // The inverse of the parent's matrix as of the parent's lastChange() `inverseStamp_`: a car
    // drives under a spawn point that stands still, and the inverse is the same every step.
    const br::Transform* inverseParent_ = nullptr;
    std::uint64_t inverseStamp_ = 0;
    br::Matrix4 parentInverse_{1.0f};
};

// Every car of an engine that has ever been awake (pooled, placed in a level or added by code), so
// that the question "is any car near here?" costs the number of cars, not a scan of the scene.
class CarRegistry final : public br::EngineService {
public:
    explicit CarRegistry(br::Engine& engine);
    void Add(Car& car);
    // Whether a collider on an active car's object (enabled or not, solid or trigger) has a
    // world box that touches `box`: false means no ray or shape within `box` can meet a car.
    bool AnyCarMeets(const br::Bounds& box) const;

private:
    struct Entry {
        br::Ref<Car> car;
        // The colliders of the car's object, listed again whenever its components change: the
        // list was made when the object had `componentCount` components, the last `lastComponent`.
        std::vector<br::Ref<br::Collider>> colliders;
        std::size_t componentCount = 0;
        br::Ref<br::Component> lastComponent;
    };
    static void ListColliders(Entry& entry);
    mutable std::vector<Entry> cars_;
};

class CarSpawner : public br::Component {
public:
    br::Ref<br::GameObject> rightSpawnPoint;  // lane 1
    br::Ref<br::GameObject> leftSpawnPoint;   // lane 0; new cars wait under it
    std::vector<br::Ref<br::GameObject>> carTemplates;  // replaced by the container's list when it has cars
    float minDelay = 0.5f;
    float maxDelay = 1.0f;
    std::int32_t poolCount = 4;
    float speedCar = 0.08f;
    std::vector<br::Ref<Car>> carPoolList;  // every car this spawner made

    void CarIsOut(Car* car);
    void StopCars();
    void ClearPoolCars();

    // The cars not on the road, in the order they came back.
    const std::vector<br::Ref<Car>>& waitingCars() const { return carList_; }
    bool isReleasing() const { return releasing_; }

    void Start() override;

    template <class F>
    void Reflect(F& f) {
        f("rightSpawnPoint", rightSpawnPoint);
        f("leftSpawnPoint", leftSpawnPoint);
        f("carTemplates", carTemplates);
        f("minDelay", minDelay);
        f("maxDelay", maxDelay);
        f("poolCount", poolCount);
    }

private:
    void Init();
    void CarSpawn();
    void StartRelease();
    br::Routine cr_Spawn();
    std::function<void(Car*)> IsOutCallback();

    std::vector<br::Ref<Car>> carList_;  // waiting cars
    br::RoutineHandle spawnRoutine_;
    bool releasing_ = false;  // the release routine is running (set before its first step)
};

// Spins a car wheel about its own X axis.
class Wheel : public br::Component {
public:
    float speed = 350.0f;  // degrees per second

    void Update() override;

    template <class F>
    void Reflect(F& f) {
        f("speed", speed);
    }

private:
    // The turn of the last frame, kept for the next frame of the same length and speed (most of
    // them); none before the first frame.
    float lastDegrees_ = std::numeric_limits<float>::quiet_NaN();
    br::Quaternion lastTurn_ = br::IdentityRotation();
};
