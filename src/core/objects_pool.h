// objects_pool.h -- the object pool: ready-made copies of templates, handed out and
// taken back instead of being created and destroyed (the bullets).
//
// Each copy is remembered with its template, its pool type and whether it is in use. A request
// hands out a free copy of the template, or makes a new one; with disabledRealInstantiate set it
// falls back to a random free copy of the same type instead. Copies live under the pool's object,
// hidden while free; the pool never destroys them, they go with the level scene.
//
//   {"type": "ObjectsPool", "fields": {"disabledRealInstantiate": false, "poolTypes": [
//       {"poolType": 0, "countPregenerateByTemplate": 20, "templatesForPool": [{"template": "Bullet"}]}]}}
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/objects/engine.h"

enum class PoolType : std::int32_t { Bullet = 0 };
// "Bullet"; the number for a value without a name.
std::string PoolTypeName(PoolType type);

// What a template's component implements for the template to be poolable.
class IPoolObject {
public:
    virtual ~IPoolObject() = default;
    // Set to true by the pool on every copy it makes.
    virtual bool IsPooledObject() const = 0;
    virtual void SetIsPooledObject(bool value) = 0;
    // The copy is returned to the pool; called before it is hidden.
    virtual void Deactivate() = 0;
    // The copy is handed out; called after it has been shown and placed, with its template.
    virtual void Activate(br::GameObject* sourceTemplate) = 0;
};

// One pool type's configuration, set on the pool's object.
struct PoolTypeObjects {
    PoolType poolType = PoolType::Bullet;
    std::int32_t countPregenerateByTemplate = 0;  // copies made in advance per template
    std::vector<br::Ref<br::GameObject>> templatesForPool;

    template <class F>
    void Reflect(F& f) {
        f("poolType", poolType);
        f("countPregenerateByTemplate", countPregenerateByTemplate);
        f("templatesForPool", templatesForPool);
    }
};

// One pooled copy.
struct WaitPoolObject {
    br::Ref<br::GameObject> sourceTemplate;
    br::Ref<br::GameObject> lifeObject;
    IPoolObject* poolObject = nullptr;  // a component of lifeObject; valid while lifeObject exists
    bool isUsed = false;
    PoolType poolType = PoolType::Bullet;
};

class ObjectsPool : public br::Component {
public:
    static constexpr std::size_t kScratchSize = 100;

    std::vector<PoolTypeObjects> poolTypes;
    bool disabledRealInstantiate = false;  // when true, requests never create copies at run time

    // Makes the copies in advance; once, at the first enable or the first request.
    void Init();
    // A copy of `sourceTemplate` placed and shown, or null. A template without a
    // poolable component yields an untracked plain copy.
    br::GameObject* InstantiateFromPool(br::GameObject* sourceTemplate, const br::Vector3& position,
                                        const br::Quaternion& rotation, PoolType poolType);
    // Returns a copy to the pool; an object the pool never made is destroyed.
    void DestroyFromPool(br::GameObject* obj);
    // Adds a template to a configured type at run time and makes its copies in advance.
    void AddObjectToPoolByType(br::GameObject* sourceTemplate, PoolType poolType);
    // A new entry, in use, for a copy of `sourceTemplate`; none when it has no poolable component.
    std::optional<WaitPoolObject> InstantiateNew(br::GameObject* sourceTemplate, PoolType poolType);
    // Index into poolObjects of a random free copy of `type`, or -1.
    int FindFreePoolObjectIndex(PoolType type);

    const std::vector<WaitPoolObject>& PoolObjects() const { return poolObjects; }
    bool IsInit() const { return isInit; }

    void Start() override;

    template <class F>
    void Reflect(F& f) {
        f("poolTypes", poolTypes);
        f("disabledRealInstantiate", disabledRealInstantiate);
    }

private:
    // Requests `count` copies of `sourceTemplate` with real creation allowed.
    void Pregenerate(br::GameObject* sourceTemplate, PoolType poolType, std::int32_t count);
    br::GameObject* HandOut(WaitPoolObject& entry, br::GameObject* activateWith, const br::Vector3& position,
                            const br::Quaternion& rotation);

    std::vector<WaitPoolObject> poolObjects;  // every copy made, in order of creation; never removed
    // Scratch table of the random choice; fixed, so the fallback allocates nothing.
    std::array<std::int32_t, kScratchSize> processIndicies{};
    bool isInit = false;
};
