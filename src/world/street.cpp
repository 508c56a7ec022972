// street.cpp -- block trigger volumes and the random street assembly.
#include "world/street.h"

#include <string>

#include "platform/base/log.h"
#include "platform/physics/physics.h"

RepeaterManager* RepeaterManager::instance = nullptr;

void ObjectRepeater::Start() {
    if (!trigger) AddCollider();
}

void ObjectRepeater::AddCollider() {
    br::BoxCollider* box = GetComponent<br::BoxCollider>();
    if (!box) box = gameObject().AddComponent<br::BoxCollider>();
    trigger = box;
    const float d = distanceToRepeat;
    box->SetSize(br::Vector3(d, d, d));
    box->SetCenter(offset);
    box->SetTrigger(true);
}

void ObjectRepeater::SetNextPos() {
    ObjectRepeater* prev = prevObj.Get();
    if (!prev) return;
    transform().SetPosition(prev->transform().position() + br::Vector3(1.0f, 0.0f, 0.0f) * prev->Step());
}

void RepeaterManager::Awake() { instance = this; }

void RepeaterManager::OnDestroy() {
    if (instance == this) instance = nullptr;
}

void RepeaterManager::Start() { GenerateCity(); }

ObjectRepeater* RepeaterManager::Place(br::GameObject& templateRoot) {
    br::GameObject* copy = engine().Instantiate(templateRoot);
    ObjectRepeater* block = copy->GetComponent<ObjectRepeater>();
    repeaters.emplace_back(block);
    return block;
}

void RepeaterManager::GenerateCity() {
    // Only templates that are blocks take part; a wrong entry is named and left out, so the
    // street is built from what is usable instead of failing on the first copy.
    std::vector<br::Ref<br::GameObject>> usable;
    usable.reserve(defaultRepeaters.size());
    for (std::size_t i = 0; i < defaultRepeaters.size(); ++i) {
        br::GameObject* t = defaultRepeaters[i].Get();
        if (!t) {
            br::log::Error("RepeaterManager \"" + name() + "\": template " + std::to_string(i) + " is not set; skipped");
            continue;
        }
        if (!t->GetComponent<ObjectRepeater>()) {
            br::log::Error("RepeaterManager \"" + name() + "\": template \"" + t->name() +
                           "\" has no ObjectRepeater; skipped");
            continue;
        }
        usable.push_back(t);
    }
    if (usable.empty()) return;

    br::Random& random = engine().random();
    repeatersList = usable;

    // Block 0 is drawn from every template and is not taken out of the cycle.
    const int first = random.Range(0, static_cast<int>(usable.size()));
    ObjectRepeater* previous = Place(*usable[static_cast<std::size_t>(first)].Get());
    startPoses.push_back(previous->transform().position());

    for (int i = 1; i < repeatersCount; ++i) {
        if (repeatersList.empty()) repeatersList = usable;
        // The second block is always the second template; with a single template there is no
        // second one, and the street repeats the only block there is.
        int b = 0;
        if (i == 1) {
            b = repeatersList.size() >= 2 ? 1 : 0;
        } else {
            b = random.Range(0, static_cast<int>(repeatersList.size()));
        }
        ObjectRepeater* block = Place(*repeatersList[static_cast<std::size_t>(b)].Get());
        block->prevObj = previous;
        block->transform().SetPosition(previous->transform().position() +
                                       br::Vector3(1.0f, 0.0f, 0.0f) * previous->Step());
        startPoses.push_back(block->transform().position());
        repeatersList.erase(repeatersList.begin() + b);
        previous = block;
    }
    // Close the chain: the first block's predecessor is the last one.
    repeaters.front()->prevObj = previous;
}

void RepeaterManager::Restart() {
    for (std::size_t i = 0; i < repeaters.size() && i < startPoses.size(); ++i) {
        if (ObjectRepeater* block = repeaters[i].Get()) block->transform().SetPosition(startPoses[i]);
    }
}

void RepeaterManager::SetCurrentRepeaterIndexToMax() {
    currentRepeaterIndex = static_cast<std::int32_t>(repeaters.size()) - 1;
}
