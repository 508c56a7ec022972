// material.h -- how a mesh is coloured and lit: a configuration asset loaded by name from
// content/assets/<Name>.json, for example
//   {"type": "Material", "fields": {"color": [0.45, 0.8, 0.3, 1], "texture": "ZombieAtlas"}}
// The texture is a PNG under content/textures (the name without ".png"); its colour, the
// material's colour and the mesh's vertex colours multiply.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/math.h"
#include "platform/objects/reflect.h"

namespace br {

enum class BlendMode : std::int32_t {
    Opaque = 0,
    Transparent = 1,  // alpha-blended, drawn after opaque things, farthest first
    Additive = 2,     // adds light: beams, flashes, glows
};

class Material : public Asset {
public:
    Color color;
    std::string texture;       // empty: none
    bool flatShading = true;   // one normal per face, the faceted low-poly look
    bool unlit = false;        // the colour as it is, without light, shadow side or fog
    BlendMode blend = BlendMode::Opaque;
    bool doubleSided = false;  // draw the back faces too
    bool fog = true;           // fades into the fog colour with distance
    float rim = 0.0f;          // brightens edges seen at a grazing angle (bubbles, highlights), 0..1
    Color emission{0.0f, 0.0f, 0.0f, 1.0f};  // added after lighting

    template <class F>
    void Reflect(F& f) {
        f("color", color);
        f("texture", texture);
        f("flatShading", flatShading);
        f("unlit", unlit);
        f("blend", blend);
        f("doubleSided", doubleSided);
        f("fog", fog);
        f("rim", rim);
        f("emission", emission);
    }
};

}  // namespace br
