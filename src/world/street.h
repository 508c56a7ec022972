// street.h -- the street's blocks and the assembler that lays a random street at scene start.
//
// A location is one block of the street, a copy of a template carrying an ObjectRepeater: its
// length along +X, a spacing offset, a cube-shaped trigger volume and a link to the block before
// it. RepeaterManager draws blocks from its template list and places them end to end, each one the
// full length (plus offset) of the previous block further along +X. Blocks never move in play.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/base/math.h"

namespace br {
class BoxCollider;
}

class ObjectRepeater : public br::Component {
public:
    float distanceToRepeat = 0.0f;  // length along X, and the edge of the trigger cube
    br::Vector3 offset{0.0f};       // trigger centre in own axes; x widens the step after this block
    br::Ref<br::BoxCollider> trigger;
    br::Ref<ObjectRepeater> prevObj;

    // Takes (or adds) the object's box collider and makes it the d x d x d trigger at `offset`.
    void AddCollider();
    // Moves this block right after prevObj.
    void SetNextPos();
    // The distance from this block's origin to the next block's origin.
    float Step() const { return distanceToRepeat + offset.x; }

    void Start() override;

    template <class F>
    void Reflect(F& f) {
        f("distanceToRepeat", distanceToRepeat);
        f("offset", offset);
        f("trigger", trigger);
        f("prevObj", prevObj);
    }
};

class RepeaterManager : public br::Component {
public:
    static RepeaterManager* instance;

    std::int32_t repeatersCount = 4;
    std::vector<br::Ref<ObjectRepeater>> repeaters;        // assembled blocks, in street order
    std::vector<br::Ref<br::GameObject>> defaultRepeaters;  // template roots drawn from; never changed
    std::vector<br::Ref<br::GameObject>> repeatersList;     // templates left in the current cycle
    std::int32_t currentRepeaterIndex = 0;
    std::vector<br::Vector3> startPoses;  // each block's position right after placement

    // Assembles the street: block 0 drawn from every template, block 1 always the second
    // template, the rest drawn without replacement in cycles; the prevObj links close in a ring.
    void GenerateCity();
    // Moves every block back to its recorded start position.
    void Restart();
    void SetCurrentRepeaterIndexToMax();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    template <class F>
    void Reflect(F& f) {
        f("repeatersCount", repeatersCount);
        f("defaultRepeaters", defaultRepeaters);
    }

private:
    ObjectRepeater* Place(br::GameObject& templateRoot);
};
