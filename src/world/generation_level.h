// generation_level.h -- the level descriptor: one per level scene. In play it registers itself as
// the scene's instance, knows the level's finish zone (whose hawk object is the runner's finish
// point) and carries the obstacle flag the progress bar reads. The street-building commands of the
// authoring tool use the remaining fields.
#pragma once

#include <vector>

#include "platform/objects/engine.h"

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

    // Authoring operations, run by the authoring tool and never in play (world/authoring/
    // city_authoring.cpp, docs/authoring.md). They report what they cannot do by throwing
    // std::runtime_error before changing anything.
    //
    // Builds the street from the template list into the (empty) placed list: location 0 at the
    // origin, each next one half its predecessor's length plus half its own (plus the
    // predecessor's offset.x) further along +X; then the template list holds the placed locations.
    void GenerateCity();
    // Brings the placed locations in line with the two lists after an edit.
    void CheckChangeCity();
    // Steps of CheckChangeCity.
    void CreateCity();
    void DestroyCity();
    void ChangeCityPositions();
    // Places a copy of `fence` halfway between placed location 0 and the last but one.
    void CreateFenceOnCenter();
    // Switches drawing on for every MeshRenderer of the active scene objects; returns how many.
    int FindMeshRenderer();
    // Bakes the scene's NavMeshSurface boxes into <scene stem>.navmesh beside the scene file;
    // false when the file already held these bytes. Does nothing outside the authoring tool.
    bool NavigationBake();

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
