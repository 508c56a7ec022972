// game_object.h -- scene objects: name, layer, active flags, a transform hierarchy and components.
//
// A GameObject is owned by its scene (or by its parent's scene); components are owned by their
// object. Game code holds Ref<> to both. Creation, activation, copying and destruction go through
// the Engine so that the lifecycle callbacks run in the documented order.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/math.h"
#include "platform/objects/object.h"

namespace br {

class Component;
class Engine;
class GameObject;
class Scene;

// Placement of an object relative to its parent, and the parent/child links with sibling order.
// World values are derived from the chain of parents on demand.
class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(owner), changed_(NextChange()) {}

    GameObject& gameObject() const { return owner_; }

    const Vector3& localPosition() const { return localPosition_; }
    const Quaternion& localRotation() const { return localRotation_; }
    const Vector3& localScale() const { return localScale_; }
    void SetLocalPosition(const Vector3& p) { Assign(localPosition_, p); }
    void SetLocalRotation(const Quaternion& r) { Assign(localRotation_, UnitRotation(r)); }
    void SetLocalScale(const Vector3& s) { Assign(localScale_, s); }

    // Change stamps: every write that alters this transform's local values (bit for bit) or its
    // parent takes a new stamp from one counter that only grows, and a new transform starts with
    // one. lastChange() is the latest stamp of this transform and its parents, so a reader that
    // derived something from the world placement (a world pose, a collider's shape) when
    // lastChange() was S may keep it for as long as lastChange() is still S: nothing it was
    // derived from has changed since. Writing the value a transform already holds takes no stamp.
    // The counter is the main thread's, as are all transform writes.
    std::uint64_t ownChange() const { return changed_; }
    std::uint64_t lastChange() const {
        std::uint64_t s = changed_;
        for (const Transform* t = parent_; t; t = t->parent_) s = t->changed_ > s ? t->changed_ : s;
        return s;
    }

    // A top-level object's world values are its local ones, read inline.
    Vector3 position() const { return parent_ ? PositionUnderParent() : localPosition_; }
    Quaternion rotation() const { return parent_ ? RotationUnderParent() : localRotation_; }
    // World scale as far as a scale can express it (exact without rotated non-uniform parents).
    Vector3 lossyScale() const;
    void SetPosition(const Vector3& p);
    void SetRotation(const Quaternion& r);
    void SetPositionAndRotation(const Vector3& p, const Quaternion& r);

    Vector3 forward() const;  // local +Z in world space
    Vector3 right() const;    // local +X
    Vector3 up() const;       // local +Y

    Matrix4 localToWorldMatrix() const;
    Matrix4 worldToLocalMatrix() const;
    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 TransformDirection(const Vector3& d) const;
    Vector3 InverseTransformDirection(const Vector3& d) const;

    void Translate(const Vector3& worldDelta) { SetPosition(position() + worldDelta); }
    // Rotates by Euler degrees about the object's own axes.
    void Rotate(const Vector3& eulerDegrees);
    void LookAt(const Vector3& worldTarget, const Vector3& worldUp = Vector3(0, 1, 0));

    Transform* parent() const { return parent_; }
    Transform* root();
    // Re-parents this object (null: to the top level of its scene). With worldPositionStays the
    // world placement is kept and the local values recomputed; otherwise the local values are kept.
    // The object becomes the last sibling. Refuses (returns false) to parent under itself or a
    // descendant.
    bool SetParent(Transform* newParent, bool worldPositionStays = true);
    bool IsChildOf(const Transform& other) const;  // true for itself too

    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // A child by name, or by a path of names separated by '/'.
    Transform* Find(std::string_view path) const;
    const std::vector<Transform*>& children() const { return children_; }
    // Room for this many children in all, so objects moved under it later (a pool's objects
    // handed between holders in the middle of play) do not grow its list.
    void ReserveChildren(std::size_t count) { children_.reserve(count); }

private:
    friend class GameObject;
    friend class Engine;
    friend class Scene;
    friend struct SerialAccess;

    Vector3 PositionUnderParent() const;
    Quaternion RotationUnderParent() const;
    static std::uint64_t NextChange() { return ++changeCounter_; }
    void NoteChanged() { changed_ = NextChange(); }
    // Stores v in field, taking a new stamp only when the bits differ.
    template <class T>
    void Assign(T& field, const T& v) {
        if (std::memcmp(&field, &v, sizeof(T)) == 0) return;
        field = v;
        NoteChanged();
    }

    static inline std::uint64_t changeCounter_ = 0;
    // localToWorldMatrix() as of lastChange() worldStamp_ (0: not worked out yet).
    mutable Matrix4 world_{1.0f};
    mutable std::uint64_t worldStamp_ = 0;
    // rotation() under a parent as of lastChange() rotationStamp_ (0: not worked out yet).
    mutable Quaternion worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    mutable std::uint64_t rotationStamp_ = 0;

    GameObject& owner_;
    Transform* parent_ = nullptr;
    std::uint64_t changed_;
    std::vector<Transform*> children_;
    Vector3 localPosition_{0.0f};
    Quaternion localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 localScale_{1.0f};
};

class GameObject final : public Object {
public:
    GameObject(Engine& engine, std::string name);
    ~GameObject() override;

    Engine& engine() const { return engine_; }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Scene* scene() const { return scene_; }

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }
    std::string tag;

    // The object's own flag, and whether it and all its parents are active.
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    // True for objects of a loaded template: they are never updated or found, only copied.
    bool IsTemplate() const { return isTemplate_; }
    // Destroy() was called; the object goes at the end of the frame.
    bool IsDestroying() const { return destroying_; }
    // The template this object was placed from or copied from (a copy of a copy keeps it), empty
    // for objects made in code or written out in full. The authoring tool writes such an object
    // back as the template plus what differs from it, so that level files stay small.
    const std::string& sourceTemplate() const { return sourceTemplate_; }
    void SetSourceTemplate(std::string name) { sourceTemplate_ = std::move(name); }

    // Adds a component of type T (created with its default values). Its creation step runs at once
    // when the object is active in the hierarchy, else when the object is first activated.
    template <class T>
    T* AddComponent();
    Component* AddComponent(std::string_view typeName);  // by registered name; null if unknown

    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    // Searches this object and then its descendants depth-first in sibling order.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // The callbacks (CallbackBits) of every component this object has had, gone ones included:
    // when a bit is clear, no component here takes that callback, and senders skip the object.
    std::uint32_t componentCallbacks() const { return componentCallbacks_; }

private:
    friend class Engine;
    friend class Scene;
    friend class Transform;
    friend struct SerialAccess;

    void UpdateActiveInHierarchy(bool parentActive);
    template <class T, class Fn>
    void VisitChildren(bool includeInactive, Fn&& fn) const;

    Engine& engine_;
    Scene* scene_ = nullptr;
    Transform transform_;
    std::string name_;
    std::string sourceTemplate_;
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool isTemplate_ = false;
    bool destroying_ = false;
    bool removed_ = false;      // taken out of its scene at the end of the frame
    bool removedRoot_ = false;  // ... and it was a top-level object
    std::uint32_t lookupStamp_ = 0;  // the engine's numbering that reached it (Engine lookups)
    std::uint32_t componentCallbacks_ = 0;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace br
