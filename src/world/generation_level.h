// generation_level.h -- the level descriptor: one per level scene. In play it registers itself as
// the scene's instance, knows the level's finish zone (whose hawk object is the runner's finish
// point) and carries the obstacle flag the progress bar reads. The street-building commands of the
// authoring tool use the remaining fields.
#pragma once

#include <vector>

#include "platform/engine.h"

class FinishZone;
class ObjectRepeater;

class GenerationLevel : public br::Component {
public:
    static GenerationLevel* Instance;

    bool IsLet = false;                 // the level has obstacles
    bool IsUseGenerationLevel = false;  // authoring switch
    br::Ref<FinishZone> finish;         // looked up at creation when not set
    br::Ref<br::GameObject> fence;      // obstacle template of the authoring commands
    std::vector<br::Ref<br::GameObject>> locationTemplates;  // block templates of the authoring commands
    std::vector<br::Ref<ObjectRepeater>> repeaters;          // blocks placed by the authoring commands
    br::Ref<br::GameObject> currentFence;

    void Awake() override;
    void OnDestroy() override;

    template <class F>
    void Reflect(F& f) {
        f("IsLet", IsLet);
        f("IsUseGenerationLevel", IsUseGenerationLevel);
        f("finish", finish);
        f("fence", fence);
        f("locationTemplates", locationTemplates);
        f("repeaters", repeaters);
        f("currentFence", currentFence);
    }
};
