// skins_config.h -- the skin configuration assets, data only: one SkinConfig per skin,
// and the two lists loaded by name, "SkinsPeopleConfig" and "SkinsZombieConfig". The operations
// on them (GetRandomSkin) and the component that applies skins come with the characters.
//
//   {"type": "SkinConfig", "fields": {"entityType": 1, "skinMesh": "ZombieA", "skinMaterial": "ZombieA",
//                                     "speedMove": 3.5}}
//   {"type": "SkinsZombieConfig", "fields": {"defaultZombieSkin": "ZombieA", "zombieSkinList": ["ZombieA"]}}
//
// The mesh is a mesh-library name and the material a Material asset name, the forms the renderers'
// SetMesh(name) and SetMaterial(name) take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/objects/reflect.h"

// People 0, Zombie 1: defined with the entity base. Declared here without its values
// (an opaque declaration), so the definition there must read exactly
// `enum class EntityTypeEnum : std::int32_t { People = 0, Zombie = 1 };`.
enum class EntityTypeEnum : std::int32_t;

class SkinConfig : public br::Asset {
public:
    EntityTypeEnum entityType{};  // People
    std::string skinMesh;         // mesh-library name (content/meshes)
    std::string skinMaterial;     // Material asset name
    float speedMove = 0.0f;       // carried with the skin; no operation reads it

    template <class F>
    void Reflect(F& f) {
        f("entityType", entityType);
        f("skinMesh", skinMesh);
        f("skinMaterial", skinMaterial);
        f("speedMove", speedMove);
    }
};

class SkinsPeopleConfig : public br::Asset {
public:
    br::AssetRef<SkinConfig> defaultPeopleSkin;  // fallback when the list is empty; may be none
    std::vector<br::AssetRef<SkinConfig>> peopleSkinList;

    template <class F>
    void Reflect(F& f) {
        f("defaultPeopleSkin", defaultPeopleSkin);
        f("peopleSkinList", peopleSkinList);
    }
};

class SkinsZombieConfig : public br::Asset {
public:
    br::AssetRef<SkinConfig> defaultZombieSkin;
    std::vector<br::AssetRef<SkinConfig>> zombieSkinList;

    template <class F>
    void Reflect(F& f) {
        f("defaultZombieSkin", defaultZombieSkin);
        f("zombieSkinList", zombieSkinList);
    }
};
