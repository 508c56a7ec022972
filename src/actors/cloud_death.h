// cloud_death.h -- the death cloud that trails the player: after a grace time in play it advances
// along the street (+X) and kills the zombie-type entities it touches; a revive puts it 20 units
// behind the player. TargetCloud is the in-game warning: an alert and an arrow pointing at the
// cloud while it is near.
#pragma once

#include "platform/objects/engine.h"

class CloudDeath : public br::Component {
public:
    static constexpr float kRespawnDistance = 20.0f;

    float startTimePause = 5.0f;  // grace time before the cloud moves
    float moveSpeed = 2.0f;       // units per second along +X
    float currentTimePause = 0.0f;

    void ReSpawn();

    void Start() override;
    void Update() override;
    void OnTriggerEnter(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        f("startTimePause", startTimePause);
        f("moveSpeed", moveSpeed);
    }
};

class TargetCloud : public br::Component {
public:
    br::Ref<br::GameObject> test;  // set on the object; nothing reads it
    br::Ref<br::GameObject> alertObject;
    br::Ref<br::GameObject> arrow;  // on the screen canvas; turned towards the cloud
    br::Ref<br::GameObject> target;  // the cloud
    br::Ref<br::GameObject> playerTransform;
    float distanceShow = 5.0f;  // gap along x at which the warning shows
    bool isShowArrow = false;

    void Init(br::GameObject* cloud, br::GameObject* player);
    void Test() {}

    void Start() override;
    void Update() override;

    template <class F>
    void Reflect(F& f) {
        f("test", test);
        f("alertObject", alertObject);
        f("arrow", arrow);
        f("target", target);
        f("playerTransform", playerTransform);
        f("distanceShow", distanceShow);
    }
};
