// game_object.cpp -- transform maths and hierarchy links of scene objects.
#include "platform/objects/game_object.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/objects/component.h"
#include "platform/objects/engine.h"

namespace br {

// ---- Transform --------------------------------------------------------------------------------

Matrix4 Transform::localToWorldMatrix() const {
    // Kept while nothing on the way up changed: the same product would come out again.
    const std::uint64_t stamp = lastChange();
    // Stamps come from a counter raised before use, so the first is 1 and the initial worldStamp_
    // of 0 can't match: the first call computes the matrix.
    if (stamp == worldStamp_) return world_;
    // Scale acts first, then rotation, then translation. With position (5,0,0), no rotation and
    // scale 2, the local point (1,0,0) lands at (7,0,0).
    Matrix4 local = glm::translate(Matrix4(1.0f), localPosition_) * glm::mat4_cast(localRotation_) *
                    glm::scale(Matrix4(1.0f), localScale_);
    world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
    worldStamp_ = stamp;
    return world_;
}

Matrix4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

// Needs a parent; position() checks that. Only the parent's matrix is used, since an object's own
// rotation and scale don't move its origin.
Vector3 Transform::PositionUnderParent() const {
    return Vector3(parent_->localToWorldMatrix() * Vector4(localPosition_, 1.0f));
}

Quaternion Transform::RotationUnderParent() const {
    // Kept while nothing on the way up changed, as the matrix is.
    const std::uint64_t stamp = lastChange();
    if (stamp == rotationStamp_) return worldRotation_;
    // Normalizing stops rounding error from building up down a deep chain.
    worldRotation_ = glm::normalize(parent_->rotation() * localRotation_);
    rotationStamp_ = stamp;
    return worldRotation_;
}

Vector3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

void Transform::SetPosition(const Vector3& p) {
    // Under a parent at (10,0,0) with scale 2 and no rotation, the world point (14,0,0) is stored
    // as (2,0,0).
    Assign(localPosition_, parent_ ? Vector3(parent_->worldToLocalMatrix() * Vector4(p, 1.0f)) : p);
}

void Transform::SetRotation(const Quaternion& r) {
    // World rotation is parent times local, so the parent's inverse goes on the left to leave the
    // local part.
    Assign(localRotation_, parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * r) : glm::normalize(r));
}

// The two writes don't affect each other: each converts through the parent's placement alone.
void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& r) {
    SetPosition(p);
    SetRotation(r);
}

Vector3 Transform::forward() const { return rotation() * Vector3(0, 0, 1); }
Vector3 Transform::right() const { return rotation() * Vector3(1, 0, 0); }
Vector3 Transform::up() const { return rotation() * Vector3(0, 1, 0); }

Vector3 Transform::TransformPoint(const Vector3& p) const {
    return Vector3(localToWorldMatrix() * Vector4(p, 1.0f));
}
Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
    return Vector3(worldToLocalMatrix() * Vector4(p, 1.0f));
}
// Directions take rotation only, so their length is kept and position and scale play no part,
// unlike TransformPoint.
Vector3 Transform::TransformDirection(const Vector3& d) const { return rotation() * d; }
Vector3 Transform::InverseTransformDirection(const Vector3& d) const { return glm::inverse(rotation()) * d; }

namespace {

// Compares bits because -0.0f == 0.0f is true, while the shortcut in Rotate holds only for +0.
bool IsPositiveZero(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0;
}

// EulerDegrees(x, +0, +0) without the two turns of no angle: each of those is exactly (1, +0, +0,
// +0), so the same products with them written as constants give the same bits (the compiler drops
// only what is exact: products by 1, sums of -0), for every x. Spinning a wheel is the common case.
Quaternion EulerDegreesX(float x) {
    const Quaternion none(1.0f, 0.0f, 0.0f, 0.0f);
    const Quaternion qx = glm::angleAxis(glm::radians(x), Vector3(1, 0, 0));
    return glm::normalize(none * qx * none);
}

}  // namespace

void Transform::Rotate(const Vector3& eulerDegrees) {
    if (IsPositiveZero(eulerDegrees.y) && IsPositiveZero(eulerDegrees.z)) {
        // The turn is multiplied on the right, which makes it act about the object's own axes
        // rather than the parent's.
        SetLocalRotation(localRotation_ * EulerDegreesX(eulerDegrees.x));
        return;
    }
    SetLocalRotation(localRotation_ * EulerDegrees(eulerDegrees));
}

void Transform::LookAt(const Vector3& worldTarget, const Vector3& worldUp) {
    const Vector3 d = worldTarget - position();
    // A target this close gives no usable direction, so the rotation stays as it is.
    if (glm::length(d) < 1e-6f) return;
    SetRotation(LookRotation(d, worldUp));
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == &other) return true;
    }
    return false;
}

bool Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    // With the same parent only the sibling order changes: no stamp is taken and OnParentChanged
    // isn't called.
    if (newParent == parent_) {
        SetAsLastSibling();
        return true;
    }
    // A cycle of parents would make the upward walks in root() and lastChange() run forever.
    if (newParent && newParent->IsChildOf(*this)) return false;
    // Template and non-template objects can't be linked. A null parent passes, since the flag is
    // then compared with itself.
    if (owner_.isTemplate_ != (newParent ? newParent->owner_.isTemplate_ : owner_.isTemplate_)) return false;

    // Read before relinking, because afterwards these would be derived from the new parent.
    const Vector3 worldPos = position();
    const Quaternion worldRot = rotation();
    const Vector3 worldScale = lossyScale();
    Scene* oldScene = owner_.scene_;

    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    } else if (owner_.scene_) {
        owner_.scene_->RemoveRoot(&owner_);
    }
    parent_ = newParent;
    // Taken directly rather than through Assign: the local values may stay the same while the
    // world placement differs. Descendants see the new stamp through lastChange() and drop their
    // kept values.
    NoteChanged();
    if (parent_) {
        parent_->children_.push_back(this);
    } else if (owner_.scene_) {
        owner_.scene_->AddRoot(&owner_);
    }

    owner_.engine_.NoteHierarchyChanged();
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        // World scale 6 under a parent scale of 3 becomes local 2. An axis where the parent's
        // scale is 0 can't be divided, so it takes the world value itself.
        const Vector3 ps = parent_ ? parent_->lossyScale() : Vector3(1.0f);
        Assign(localScale_, Vector3(ps.x != 0 ? worldScale.x / ps.x : worldScale.x,
                                    ps.y != 0 ? worldScale.y / ps.y : worldScale.y,
                                    ps.z != 0 ? worldScale.z / ps.z : worldScale.z));
    }
    // Comes last, so the engine sees the final links and local values.
    owner_.engine().OnParentChanged(owner_, oldScene);
    return true;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

int Transform::GetSiblingIndex() const {
    const std::vector<Transform*>* list = nullptr;
    if (parent_) {
        list = &parent_->children_;
    } else if (owner_.scene_) {
        // Top-level order lives in the scene's root list, which holds objects rather than
        // transforms.
        const auto& roots = owner_.scene_->roots();
        auto it = std::find(roots.begin(), roots.end(), &owner_);
        return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
    }
    if (!list) return 0;
    return static_cast<int>(std::find(list->begin(), list->end(), this) - list->begin());
}

void Transform::SetSiblingIndex(int index) {
    owner_.engine_.NoteHierarchyChanged();
    if (parent_) {
        auto& list = parent_->children_;
        // Removed before clamping, so the index refers to the list without this object. In A, B,
        // C, moving A to 2 leaves B, C and gives B, C, A; an index of 5 ends the same way.
        list.erase(std::find(list.begin(), list.end(), this));
        index = std::clamp(index, 0, static_cast<int>(list.size()));
        list.insert(list.begin() + index, this);
    } else if (owner_.scene_) {
        owner_.scene_->RemoveRoot(&owner_);
        owner_.scene_->AddRoot(&owner_, index);
    }
}

// The index only has to exceed the list size: children clamp it to the end, and AddRoot appends.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Each part picks the first child of that name in sibling order and doesn't back up: if two
// children are called "Arm" and only the second has "Hand", "Arm/Hand" gives null. An empty path
// returns this transform.
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : current->children_) {
            if (c->owner_.name() == part) {
                next = c;
                break;
            }
        }
        if (!next) return nullptr;
        current = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<Transform*>(current);
}

// ---- GameObject -------------------------------------------------------------------------------

GameObject::GameObject(Engine& engine, std::string name) : engine_(engine), transform_(*this), name_(std::move(name)) {}

// Defined here, where Component is a complete type, as destroying the owned components requires.
GameObject::~GameObject() = default;

void GameObject::SetActive(bool active) { engine_.SetActiveImpl(*this, active); }

Component* GameObject::AddComponent(std::string_view typeName) {
    const TypeInfo* t = FindType(typeName);
    if (!t || t->isAsset || !t->createComponent) return nullptr;
    std::unique_ptr<Component> owned(t->createComponent());
    Component* c = owned.get();
    // The back link, type and callback bits are set and the component stored before the engine is
    // told, so OnComponentAdded finds it fully attached.
    c->gameObject_ = this;
    c->type_ = t;
    componentCallbacks_ |= t->callbacks;
    components_.push_back(std::move(owned));
    engine_.OnComponentAdded(*c);
    return c;
}

// ---- Scene ------------------------------------------------------------------------------------

void Scene::AddRoot(GameObject* go, int index) {
    // An index below zero or past the last root appends.
    if (index < 0 || index >= static_cast<int>(roots_.size())) {
        roots_.push_back(go);
    } else {
        roots_.insert(roots_.begin() + index, go);
    }
}

// Does nothing if the object isn't a root; the others keep their order.
void Scene::RemoveRoot(GameObject* go) {
    auto it = std::find(roots_.begin(), roots_.end(), go);
    if (it != roots_.end()) roots_.erase(it);
}

// Takes ownership only; the root list is separate and changes through AddRoot and RemoveRoot.
void Scene::Adopt(std::unique_ptr<GameObject> go) {
    go->scene_ = this;
    objects_.push_back(std::move(go));
}

// Hands ownership back to the caller, or null if this scene doesn't own the object. The last entry
// fills the gap, so the order of objects_ isn't kept. The object's scene_ and the root list are
// left as they were.
std::unique_ptr<GameObject> Scene::Release(GameObject* go) {
    auto it = std::find_if(objects_.begin(), objects_.end(), [go](const auto& p) { return p.get() == go; });
    if (it == objects_.end()) return nullptr;
    std::unique_ptr<GameObject> owned = std::move(*it);
    *it = std::move(objects_.back());
    objects_.pop_back();
    return owned;
}

}  // namespace br
