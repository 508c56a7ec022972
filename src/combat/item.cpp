// item.cpp -- pick-up, the item's look, and the item timer bar.
#include "combat/item.h"

#include <algorithm>

#include "actors/player_controller.h"
#include "core/observer_pattern.h"
#include "platform/assets/mesh.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

// A spin component that is already set wins over the search.
void Item::Awake() {
    if (rotate) return;
    // The spin component belongs to the world; it is known here only by its registered name.
    const br::TypeInfo* spin = br::FindType("RotateObject");
    if (!spin || !spin->isInstance) return;
    for (const auto& c : gameObject().components()) {
        if (spin->isInstance(*c)) {
            // Only a reference is kept; the object's component list still owns the component. The
            // first match is taken.
            rotate = c.get();
            return;
        }
    }
}

void Item::SetItemSkin() {
    br::MeshRenderer* renderer = itemMesh.Get();
    br::MeshCollider* shape = collider.Get();
    const ItemConfig* config = item.Get();
    // All three are needed before anything changes, so a partly set up item keeps its look.
    if (!renderer || !shape || !config) return;
    renderer->mesh = config->itemMesh;
    const br::Mesh* mesh = engine().GetService<br::MeshLibrary>().Get(config->itemMesh);
    // By now the renderer already has the new mesh name; only the collider keeps its former shape.
    if (!mesh) return;  // the library has logged why
    std::vector<int> triangles(mesh->indices.begin(), mesh->indices.end());
    shape->SetMesh(mesh->positions, std::move(triangles));
}

void Item::OnTriggerEnter(br::Collider& other) {
    auto* touching = other.gameObject().GetComponent<PlayerController>();
    // Stored before the checks, so a dead player is remembered too, and a touch by anything else
    // empties the reference.
    player = touching;
    if (!touching || touching->isDeath) return;
    touching->SetItem(this);
    if (br::Component* spin = rotate.Get()) spin->SetEnabled(false);
    // The bar hears of the pick-up only through this event, which leads to its ItemActive.
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnItemActivateAction.Invoke();
}

// ---- ItemProgressBar --------------------------------------------------------------------------

void ItemProgressBar::Start() {
    // Without a hub at this moment the bar subscribes to nothing, and later item events do not
    // reach it.
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnItemActivateAction += Bind(this, &ItemProgressBar::ItemActive);
        hub->OnItemDeactivateAction += Bind(this, &ItemProgressBar::ItemDeactive);
        hub->OnItemShowAction += Bind(this, &ItemProgressBar::ItemShow);
        hub->OnItemHideAction += Bind(this, &ItemProgressBar::ItemHide);
    }
    SetBarShown(false);
}

// The frame is switched when there is one, otherwise the fill image's own object. With neither,
// showing and hiding do nothing.
br::GameObject* ItemProgressBar::Bar() const {
    if (br::GameObject* back = progressBackBar.Get()) return back;
    if (br::Image* image = progressBar.Get()) return &image->gameObject();
    return nullptr;
}

void ItemProgressBar::SetBarShown(bool shown) {
    if (br::GameObject* bar = Bar()) bar->SetActive(shown);
}

void ItemProgressBar::SetFill(float fill) {
    // The clamp catches the timer's last step: 5.02 s of 5 would give a fill of -0.004.
    if (br::Image* image = progressBar.Get()) image->fillAmount = std::clamp(fill, 0.0f, 1.0f);
}

bool ItemProgressBar::TimerRunning() const {
    return itemTimerRoutine.Valid() && engine().scheduler().IsRunning(itemTimerRoutine);
}

void ItemProgressBar::ItemActive() {
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnPlayerCanTurnAction.Invoke(true);
    SetFill(0.0f);
    SetBarShown(true);
    if (TimerRunning()) {
        // Resetting the shared counter keeps a single routine going. Picked up again 3 s into a 5
        // s count, the item lasts 5 s more, 8 s in all.
        currentItemTime = 0.0f;  // the running count starts over
    } else {
        itemTimerRoutine = StartRoutine(StartItemTimer());
    }
}

void ItemProgressBar::ItemShow() { ItemActive(); }

void ItemProgressBar::ItemDeactive() {
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnPlayerCanTurnAction.Invoke(false);
    // Stop first, then clear: without its handle the timer could not be stopped and would later
    // lower the can-turn flag by itself.
    if (itemTimerRoutine.Valid()) StopRoutine(itemTimerRoutine);
    itemTimerRoutine = {};
    SetBarShown(false);
}

void ItemProgressBar::ItemHide() { ItemDeactive(); }

br::Routine ItemProgressBar::StartItemTimer() {
    currentItemTime = 0.0f;
    while (currentItemTime < itemMaxTime) {
        // Time is added before the fill is set, so the first pass already shows one frame gone. At
        // 1.25 s of 5 the fill is 0.75.
        currentItemTime += engine().time().deltaTime;
        SetFill(itemMaxTime > 0.0f ? (itemMaxTime - currentItemTime) / itemMaxTime : 0.0f);
        co_await br::NextFrame();
    }
    // The routine is ending by itself, so the handle is dropped and a later ItemDeactive has
    // nothing to stop. The bar and flag are then reset here as ItemDeactive would do.
    itemTimerRoutine = {};
    SetBarShown(false);
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnPlayerCanTurnAction.Invoke(false);
}
