// item.h -- pick-up items: a spinning item the player takes into its hand, its look asset, and
// the in-game bar that runs while the item is active and holds the player's can-turn flag up.
// Item and bar meet only through the event hub.
#pragma once

#include <string>

#include "actors/entity_base.h"
#include "platform/objects/engine.h"
#include "platform/objects/routine.h"

namespace br {
class Image;
class MeshCollider;
class MeshRenderer;
}  // namespace br
class PlayerController;

// An item's look.
class ItemConfig : public br::Asset {
public:
    std::string itemMesh;  // a mesh-library name

    template <class F>
    void Reflect(F& f) {
        f("itemMesh", itemMesh);
    }
};

class Item : public CarriedItem {
public:
    br::Ref<br::MeshRenderer> itemMesh;
    br::Ref<br::MeshCollider> collider;
    br::AssetRef<ItemConfig> item;
    // The spin of the waiting item (the world's rotating-object component); found on the same
    // object at creation when not set, and switched off on pick-up.
    br::Ref<br::Component> rotate;
    br::Ref<br::GameObject> partricles;  // hidden by the player on pick-up
    br::Ref<PlayerController> player;    // the player that touched it last

    // Copies the configured mesh into the renderer and the collider (scene set-up).
    void SetItemSkin();
    br::GameObject* PickupEffect() const override { return partricles.Get(); }

    void Awake() override;
    void OnTriggerEnter(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        f("itemMesh", itemMesh);
        f("collider", collider);
        f("item", item);
        f("rotate", rotate);
        f("partricles", partricles);
    }
};

class ItemProgressBar : public br::Component {
public:
    br::Ref<br::GameObject> progressBackBar;  // the frame; optional
    br::Ref<br::Image> progressBar;           // fill 1 = full, 0 = empty
    float itemMaxTime = 5.0f;
    float currentItemTime = 0.0f;
    br::RoutineHandle itemTimerRoutine;

    void ItemActive();
    void ItemShow();
    void ItemDeactive();
    void ItemHide();
    br::Routine StartItemTimer();

    void Start() override;

    template <class F>
    void Reflect(F& f) {
        f("progressBackBar", progressBackBar);
        f("progressBar", progressBar);
        f("itemMaxTime", itemMaxTime);
    }

private:
    br::GameObject* Bar() const;
    void SetBarShown(bool shown);
    void SetFill(float fill);
    bool TimerRunning() const;
};
