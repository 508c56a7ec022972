// objects_pool.cpp -- advance creation, hand-out, return and the random fallback of the pool.
#include "core/objects_pool.h"

// Keeps copies of templates in one list of entries, whose isUsed flag decides which can be given
// out. InstantiateFromPool builds the advance stock if needed, looks for a free copy of the same
// template, and otherwise picks a random free copy of the pool type or makes a new one. HandOut
// marks a copy as used and activates it; DestroyFromPool reverses both and leaves the entry listed
// for the next request.
std::string PoolTypeName(PoolType type) {
    switch (type) {
        case PoolType::Bullet: return "Bullet";
    }
    return std::to_string(static_cast<std::int32_t>(type));
}

namespace {
// An entry stays listed even if its object is destroyed elsewhere, and poolObject then dangles;
// both searches for a free copy test this before HandOut uses that pointer.
bool Alive(const WaitPoolObject& e) { return e.lifeObject.Get() != nullptr; }
}  // namespace

void ObjectsPool::Start() { Init(); }

void ObjectsPool::Init() {
    if (isInit) return;
    // Set before any copy is made, because Pregenerate goes through InstantiateFromPool, which
    // calls Init again; otherwise the two would recurse without end.
    isInit = true;
    const bool saved = disabledRealInstantiate;
    disabledRealInstantiate = false;
    // By index: a template list could be replaced while we walk (AddObjectToPoolByType).
    for (std::size_t t = 0; t < poolTypes.size(); ++t) {
        for (std::size_t i = 0; i < poolTypes[t].templatesForPool.size(); ++i) {
            Pregenerate(poolTypes[t].templatesForPool[i].Get(), poolTypes[t].poolType,
                        poolTypes[t].countPregenerateByTemplate);
        }
    }
    // Copies stay in use until here, so the requests above find no free one and must make another:
    // a count of 20 gives 20 copies. Returning each at once would reuse a single copy 20 times.
    for (std::size_t i = 0; i < poolObjects.size(); ++i) DestroyFromPool(poolObjects[i].lifeObject.Get());
    disabledRealInstantiate = saved;
}

void ObjectsPool::Pregenerate(br::GameObject* sourceTemplate, PoolType poolType, std::int32_t count) {
    for (std::int32_t n = 0; n < count; ++n) {
        InstantiateFromPool(sourceTemplate, br::Vector3(0.0f), br::IdentityRotation(), poolType);
    }
}

br::GameObject* ObjectsPool::HandOut(WaitPoolObject& entry, br::GameObject* activateWith, const br::Vector3& position,
                                     const br::Quaternion& rotation) {
    br::GameObject* go = entry.lifeObject.Get();
    go->SetActive(true);
    // Marked before Activate runs, so a request made from inside Activate cannot be given the same
    // copy.
    entry.isUsed = true;
    go->transform().SetPositionAndRotation(position, rotation);
    entry.poolObject->Activate(activateWith);
    return go;
}

br::GameObject* ObjectsPool::InstantiateFromPool(br::GameObject* sourceTemplate, const br::Vector3& position,
                                                 const br::Quaternion& rotation, PoolType poolType) {
    Init();
    if (!sourceTemplate) return nullptr;
    for (WaitPoolObject& e : poolObjects) {
        if (!e.isUsed && e.sourceTemplate.Get() == sourceTemplate && Alive(e)) {
            return HandOut(e, e.sourceTemplate.Get(), position, rotation);
        }
    }
    if (disabledRealInstantiate) {
        const int index = FindFreePoolObjectIndex(poolType);
        if (index < 0) return nullptr;
        WaitPoolObject& e = poolObjects[static_cast<std::size_t>(index)];
        // The copy may stem from another template of the same type, so it is activated with its
        // own template, not the requested one.
        return HandOut(e, e.sourceTemplate.Get(), position, rotation);
    }
    std::optional<WaitPoolObject> made = InstantiateNew(sourceTemplate, poolType);
    if (!made) {
        // Not poolable: a plain copy the pool does not track.
        return engine().Instantiate(*sourceTemplate, position, rotation);
    }
    poolObjects.push_back(std::move(*made));
    return HandOut(poolObjects.back(), sourceTemplate, position, rotation);
}

std::optional<WaitPoolObject> ObjectsPool::InstantiateNew(br::GameObject* sourceTemplate, PoolType poolType) {
    if (!sourceTemplate || !sourceTemplate->GetComponent<IPoolObject>()) return std::nullopt;
    br::GameObject* copy = engine().Instantiate(*sourceTemplate, &transform(), true);
    if (!copy) return std::nullopt;  // the copy was refused; the engine logged why
    IPoolObject* poolable = copy->GetComponent<IPoolObject>();
    if (!poolable) return std::nullopt;
    poolable->SetIsPooledObject(true);
    WaitPoolObject entry;
    entry.sourceTemplate = sourceTemplate;
    entry.lifeObject = copy;
    entry.poolObject = poolable;
    entry.isUsed = true;
    entry.poolType = poolType;
    return entry;
}

void ObjectsPool::DestroyFromPool(br::GameObject* obj) {
    if (!obj) return;
    bool ours = false;
    for (WaitPoolObject& e : poolObjects) {
        if (e.lifeObject.Get() != obj) continue;
        ours = true;
        // A copy that is already free is left alone: Deactivate does not run twice, and ours keeps
        // the object from being destroyed as a foreign one.
        if (!e.isUsed) continue;
        e.poolObject->Deactivate();
        obj->SetActive(false);
        e.isUsed = false;
        return;
    }
    if (!ours) engine().Destroy(obj);
}

int ObjectsPool::FindFreePoolObjectIndex(PoolType type) {
    std::size_t written = 0;
    // Candidates are gathered in list order until the table is full, so free copies beyond the
    // first 100 are not considered. If entries 2, 5 and 7 are free, the table starts 2, 5, 7 and a
    // pick of 1 returns 5.
    for (std::size_t i = 0; i < poolObjects.size() && written < kScratchSize; ++i) {
        const WaitPoolObject& e = poolObjects[i];
        if (e.poolType == type && !e.isUsed && Alive(e)) processIndicies[written++] = static_cast<std::int32_t>(i);
    }
    if (written == 0) return -1;
    const int pick = engine().random().Range(0, static_cast<int>(written));
    return processIndicies[static_cast<std::size_t>(pick)];
}

void ObjectsPool::AddObjectToPoolByType(br::GameObject* sourceTemplate, PoolType poolType) {
    PoolTypeObjects* entry = nullptr;
    for (PoolTypeObjects& p : poolTypes) {
        if (p.poolType == poolType) {
            entry = &p;
            break;
        }
    }
    if (!entry) {
        br::log::Error("cant find pool with type = " + PoolTypeName(poolType));
        return;
    }
    entry->templatesForPool.emplace_back(sourceTemplate);
    const std::int32_t count = entry->countPregenerateByTemplate;
    const bool saved = disabledRealInstantiate;
    disabledRealInstantiate = false;
    Pregenerate(sourceTemplate, poolType, count);
    for (std::size_t i = 0; i < poolObjects.size(); ++i) {
        if (poolObjects[i].isUsed && poolObjects[i].sourceTemplate.Get() == sourceTemplate) {
            DestroyFromPool(poolObjects[i].lifeObject.Get());
        }
    }
    disabledRealInstantiate = saved;
}
