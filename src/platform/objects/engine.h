// engine.h -- the engine: owns scenes, clocks, scheduling, input, random, settings and content,
// and runs one frame in the fixed order below. Game code includes this header.
//
// Frame order (Engine::Frame), headless or windowed:
//   1. input is polled; a pending scene load takes effect
//   2. first-enable steps (Start) of components that have not had theirs
//   3. fixed steps owed by the scaled clock: FixedUpdate, one physics step, trigger and collision
//      callbacks (the physics system)
//   4. navigation agents move (the navigation system), then Update, in creation order
//   5. due delayed calls, then due routines
//   6. animators advance and fire their events (the animation system)
//   7. LateUpdate
//   8. UI layout and, windowed, rendering (their systems)
//   9. objects destroyed during the frame are removed
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objects/component.h"
#include "platform/objects/game_object.h"
#include "platform/objects/input.h"
#include "platform/objects/layers.h"
#include "platform/base/log.h"
#include "platform/base/math.h"
#include "platform/base/random.h"
#include "platform/objects/reflect.h"
#include "platform/base/report.h"
#include "platform/objects/resources.h"
#include "platform/objects/scene.h"
#include "platform/objects/scheduler.h"
#include "platform/base/settings_store.h"
#include "platform/base/time.h"

namespace br {

// A facility that takes part in the frame (physics, animation, UI, rendering, audio).
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    virtual void FixedStep(float /*dt*/) {}  // step 3, after FixedUpdate
    virtual void FrameUpdate(float /*dt*/) {}  // step 4, before Update (navigation agents move)
    virtual void Animate(float /*dt*/) {}    // step 6
    virtual void Layout() {}                 // step 8
    virtual void Render() {}                 // step 8, after Layout
    // Before the objects of a replaced scene are destroyed.
    virtual void BeforeSceneUnload(Scene& /*scene*/) {}
    // After a scene's objects exist, before their creation steps.
    virtual void AfterSceneLoad(Scene& /*scene*/) {}
    // Instead of the whole frame while the game is suspended (a full-screen advertisement).
    virtual void Suspended(float /*unscaledDt*/) {}
};

// A facility with one instance per engine (physics world, navigation, animation, UI, audio),
// made on first use through Engine::GetService<T>() and kept until the engine goes. Services are
// destroyed after every scene object, in the reverse order of their making.
class EngineService {
public:
    virtual ~EngineService() = default;
};

struct EngineOptions {
    std::filesystem::path contentDir;  // empty: the build's content folder
    std::filesystem::path dataDir;     // empty: the user's data folder
    std::uint64_t seed = 1;
    bool headless = true;
    bool development = false;
    // Authoring tools: objects and components are built, copied, edited and destroyed without
    // any lifecycle call (no Awake, OnEnable, Start, OnDisable or OnDestroy), so that loading and
    // saving a scene runs no game code and changes nothing by itself. Frames are not run.
    bool authoring = false;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this run (one at a time); statics such as singletons reach it this way.
    static Engine* Current();

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Input& input() { return input_; }
    Screen& screen() { return screen_; }
    Random& random() { return random_; }
    SettingsStore& settings() { return *settings_; }
    Resources& resources() { return *resources_; }
    SceneManager& scenes() { return scenes_; }
    Scheduler& scheduler() { return scheduler_; }
    RunReport& report() { return report_; }
    const EngineOptions& options() const { return options_; }
    bool isDevelopmentBuild() const { return options_.development; }
    bool isHeadless() const { return options_.headless; }

    // Runs one frame of `unscaledSeconds` of real time.
    void Frame(float unscaledSeconds);

    // While suspended, as a phone suspends an application under a full-screen advertisement, a
    // frame polls input, advances real time and runs the systems' Suspended hook and drawing only:
    // no game time passes and no component is called.
    void SetSuspended(bool suspended) { suspended_ = suspended; }
    bool isSuspended() const { return suspended_; }

    // A new empty object at the top level of the active scene (or under `parent`).
    GameObject* CreateObject(std::string name, Transform* parent = nullptr);
    // Copies an object (a template or a scene object) with its whole subtree. The copy is named
    // with "(Clone)" appended, references inside the subtree point into the copy, references
    // outside it are kept. Its components get their creation step at once.
    GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr, bool worldPositionStays = false);
    GameObject* Instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                            Transform* parent = nullptr);

    // Removal at the end of the frame (step 9), children included.
    void Destroy(GameObject* object);
    void Destroy(Component* component);
    // Removes an object (children included) now instead of at the end of the frame, together with
    // whatever was already waiting for removal. For tools and authoring commands; never in a frame.
    void DestroyImmediate(GameObject* object);
    // Keeps a top-level object (and its subtree) when scenes are replaced.
    void DontDestroyOnLoad(GameObject& object);

    // Lookups over the loaded scenes, depth-first in scene and sibling order (components of one
    // object in their order on it). Only enabled components of active objects unless
    // includeInactive; templates never. They read the engine's lists of live components by type,
    // so their cost follows the number of matches, not the number of components.
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    // The same into a list the caller keeps (cleared first): a lookup made every frame allocates
    // nothing once the list has grown to its size.
    template <class T>
    void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false) const;
    // Calls fn(GameObject&) -> bool for the objects of the loaded scenes, depth-first in scene and
    // sibling order (inactive subtrees skipped unless includeInactive), until fn returns false.
    template <class Fn>
    void ForEachObject(bool includeInactive, Fn&& fn) const;
    // An active object by name, or by a path "Parent/Child".
    GameObject* Find(std::string_view name) const;
    GameObject* FindIncludingInactive(std::string_view name) const;

    // Tells every component the application is quitting; the launcher ends its loop after the frame.
    void Quit();
    bool quitRequested() const { return quitRequested_; }

    void AddSystem(EngineSystem* system);
    void RemoveSystem(EngineSystem* system);

    // The engine's one T, made with T(Engine&) on first use. A T that is also an EngineSystem
    // joins the frame at once.
    template <class T>
    T& GetService();
    // The T if it was made already, else null (for clean-up paths that must not create one).
    template <class T>
    T* FindService() const;

    // Loads a scene file now, replacing the loaded scenes (tests and tools). Refuses a broken
    // file with a message naming the file, the object and the field, and keeps what was loaded.
    // Shorthands for the scene manager's LoadNow and LoadText.
    bool LoadSceneFile(const std::filesystem::path& file, std::string* error = nullptr, int buildIndex = -1);
    bool LoadSceneText(const std::string& text, const std::string& fileName, std::string* error = nullptr,
                       int buildIndex = -1);

    // Number of frames run.
    std::int64_t frameCount() const { return time_.frameCount; }

private:
    // The lifecycle plumbing behind GameObject, Component and Transform, and the scene switch
    // behind SceneManager's loads.
    friend class SceneManager;
    friend class GameObject;
    friend class Component;
    friend class Transform;
    friend struct SerialAccess;

    void OnComponentAdded(Component& c);
    void SetActiveImpl(GameObject& go, bool active);
    void SetEnabledImpl(Component& c, bool enabled);
    void OnParentChanged(GameObject& go, Scene* oldScene);

    using TypeMatch = bool (*)(const Component&);
    // The live components of the types `matches` accepts, in lookup order, into lookupScratch_
    // (with firstOnly, just the first of them). `verdicts` caches `matches` per type id.
    void CollectOfType(TypeMatch matches, std::vector<std::int8_t>& verdicts, bool includeInactive,
                       bool firstOnly) const;
    // Numbers the objects and components of the loaded scenes in depth-first order, once per
    // change of the hierarchy.
    void RefreshLookupOrder() const;
    // Any change to which objects exist, their parents, sibling order or components.
    void NoteHierarchyChanged() { ++hierarchyVersion_; }
    template <class Fn>
    static bool VisitObject(GameObject& go, bool includeInactive, Fn& fn);

    void RunStarts();
    void RunFixedSteps();
    template <void (Component::*Callback)()>
    static void DispatchList(std::vector<Component*>& list);
    void RemoveDestroyed();
    void Awaken(GameObject& root);  // creation and enable steps of a newly active subtree
    void AwakenComponent(Component& c);
    // The build step (OnBuilt) of a freshly built or copied tree's components.
    void Prepare(const std::vector<Component*>& built);
    void RefreshActive(GameObject& go, bool parentActive, std::vector<Component*>& toEnable,
                       std::vector<Component*>& toDisable);
    // Brings a subtree's active flags in line with its parent and runs the enable and disable steps.
    void UpdateActivity(GameObject& go);
    void DestroyNow(GameObject& go);
    void ReplaceScene(std::unique_ptr<Scene> scene, const std::vector<GameObject*>& created);
    void AddToLists(Component& c);

    EngineOptions options_;
    Time time_;
    Input input_;
    Screen screen_;
    Random random_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<Resources> resources_;
    SceneManager scenes_;
    Scheduler scheduler_;
    std::vector<EngineSystem*> systems_;
    std::vector<std::pair<const void*, std::unique_ptr<EngineService>>> services_;
    RunReport report_;

    std::vector<Component*> updates_;
    std::vector<Component*> fixedUpdates_;
    std::vector<Component*> lateUpdates_;
    std::vector<Component*> pendingStarts_;
    bool startsMaybeDue_ = false;  // a component was queued or enabled since the last start pass
    std::vector<GameObject*> pendingDestroy_;
    std::vector<Component*> pendingComponentDestroy_;
    std::uint32_t nextCreationOrder_ = 1;

    struct ActivityScratch {
        std::vector<Component*> toEnable, toDisable;
    };
    std::vector<std::unique_ptr<ActivityScratch>> activityScratch_;  // one per nesting level
    std::size_t activityDepth_ = 0;

    // Live (not template) components by the id of their exact type, for the lookups by type.
    std::vector<std::vector<Component*>> byType_;
    std::uint64_t hierarchyVersion_ = 1;
    mutable std::uint64_t orderVersion_ = 0;
    mutable std::uint32_t orderStamp_ = 0;
    mutable std::vector<GameObject*> orderStack_;
    mutable std::vector<Component*> lookupScratch_;
    double fixedAccumulator_ = 0.0;
    bool quitRequested_ = false;
    bool inFrame_ = false;
    bool suspended_ = false;
};

// ---- templates of GameObject and Engine -------------------------------------------------------

namespace detail {
template <class T>
const void* ServiceKey() {
    static const char key = 0;
    return &key;
}
}  // namespace detail

template <class T>
T& Engine::GetService() {
    static_assert(std::is_base_of_v<EngineService, T>, "services derive from EngineService");
    if (T* found = FindService<T>()) return *found;
    auto owned = std::make_unique<T>(*this);
    T* raw = owned.get();
    services_.emplace_back(detail::ServiceKey<T>(), std::move(owned));
    if constexpr (std::is_base_of_v<EngineSystem, T>) AddSystem(raw);
    return *raw;
}

template <class T>
T* Engine::FindService() const {
    for (const auto& [key, service] : services_) {
        if (key == detail::ServiceKey<T>()) return static_cast<T*>(service.get());
    }
    return nullptr;
}

template <class T>
T* GameObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    auto owned = std::make_unique<T>();
    T* c = owned.get();
    Component* base = c;
    base->gameObject_ = this;
    base->type_ = &TypeOf<T>();
    componentCallbacks_ |= base->type_->callbacks;
    components_.push_back(std::move(owned));
    engine_.OnComponentAdded(*base);
    return c;
}

namespace detail {
// Where the T inside a component of a given type lies: a component's type is its most derived
// type (it is made by its type's factory or by AddComponent<T>), so the T part of it sits at
// the same offset in every component of that type. The answer of the first dynamic_cast is
// kept per component type id; lookups by type (GetComponent<EntityBase> in every trigger
// callback of a crowd) then cost a table read instead of a walk of the class hierarchy.
constexpr std::int32_t kCastUnknown = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kCastNone = std::numeric_limits<std::int32_t>::max();
// Type ids are handed out on a type's first use, some of them in the middle of play (a component
// type first met when a screen shows): the table has a fixed room, so a lookup never allocates;
// a type id beyond it (far more types than the game has) takes the cast every time.
constexpr std::size_t kCastTableSize = 1024;
using CastTable = std::array<std::int32_t, kCastTableSize>;
template <class T>
CastTable& CastOffsets() {
    static CastTable offsets = [] {
        CastTable t;
        t.fill(kCastUnknown);
        return t;
    }();
    return offsets;
}
template <class T>
T* ComponentAs(Component* c, const TypeInfo* type) {
    if constexpr (std::is_same_v<T, Component>) {
        return c;
    } else {
        if (!type || type->id >= kCastTableSize) return dynamic_cast<T*>(c);
        std::int32_t& offset = CastOffsets<T>()[type->id];
        if (offset == kCastUnknown) {
            T* t = dynamic_cast<T*>(c);
            offset = t ? static_cast<std::int32_t>(reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c)) : kCastNone;
            return t;
        }
        if (offset == kCastNone) return nullptr;
        return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(c) + offset));
    }
}
}  // namespace detail

// A component as a T, or null: what dynamic_cast answers, found once per component type (the
// table GetComponent reads), for code that asks it of many components every frame.
template <class T, class C>
T* CastComponent(C* c) {
    if (!c) return nullptr;
    Component* base = const_cast<Component*>(static_cast<const Component*>(c));
    return detail::ComponentAs<std::remove_const_t<T>>(base, &base->type());
}

template <class T>
T* GameObject::GetComponent() const {
    if constexpr (std::is_same_v<T, Component>) {
        for (const auto& c : components_) {
            if (!c->destroyed_) return c.get();
        }
        return nullptr;
    } else {
        // The known offsets read in the loop; a type not met before takes the cast once.
        const detail::CastTable& offsets = detail::CastOffsets<T>();
        for (const auto& c : components_) {
            if (c->destroyed_) continue;
            const TypeInfo* type = c->type_;
            const std::int32_t offset = type && type->id < offsets.size() ? offsets[type->id] : detail::kCastUnknown;
            if (offset == detail::kCastNone) continue;
            if (offset != detail::kCastUnknown)
                return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(c.get()) + offset));
            if (T* t = detail::ComponentAs<T>(c.get(), type)) return t;
        }
        return nullptr;
    }
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
        if (c->destroyed_) continue;
        if (T* t = detail::ComponentAs<T>(c.get(), c->type_)) out.push_back(t);
    }
    return out;
}

template <class T, class Fn>
void GameObject::VisitChildren(bool includeInactive, Fn&& fn) const {
    if (!includeInactive && !activeInHierarchy_ && !isTemplate_) return;
    if (!fn(*this)) return;
    for (Transform* child : transform_.children_) {
        child->gameObject().VisitChildren<T>(includeInactive, fn);
    }
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    T* found = nullptr;
    VisitChildren<T>(includeInactive, [&](const GameObject& go) {
        if (found) return false;
        found = go.GetComponent<T>();
        return found == nullptr;
    });
    return found;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    VisitChildren<T>(includeInactive, [&](const GameObject& go) {
        for (T* t : go.GetComponents<T>()) out.push_back(t);
        return true;
    });
    return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent()) {
        if (T* c = t->gameObject().GetComponent<T>()) return c;
    }
    return nullptr;
}

namespace detail {
// Per type T and component type id: -1 not yet known, 0 not a T, 1 a T.
template <class T>
std::vector<std::int8_t>& TypeVerdicts() {
    static std::vector<std::int8_t> verdicts;
    return verdicts;
}
template <class T>
bool IsA(const Component& c) {
    if constexpr (std::is_same_v<T, Component>) {
        return true;
    } else {
        return dynamic_cast<const T*>(&c) != nullptr;
    }
}
}  // namespace detail

template <class T>
T* Engine::FindObjectOfType(bool includeInactive) const {
    CollectOfType(&detail::IsA<T>, detail::TypeVerdicts<T>(), includeInactive, true);
    return lookupScratch_.empty() ? nullptr : static_cast<T*>(lookupScratch_.front());
}

template <class T>
void Engine::FindObjectsOfType(std::vector<T*>& out, bool includeInactive) const {
    CollectOfType(&detail::IsA<T>, detail::TypeVerdicts<T>(), includeInactive, false);
    out.clear();
    for (Component* c : lookupScratch_) out.push_back(static_cast<T*>(c));
}

template <class T>
std::vector<T*> Engine::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    FindObjectsOfType(out, includeInactive);
    return out;
}

template <class Fn>
bool Engine::VisitObject(GameObject& go, bool includeInactive, Fn& fn) {
    if (go.removed_) return true;
    if (!includeInactive && !go.activeInHierarchy_) return true;
    if (!fn(go)) return false;
    for (Transform* child : go.transform_.children_) {
        if (!VisitObject(child->gameObject(), includeInactive, fn)) return false;
    }
    return true;
}

template <class Fn>
void Engine::ForEachObject(bool includeInactive, Fn&& fn) const {
    for (Scene* s : scenes_.LoadedScenes()) {
        for (GameObject* root : s->roots()) {
            if (!VisitObject(*root, includeInactive, fn)) return;
        }
    }
}

}  // namespace br
