// engine.cpp -- the frame loop and the lifecycle of objects and components.
#include "platform/objects/engine.h"

#include <algorithm>
#include <cstdlib>

#include "platform/objects/layers.h"
#include "platform/objects/serialization.h"

namespace br {
namespace {

// Set by the constructor and cleared by the destructor only while it still names that engine, so
// with two engines alive the newer one is current and destroying the older leaves it so.
Engine* g_current = nullptr;
// Absorbs rounding in the fixed-step sum: 0.0199999 gathered seconds count as a full 0.02 step,
// since 0.0199999 + 0.000001 reaches it.
constexpr double kTimeEpsilon = 1e-6;

// The environment variable wins over the directory built in at compile time, which wins over a
// relative "content". A variable that is set but empty counts as not set.
std::filesystem::path DefaultContentDir() {
    if (const char* env = std::getenv("BRAINRUN_CONTENT_DIR"); env && *env) return env;
#ifdef BRAINRUN_CONTENT_DIR
    return BRAINRUN_CONTENT_DIR;
#else
    return "content";
#endif
}

// A callback that throws is a programming error in that component; the game logs it with the
// component's name and goes on with the next one instead of ending the run.
template <class Fn>
void Guarded(const Component& c, const char* step, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log::Error(std::string(step) + " of " + c.type().name + " on \"" + c.name() + "\" failed: " + e.what());
    } catch (...) {
        // Reached by thrown values that do not derive from std::exception, so there is no message
        // text to add.
        log::Error(std::string(step) + " of " + c.type().name + " on \"" + c.name() + "\" failed");
    }
}

// Everything but the first two falls through to "LateUpdate", so a further callback given to
// DispatchList needs a case here or the log will misname it.
const char* CallbackName(void (Component::*callback)()) {
    if (callback == &Component::Update) return "Update";
    if (callback == &Component::FixedUpdate) return "FixedUpdate";
    return "LateUpdate";
}

}  // namespace

// Calls one callback on each listed component that is started and active at the moment its turn
// comes. A component disabled by an earlier callback in the same pass is therefore skipped, and
// one enabled but not yet started waits for RunStarts.
template <void (Component::*Callback)()>
void Engine::DispatchList(std::vector<Component*>& list) {
    // Components added during the pass are appended and wait for the next frame.
    const std::size_t n = list.size();
    // Walks by index, not by iterator, because a callback that adds components can make the vector
    // reallocate.
    for (std::size_t i = 0; i < n; ++i) {
        // Components live in separate heap blocks; asking for one a few steps ahead hides the miss.
        if (i + 16 < n) __builtin_prefetch(list[i + 16]);
        Component* c = list[i];
        if (c->activeAndEnabled_ && c->started_) Guarded(*c, CallbackName(Callback), [c] { (c->*Callback)(); });
    }
}

Engine* Engine::Current() { return g_current; }

Engine::Engine(EngineOptions options)
    : options_(std::move(options)), scenes_(*this), scheduler_(time_) {
    // Both directories are settled before the settings store and the resources are built from them
    // below.
    if (options_.contentDir.empty()) options_.contentDir = DefaultContentDir();
    if (options_.dataDir.empty()) options_.dataDir = SettingsStore::DefaultDataDir();
    // Set this early so that code run by the steps below can already reach the engine through
    // Current().
    g_current = this;
    // Routine frames ready for a level's busiest moments (eight of each size up to 1 KB, 68 KB).
    RoutineFrames::Prefill(8, 1024);
    random_.Seed(options_.seed);
    settings_ = std::make_unique<SettingsStore>(options_.dataDir);
    resources_ = std::make_unique<Resources>(*this, options_.contentDir);
    // An index of -1 marks a scene outside the build list; ReplaceScene records only indices of 0
    // and up in the history.
    scenes_.current_ = std::make_unique<Scene>("Untitled", -1);
    scenes_.persistent_ = std::make_unique<Scene>("DontDestroyOnLoad", -1);
    scenes_.active_ = scenes_.current_.get();

    // A missing layers file is passed over in silence; one that fails to load is logged and
    // construction goes on.
    const auto layersFile = options_.contentDir / "layers.json";
    if (std::filesystem::exists(layersFile)) {
        std::string error;
        if (!Layers::LoadFile(layersFile, &error)) log::Error(error);
    }
    const auto scenesDir = options_.contentDir / "scenes";
    if (std::filesystem::exists(scenesDir / "build.json")) scenes_.LoadBuildList(scenesDir);
}

Engine::~Engine() {
    // Callbacks of the objects still loaded run while the engine is whole; then routines go,
    // then the objects themselves.
    for (Scene* s : {scenes_.current_.get(), scenes_.persistent_.get()}) {
        std::vector<GameObject*> roots = s->roots();
        for (GameObject* r : roots) Destroy(r);
    }
    RemoveDestroyed();
    // Services go after every object that might still have used them, newest first.
    while (!services_.empty()) {
        EngineService* s = services_.back().second.get();
        // A service may also be a system, and then its entry must leave the list before pop_back
        // frees it. The cast gives null for a service that is not a system.
        std::erase(systems_, dynamic_cast<EngineSystem*>(s));
        services_.pop_back();
    }
    if (g_current == this) g_current = nullptr;
}

// ---- the frame --------------------------------------------------------------------------------

void Engine::Frame(float unscaledSeconds) {
    // Runs one frame in a fixed order that the callbacks rely on. A negative elapsed time counts
    // as zero, so the clocks never run backwards.
    const float unscaled = std::max(0.0f, unscaledSeconds);
    // While suspended, game time and the frame count stand still, and no component callback,
    // routine or removal runs. Objects destroyed meanwhile stay queued until the next ordinary
    // frame.
    if (suspended_) {
        time_.unscaledDeltaTime = unscaled;
        time_.unscaledTime += unscaled;
        time_.deltaTime = 0.0f;
        input_.Poll();
        // The size is read anew at each step, so a system added by another during the loop is
        // still reached in it. The loops below work the same way.
        for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->Suspended(unscaled);
        for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->Render();
        return;
    }
    // While this is set, DestroyImmediate only queues, since the passes below hold pointers to
    // components.
    inFrame_ = true;
    // The cap keeps a long hitch from being paid back in a burst of fixed steps; only the unscaled
    // clock sees the whole hitch. With a maximum of 0.1 and a time scale of 0.5, a 2 s hitch gives
    // a deltaTime of 0.05 and an unscaledDeltaTime of 2.
    const float capped = std::min(unscaled, time_.maximumDeltaTime);
    time_.unscaledDeltaTime = unscaled;
    time_.unscaledTime += unscaled;
    time_.deltaTime = capped * std::max(0.0f, time_.timeScale);
    time_.time += time_.deltaTime;
    ++time_.frameCount;

    // 1. input, pending scene load
    input_.Poll();
    // Comes before RunStarts so that components of a scene put in place here get Start in this
    // same frame, ahead of their first Update.
    scenes_.ApplyPendingLoad();
    // 2. first-enable steps
    RunStarts();
    // 3. fixed steps, physics, contacts
    RunFixedSteps();
    // 4. per-frame callbacks
    for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->FrameUpdate(time_.deltaTime);
    DispatchList<&Component::Update>(updates_);
    // 5. delayed calls and routines
    scheduler_.Run();
    // 6. animation
    for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->Animate(time_.deltaTime);
    // 7. after-frame callbacks
    DispatchList<&Component::LateUpdate>(lateUpdates_);
    // 8. layout and drawing
    for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->Layout();
    for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->Render();
    // 9. removal of destroyed objects
    RemoveDestroyed();
    // Cleared only after the removal, so a DestroyImmediate from an OnDestroy is queued too, and
    // the loop in RemoveDestroyed picks it up.
    inFrame_ = false;
}

void Engine::RunStarts() {
    // Starts may add components; those are started in this same step, before their first frame.
    // Nothing queued or enabled since the last pass: every waiting component still waits.
    if (!startsMaybeDue_) return;
    // Lowered before the loop: a Start that enables a component already passed over raises it
    // again, and the next frame scans once more.
    startsMaybeDue_ = false;
    std::size_t keep = 0;
    // The size is read each time round so that components appended by a Start are reached in this
    // pass.
    for (std::size_t i = 0; i < pendingStarts_.size(); ++i) {
        Component* c = pendingStarts_[i];
        if (!c || c->destroyed_ || c->started_) continue;
        if (c->activeAndEnabled_) {
            // Marked before the call, so a Start that throws is not tried again.
            c->started_ = true;
            Guarded(*c, "Start", [c] { c->Start(); });
            continue;
        }
        // Packs the waiting entries to the front. `keep` never passes `i`, so only slots already
        // read are overwritten: with A waiting, B ready and C waiting, A stays in slot 0, C moves
        // to slot 1 and the list is cut to 2.
        pendingStarts_[keep++] = c;  // waits until it is enabled and active
    }
    pendingStarts_.resize(keep);
}

void Engine::RunFixedSteps() {
    // Scaled time is saved up and spent in whole steps, the rest carrying over to later frames.
    // With a 0.02 step, a frame of 0.05 runs two steps and leaves 0.01; a time scale of 0 adds
    // nothing.
    fixedAccumulator_ += time_.deltaTime;
    const double step = time_.fixedDeltaTime;
    while (fixedAccumulator_ + kTimeEpsilon >= step) {
        fixedAccumulator_ -= step;
        time_.inFixedStep = true;
        time_.fixedTime += step;
        // Components go before the systems' FixedStep, so what they set in FixedUpdate takes part
        // in the same step.
        DispatchList<&Component::FixedUpdate>(fixedUpdates_);
        for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->FixedStep(time_.fixedDeltaTime);
        time_.inFixedStep = false;
    }
    // The epsilon can let a step spend slightly more than was saved; the tiny negative rest is
    // dropped here.
    if (fixedAccumulator_ < 0.0) fixedAccumulator_ = 0.0;
}

// ---- creation ---------------------------------------------------------------------------------

GameObject* Engine::CreateObject(std::string name, Transform* parent) {
    // A child joins its parent's scene. Without a parent, or under one that belongs to no scene,
    // the object goes to the active scene.
    Scene& scene = parent && parent->gameObject().scene() ? *parent->gameObject().scene() : scenes_.activeScene();
    auto owned = std::make_unique<GameObject>(*this, std::move(name));
    GameObject* go = owned.get();
    // Anything made under a template is part of that template, and so never becomes active.
    go->isTemplate_ = parent ? parent->gameObject().isTemplate_ : false;
    scene.Adopt(std::move(owned));
    NoteHierarchyChanged();
    if (parent) {
        go->transform_.parent_ = parent;
        parent->children_.push_back(&go->transform_);
        go->activeInHierarchy_ = !go->isTemplate_ && parent->gameObject().activeInHierarchy_;
    } else {
        scene.AddRoot(go);
        go->activeInHierarchy_ = true;
    }
    return go;
}

// Entry for components added one by one. Those on a template get a creation number but enter no
// list, so no callback reaches them. The lists come before the awakening, so a lookup made from
// Awake can already find the component.
void Engine::OnComponentAdded(Component& c) {
    c.creationOrder_ = nextCreationOrder_++;
    if (c.gameObject_->isTemplate_) return;
    AddToLists(c);
    if (c.gameObject_->activeInHierarchy_) AwakenComponent(c);
}

// Enters a component in the list of each frame callback its type implements, the queue for Start
// and the list of its type. There is no check for duplicates: a second call for the same component
// would have it updated twice per frame. RemoveDestroyed takes the entries out again.
void Engine::AddToLists(Component& c) {
    const std::uint32_t bits = c.type_->callbacks;
    if (bits & kCallsUpdate) updates_.push_back(&c);
    if (bits & kCallsFixedUpdate) fixedUpdates_.push_back(&c);
    if (bits & kCallsLateUpdate) lateUpdates_.push_back(&c);
    c.startQueued_ = true;
    pendingStarts_.push_back(&c);
    startsMaybeDue_ = true;
    const std::uint32_t id = c.type_->id;
    // Type ids index this table directly, so it grows to the highest id seen: id 7 makes it 8
    // long, with empty lists for ids not used yet.
    if (id >= byType_.size()) byType_.resize(id + 1);
    byType_[id].push_back(&c);
    NoteHierarchyChanged();
}

void Engine::Prepare(const std::vector<Component*>& built) {
    if (options_.authoring) return;
    for (Component* c : built) {
        if ((c->type_->callbacks & kCallsBuilt) && !c->destroyed_) Guarded(*c, "OnBuilt", [c] { c->OnBuilt(); });
    }
}

// The one place where Awake and OnEnable are called. It can be repeated without harm: Awake runs
// once in a component's life, OnEnable only on the change to active. Awake does not depend on
// enabled_, so a disabled component still gets it.
void Engine::AwakenComponent(Component& c) {
    // When authoring, activeAndEnabled_ thus stays false, which also keeps Start and the per-frame
    // callbacks from running.
    if (c.destroyed_ || options_.authoring) return;
    if (!c.awoken_) {
        // Set before the call, so that an Awake which switches its own object off and on does not
        // run a second time.
        c.awoken_ = true;
        Guarded(c, "Awake", [&c] { c.Awake(); });
    }
    // Tested after Awake because Awake may have disabled the component, deactivated its object or
    // already enabled it through a nested call.
    if (c.enabled_ && c.gameObject_->activeInHierarchy_ && !c.activeAndEnabled_ && !c.destroyed_) {
        c.activeAndEnabled_ = true;
        startsMaybeDue_ = true;
        Guarded(c, "OnEnable", [&c] { c.OnEnable(); });
    }
}

namespace {
// Depth first, an object's own components before those of its children. With activeOnly, an
// inactive object cuts off its whole subtree.
void CollectComponents(GameObject& go, std::vector<Component*>& out, bool activeOnly) {
    if (activeOnly && !go.activeInHierarchy()) return;
    for (const auto& c : go.components()) out.push_back(c.get());
    for (Transform* child : go.transform().children()) CollectComponents(child->gameObject(), out, activeOnly);
}
}  // namespace

void Engine::Awaken(GameObject& root) {
    // Creation steps of a freshly built tree: lower execution orders first, file order otherwise.
    std::vector<Component*> comps;
    CollectComponents(root, comps, true);
    // The sort must be stable to keep tree order among equals: execution orders 0, -100, 0 for A,
    // B, C give B, A, C.
    std::stable_sort(comps.begin(), comps.end(), [](const Component* a, const Component* b) {
        return a->type_->executionOrder < b->type_->executionOrder;
    });
    for (Component* c : comps) AwakenComponent(*c);
}

GameObject* Engine::Instantiate(const GameObject& original, Transform* parent, bool worldPositionStays) {
    // The copy gets its source template, name and pose first, then its places in the lists, then
    // OnBuilt, its active flags and finally Awake and OnEnable, so no callback meets a half-made
    // copy.
    Scene& scene = parent && parent->gameObject().scene() ? *parent->gameObject().scene() : scenes_.activeScene();
    // A direct copy of the tree: the same result as writing it out and reading it back, at a
    // fraction of the cost (a street of people is hundreds of copies).
    GameObject* go = serial::CloneObjects(*this, original, scene, parent, parent ? parent->gameObject().isTemplate_ : false);
    serial::CopySourceTemplates(original, *go);
    if (const std::string* templateName = resources_->TemplateName(&original)) go->SetSourceTemplate(*templateName);
    go->SetName(original.name() + "(Clone)");
    if (parent && worldPositionStays) {
        // Gives the copy the original's position and rotation in the world, whatever the parent's
        // pose; scale is not touched.
        go->transform().SetPositionAndRotation(original.transform().position(), original.transform().rotation());
    }
    // Creation order, update lists, then the creation and enable steps.
    std::vector<Component*> comps;
    CollectComponents(*go, comps, false);
    for (Component* c : comps) {
        c->creationOrder_ = nextCreationOrder_++;
        // A copy made under a template is a template itself: it is numbered but never listed,
        // prepared or awakened.
        if (!go->isTemplate_) AddToLists(*c);
    }
    if (!go->isTemplate_) {
        Prepare(comps);
        const bool parentActive = parent ? parent->gameObject().activeInHierarchy_ : true;
        // Only the active flags set by RefreshActive matter here. The two lists go unread, as
        // Awaken gathers the active components itself.
        std::vector<Component*> toEnable, toDisable;
        RefreshActive(*go, parentActive, toEnable, toDisable);
        Awaken(*go);
    }
    return go;
}

GameObject* Engine::Instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                                Transform* parent) {
    // The pose is set once the copy is complete, so its Awake and OnEnable have already run by
    // then.
    GameObject* go = Instantiate(original, parent, false);
    if (go) go->transform().SetPositionAndRotation(position, rotation);
    return go;
}

// ---- activity ---------------------------------------------------------------------------------

void Engine::RefreshActive(GameObject& go, bool parentActive, std::vector<Component*>& toEnable,
                           std::vector<Component*>& toDisable) {
    // Settles the active flags of the whole subtree and only notes whose components are affected.
    // No callback runs here, so the first OnEnable or OnDisable already sees every flag in its
    // final state. An object switched on under an inactive parent stays inactive.
    const bool now = parentActive && go.activeSelf_ && !go.isTemplate_;
    if (now != go.activeInHierarchy_) {
        go.activeInHierarchy_ = now;
        for (const auto& c : go.components_) (now ? toEnable : toDisable).push_back(c.get());
    }
    for (Transform* child : go.transform_.children_) RefreshActive(child->gameObject(), now, toEnable, toDisable);
}

void Engine::SetActiveImpl(GameObject& go, bool active) {
    if (go.activeSelf_ == active) return;
    go.activeSelf_ = active;
    // A template only records the setting; it has no activity to update.
    if (go.isTemplate_) return;
    UpdateActivity(go);
}

void Engine::UpdateActivity(GameObject& go) {
    // A root counts as having an active parent.
    const bool parentActive = go.transform_.parent_ ? go.transform_.parent_->gameObject().activeInHierarchy_ : true;
    // OnEnable and OnDisable may switch other objects, so each nesting level keeps lists of its
    // own; they keep their capacity, so pooled objects switching every frame allocate nothing.
    if (activityDepth_ == activityScratch_.size()) activityScratch_.push_back(std::make_unique<ActivityScratch>());
    // Each scratch sits behind its own pointer, so when a nested call grows the outer vector, the
    // list references held by this level stay valid.
    ActivityScratch& scratch = *activityScratch_[activityDepth_++];
    // Gives the level back on every way out, an exception included; otherwise later calls would
    // start one level too deep.
    struct Leave {
        std::size_t& depth;
        ~Leave() { --depth; }
    } leave{activityDepth_};
    std::vector<Component*>& toEnable = scratch.toEnable;
    std::vector<Component*>& toDisable = scratch.toDisable;
    toEnable.clear();
    toDisable.clear();
    RefreshActive(go, parentActive, toEnable, toDisable);
    for (Component* c : toDisable) {
        // Routines belong to the object: deactivating it ends them. Delayed calls go on.
        scheduler_.StopAll(*c);
        if (c->activeAndEnabled_) {
            // Cleared before the call, so a nested deactivation from OnDisable does not announce
            // it twice.
            c->activeAndEnabled_ = false;
            Guarded(*c, "OnDisable", [c] { c->OnDisable(); });
        }
    }
    for (Component* c : toEnable) {
        // An earlier callback in this loop may have switched the object off again.
        if (c->gameObject_->activeInHierarchy_) AwakenComponent(*c);
    }
}

void Engine::SetEnabledImpl(Component& c, bool enabled) {
    if (c.enabled_ == enabled) return;
    c.enabled_ = enabled;
    // For templates and removed components only the flag changes, with no callback.
    if (c.gameObject_->isTemplate_ || c.destroyed_) return;
    if (enabled) {
        // On an inactive object the flag is enough: UpdateActivity awakens the component once the
        // object becomes active.
        if (c.gameObject_->activeInHierarchy_) AwakenComponent(c);
    } else if (c.activeAndEnabled_) {
        // Unlike deactivating the object, disabling a component leaves its routines and delayed
        // calls running.
        c.activeAndEnabled_ = false;
        c.OnDisable();
    }
}

namespace {
void MoveSubtree(GameObject& go, Scene& from, Scene& to, std::unique_ptr<GameObject> (*release)(Scene&, GameObject&),
                 void (*adopt)(Scene&, std::unique_ptr<GameObject>)) {
    // Only ownership passes from one scene to the other; the object keeps its address, so `go` and
    // the transform links remain valid. The scenes' root lists are left to the caller.
    adopt(to, release(from, go));
    for (Transform* child : go.transform().children()) MoveSubtree(child->gameObject(), from, to, release, adopt);
}
}  // namespace

struct SceneAccess {
    static std::unique_ptr<GameObject> Release(Scene& s, GameObject& go) { return s.Release(&go); }
    static void Adopt(Scene& s, std::unique_ptr<GameObject> go) { s.Adopt(std::move(go)); }
};

void Engine::OnParentChanged(GameObject& go, Scene* oldScene) {
    // Expects the new parent link to be in place already. A child follows its parent into that
    // scene, while an object without a parent stays in its old one.
    Transform* parent = go.transform_.parent_;
    Scene* newScene = parent ? parent->gameObject().scene_ : oldScene;
    if (newScene && oldScene && newScene != oldScene) {
        MoveSubtree(go, *oldScene, *newScene, &SceneAccess::Release, &SceneAccess::Adopt);
    }
    if (go.isTemplate_) return;
    // The new parent may differ in activity: an active object moved under an inactive one gets
    // OnDisable here.
    UpdateActivity(go);
}

void Engine::DontDestroyOnLoad(GameObject& object) {
    // The whole tree moves, even when a child is passed in. ReplaceScene destroys only the roots
    // of the current scene, so the tree outlives scene changes.
    GameObject& root = object.transform_.root()->gameObject();
    Scene* from = root.scene_;
    Scene* to = scenes_.persistent_.get();
    if (!from || from == to || root.isTemplate_) return;
    // MoveSubtree does not touch root lists, so the root is taken out of one and entered in the
    // other by hand.
    from->RemoveRoot(&root);
    MoveSubtree(root, *from, *to, &SceneAccess::Release, &SceneAccess::Adopt);
    to->AddRoot(&root);
    NoteHierarchyChanged();
}

// ---- destruction ------------------------------------------------------------------------------

void Engine::Destroy(GameObject* object) {
    // Only queues: the object keeps running until RemoveDestroyed. The flag keeps it from being
    // queued twice.
    if (!object || object->destroying_) return;
    // Refuses only the top object of a named template; its children can still be destroyed.
    if (object->isTemplate_ && !object->transform_.parent_ && resources_->TemplateName(object)) {
        log::Error("Destroying the template \"" + object->name() + "\" is not allowed; destroy its copies");
        return;
    }
    object->destroying_ = true;
    pendingDestroy_.push_back(object);
}

void Engine::DestroyImmediate(GameObject* object) {
    if (inFrame_) {
        log::Error("DestroyImmediate during a frame; \"" + (object ? object->name() : std::string()) +
                   "\" goes at the end of the frame instead");
        Destroy(object);
        return;
    }
    // Outside a frame the removal runs at once, and it takes everything queued so far, not just
    // this object.
    Destroy(object);
    RemoveDestroyed();
}

void Engine::Destroy(Component* component) {
    // destroyed_ is set only during removal, so a component can be queued twice before that;
    // retire() then turns the second entry away.
    if (!component || component->destroyed_) return;
    pendingComponentDestroy_.push_back(component);
}

void Engine::RemoveDestroyed() {
    if (pendingDestroy_.empty() && pendingComponentDestroy_.empty()) return;
    // OnDisable and OnDestroy may destroy more; keep going until nothing is left.
    std::vector<std::unique_ptr<GameObject>> doomedObjects;
    // Owns what was removed until the end of the function, so pointers left in the queues and
    // lists can still be read while they are swept.
    std::vector<std::unique_ptr<Component>> doomedComponents;
    std::vector<Scene*> touched;
    // Marks a component gone and stops it (its routines and delayed calls never run again; an
    // active one hears OnDisable); false when it was gone already.
    auto retire = [this](Component& c) {
        if (c.destroyed_) return false;
        // Set ahead of OnDisable so that nothing called from there can awaken the component again.
        c.destroyed_ = true;
        scheduler_.StopAll(c);
        scheduler_.CancelAll(c);
        if (c.activeAndEnabled_) {
            c.activeAndEnabled_ = false;
            c.OnDisable();
        }
        return true;
    };
    while (!pendingDestroy_.empty() || !pendingComponentDestroy_.empty()) {
        std::vector<GameObject*> objects;
        // Swapping leaves an empty queue for the callbacks below to fill, and the outer loop
        // handles those entries in its next turn.
        objects.swap(pendingDestroy_);
        std::vector<Component*> comps;
        comps.swap(pendingComponentDestroy_);

        for (Component* c : comps) {
            if (!retire(*c)) continue;
            // A component that never got Awake gets no OnDestroy either.
            if (c->awoken_) c->OnDestroy();
            auto& list = c->gameObject_->components_;
            auto it = std::find_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; });
            if (it != list.end()) {
                doomedComponents.push_back(std::move(*it));
                list.erase(it);
            }
        }
        for (GameObject* go : objects) {
            if (!go->scene_) continue;  // already removed with a parent
            std::vector<Component*> all;
            CollectComponents(*go, all, false);
            // Two passes, so the whole tree has been disabled before the first OnDestroy runs.
            for (Component* c : all) retire(*c);
            for (Component* c : all) {
                if (c->awoken_) c->OnDestroy();
            }
            // Detach from the hierarchy; the scenes give up the whole subtree in one sweep below.
            Scene* scene = go->scene_;
            if (Transform* p = go->transform_.parent_) {
                auto& siblings = p->children_;
                siblings.erase(std::find(siblings.begin(), siblings.end(), &go->transform_));
                go->transform_.parent_ = nullptr;
                go->transform_.NoteChanged();
            } else {
                // A root is only flagged here; the sweep below drops all flagged roots of a scene
                // at once.
                go->removedRoot_ = true;
            }
            if (std::find(touched.begin(), touched.end(), scene) == touched.end()) touched.push_back(scene);
            std::vector<GameObject*> stack{go};
            while (!stack.empty()) {
                GameObject* g = stack.back();
                stack.pop_back();
                for (Transform* child : g->transform_.children_) stack.push_back(&child->gameObject());
                g->removed_ = true;
                // A null scene is also what lets the check above skip an object queued separately
                // from its parent.
                g->scene_ = nullptr;
            }
        }
    }
    // One pass per scene, so tearing down a scene of n objects costs n, not n squared.
    for (Scene* scene : touched) {
        std::erase_if(scene->roots_, [](const GameObject* g) { return g->removedRoot_; });
        auto& objects = scene->objects_;
        // partition does not keep the order of the objects, which lookups do not need:
        // RefreshLookupOrder numbers by roots and children.
        auto keep = std::partition(objects.begin(), objects.end(), [](const auto& g) { return !g->removed_; });
        for (auto it = keep; it != objects.end(); ++it) doomedObjects.push_back(std::move(*it));
        objects.erase(keep, objects.end());
    }
    // No list may point at what goes now.
    auto gone = [](Component* c) { return c == nullptr || c->destroyed_; };
    std::erase_if(updates_, gone);
    std::erase_if(fixedUpdates_, gone);
    std::erase_if(lateUpdates_, gone);
    std::erase_if(pendingStarts_, gone);
    // The lists by type: each list that lost a member is swept once (a scene's teardown loses
    // tens of thousands of components of a few dozen types).
    std::vector<std::uint8_t> lostType(byType_.size(), 0);
    auto lose = [&lostType](const Component& c) {
        // Components of templates were never listed, so their type id may lie beyond the table.
        if (c.type_->id < lostType.size()) lostType[c.type_->id] = 1;
    };
    for (const auto& c : doomedComponents) lose(*c);
    for (const auto& g : doomedObjects) {
        for (const auto& c : g->components_) lose(*c);
    }
    for (std::size_t id = 0; id < lostType.size(); ++id) {
        if (lostType[id]) std::erase_if(byType_[id], gone);
    }
    NoteHierarchyChanged();
    // Freeing comes last, because `gone` reads destroyed_ through the very pointers it removes.
    doomedComponents.clear();
    doomedObjects.clear();
}

// ---- lookups ----------------------------------------------------------------------------------

void Engine::RefreshLookupOrder() const {
    // Numbering waits until a lookup needs it, so any number of hierarchy changes between two
    // lookups cost one walk.
    if (orderVersion_ == hierarchyVersion_) return;
    orderVersion_ = hierarchyVersion_;
    // A fresh stamp tells the objects reached now from those of an earlier numbering (removed
    // objects, objects of a scene being built).
    if (++orderStamp_ == 0) orderStamp_ = 1;
    std::uint32_t next = 0;
    for (Scene* s : scenes_.LoadedScenes()) {
        const auto& roots = s->roots();
        // Pushed in reverse so that the first root is popped first. For roots A, with child C, and
        // B the stack starts as B, A; popping A pushes C, and the order becomes A, C, B.
        for (auto r = roots.rbegin(); r != roots.rend(); ++r) orderStack_.push_back(*r);
        while (!orderStack_.empty()) {
            GameObject* go = orderStack_.back();
            orderStack_.pop_back();
            if (go->removed_) continue;
            go->lookupStamp_ = orderStamp_;
            for (const auto& c : go->components_) c->lookupOrder_ = next++;
            const auto& children = go->transform_.children_;
            for (auto ch = children.rbegin(); ch != children.rend(); ++ch) orderStack_.push_back(&(*ch)->gameObject());
        }
    }
}

void Engine::CollectOfType(TypeMatch matches, std::vector<std::int8_t>& verdicts, bool includeInactive,
                           bool firstOnly) const {
    // Leaves its result in lookupScratch_, which the next lookup overwrites. `verdicts` remembers
    // per type id whether the type matches: -1 not asked yet, 0 no, 1 yes. A table must therefore
    // stay with one matcher.
    RefreshLookupOrder();
    lookupScratch_.clear();
    if (verdicts.size() < byType_.size()) verdicts.resize(byType_.size(), -1);
    Component* first = nullptr;
    for (std::size_t id = 0; id < byType_.size(); ++id) {
        const std::vector<Component*>& list = byType_[id];
        if (list.empty()) continue;
        // Every member of a list has the same exact type, so one answers for all.
        if (verdicts[id] < 0) verdicts[id] = matches(*list.front()) ? 1 : 0;
        if (verdicts[id] == 0) continue;
        for (Component* c : list) {
            // An old stamp means the last walk did not reach the object, so its lookupOrder_ is
            // stale.
            if (c->destroyed_ || c->gameObject_->lookupStamp_ != orderStamp_) continue;
            // Tests the flags themselves, not activeAndEnabled_, so a component still waiting for
            // its Awake is found as well.
            if (!includeInactive && (!c->enabled_ || !c->gameObject_->activeInHierarchy_)) continue;
            if (firstOnly) {
                // Keeping the lowest place found so far gives the first match without a sort.
                if (!first || c->lookupOrder_ < first->lookupOrder_) first = c;
            } else {
                lookupScratch_.push_back(c);
            }
        }
    }
    if (firstOnly) {
        if (first) lookupScratch_.push_back(first);
        return;
    }
    auto byPlace = [](const Component* a, const Component* b) { return a->lookupOrder_ < b->lookupOrder_; };
    // One type's list often stands in hierarchy order already, and checking that is cheaper than
    // sorting.
    if (!std::is_sorted(lookupScratch_.begin(), lookupScratch_.end(), byPlace)) {
        std::sort(lookupScratch_.begin(), lookupScratch_.end(), byPlace);
    }
}

GameObject* Engine::Find(std::string_view name) const {
    GameObject* found = nullptr;
    // A name with a slash is a path from a root: "Level/Doors/Left" looks for "Doors/Left" below
    // each active root named "Level". The object found must be active too.
    const std::size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view first = name.substr(0, slash);
        for (Scene* s : scenes_.LoadedScenes()) {
            for (GameObject* root : s->roots()) {
                if (root->name() != first || !root->activeInHierarchy_) continue;
                if (Transform* t = root->transform_.Find(name.substr(slash + 1)); t && t->gameObject().activeInHierarchy_)
                    return &t->gameObject();
            }
        }
        // A path that leads nowhere is not tried again as a plain name.
        return nullptr;
    }
    ForEachObject(false, [&](GameObject& go) {
        if (go.name() == name) {
            found = &go;
            return false;
        }
        return true;
    });
    return found;
}

GameObject* Engine::FindIncludingInactive(std::string_view name) const {
    // The whole string is compared as a name here; a slash has no special meaning.
    GameObject* found = nullptr;
    ForEachObject(true, [&](GameObject& go) {
        if (go.name() == name) {
            found = &go;
            return false;
        }
        return true;
    });
    return found;
}

// ---- scenes, systems, quitting -----------------------------------------------------------------

void Engine::ReplaceScene(std::unique_ptr<Scene> scene, const std::vector<GameObject*>& created) {
    // Systems hear of the unload while the old scene is still whole and current.
    for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->BeforeSceneUnload(*scenes_.current_);
    std::unique_ptr<Scene> old = std::move(scenes_.current_);
    // The new scene is installed before the old one is torn down, so active_ never points at a
    // scene being freed.
    scenes_.current_ = std::move(scene);
    scenes_.active_ = scenes_.current_.get();
    NoteHierarchyChanged();
    for (GameObject* r : std::vector<GameObject*>(old->roots())) Destroy(r);
    // Objects of the old scene must be gone before the new scene's creation steps, so that
    // single instances register afresh; the old scene object dies with them.
    {
        std::vector<GameObject*> keep;
        keep.swap(pendingDestroy_);
        std::vector<GameObject*> others;
        // Only objects of the old scene go now; those queued from elsewhere, such as the
        // persistent scene, are put back to wait for their usual removal.
        for (GameObject* g : keep) (g->scene_ == old.get() ? pendingDestroy_ : others).push_back(g);
        RemoveDestroyed();
        pendingDestroy_ = std::move(others);
    }
    for (std::size_t si = 0; si < systems_.size(); ++si) systems_[si]->AfterSceneLoad(*scenes_.current_);
    if (scenes_.current_->buildIndex() >= 0) scenes_.history_.push_back(scenes_.current_->buildIndex());
    std::vector<Component*> comps;
    // Inactive objects are included: they need their numbers, list entries and OnBuilt now, though
    // Awake waits until they are activated.
    for (GameObject* r : created) CollectComponents(*r, comps, false);
    for (Component* c : comps) {
        c->creationOrder_ = nextCreationOrder_++;
        AddToLists(*c);
    }
    Prepare(comps);
    std::vector<Component*> toEnable, toDisable;
    for (GameObject* r : created) RefreshActive(*r, true, toEnable, toDisable);
    // Sorted over all roots together, so execution order holds across the whole scene and not just
    // within each tree.
    std::stable_sort(toEnable.begin(), toEnable.end(), [](const Component* a, const Component* b) {
        return a->type_->executionOrder < b->type_->executionOrder;
    });
    for (Component* c : toEnable) AwakenComponent(*c);
}

bool Engine::LoadSceneText(const std::string& text, const std::string& fileName, std::string* error, int buildIndex) {
    return scenes_.LoadText(text, fileName, error, buildIndex);
}

bool Engine::LoadSceneFile(const std::filesystem::path& file, std::string* error, int buildIndex) {
    return scenes_.LoadNow(file, error, buildIndex);
}

void Engine::Quit() {
    // Only the first request is announced. The components are gathered before any callback runs,
    // so changes to the hierarchy made by one do not disturb the walk.
    if (quitRequested_) return;
    quitRequested_ = true;
    std::vector<Component*> comps;
    for (Scene* s : scenes_.LoadedScenes()) {
        for (GameObject* r : s->roots()) CollectComponents(*r, comps, false);
    }
    for (Component* c : comps) {
        if (c->awoken_ && !c->destroyed_) c->OnApplicationQuit();
    }
}

void Engine::AddSystem(EngineSystem* system) {
    // Systems run in the order they were added, in every phase of the frame; adding one twice has
    // no effect.
    if (std::find(systems_.begin(), systems_.end(), system) == systems_.end()) systems_.push_back(system);
}

void Engine::RemoveSystem(EngineSystem* system) { std::erase(systems_, system); }

}  // namespace br
