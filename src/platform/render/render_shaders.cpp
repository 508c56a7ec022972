// render_shaders.cpp -- the renderer's GLSL sources. Only features both GLSL 3.30 core and
// GLSL ES 3.00 have are used: in/out, explicit attribute and output locations, std140 uniform
// blocks, integer uniforms and bit operations, dFdx/dFdy, texture(), texelFetch() of float
// textures, gl_InstanceID.
#include "platform/render/render_shaders.h"

namespace br::shaders {

// The version line has to come first in GLSL, so `defines` can't carry one of its own. It is
// pasted in as it stands and must hold whole directives, such as `#define SKINNED`. Neither
// pointer may be null, since both are appended as C strings.
std::string ShaderSource(const char* body, const char* defines) {
#if defined(BRAINRUN_GLES)
    // ES gives fragment shaders no default float precision, so one must be set before the body
    // declares its first float.
    std::string s = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
    std::string s = "#version 330 core\n";
#endif
    // The defines go in ahead of the body, because its `#ifdef` tests only see what was defined
    // above them.
    s += defines;
    // Ends the last directive even if `defines` has no line break at its end.
    s += "\n";
    s += body;
    return s;
}

// The palette texture's width must be a multiple of four, because a matrix's four texels are read
// from one row. With base 10 and stride 21, instance 2 has its placement at matrix 52 and joint 3
// at matrix 56; that is texel 224, or column 96 of row 1 in a texture 128 wide. Weights are not
// normalised here, so they should sum to one. A vertex without weights still gets its instance's
// placement. `vNormal` leaves with whatever scale the model has, and the fragment stage normalises
// it.
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
#ifdef SKINNED
layout(location = 4) in vec4 aJoints;
layout(location = 5) in vec4 aWeights;
// Skinned characters are drawn instanced: every instance's placement and bone palette lie in a
// float texture, four texels (the columns) per matrix, `uPaletteStride` matrices per instance
// from `uPaletteBase` on: the placement first, then one matrix per joint.
uniform highp sampler2D uPalettes;
uniform int uPaletteBase;
uniform int uPaletteStride;
mat4 PaletteMatrix(int index) {
    int texel = index * 4;
    int width = textureSize(uPalettes, 0).x;
    ivec2 at = ivec2(texel % width, texel / width);
    return mat4(texelFetch(uPalettes, at, 0), texelFetch(uPalettes, at + ivec2(1, 0), 0),
                texelFetch(uPalettes, at + ivec2(2, 0), 0), texelFetch(uPalettes, at + ivec2(3, 0), 0));
}
#else
layout(location = 6) in vec4 aModel0;
layout(location = 7) in vec4 aModel1;
layout(location = 8) in vec4 aModel2;
layout(location = 9) in vec4 aModel3;
#endif
uniform mat4 uViewProj;
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;

void main() {
#ifdef SKINNED
    int first = uPaletteBase + gl_InstanceID * uPaletteStride;
    mat4 skin = aWeights.x * PaletteMatrix(first + 1 + int(aJoints.x)) +
                aWeights.y * PaletteMatrix(first + 1 + int(aJoints.y)) +
                aWeights.z * PaletteMatrix(first + 1 + int(aJoints.z)) +
                aWeights.w * PaletteMatrix(first + 1 + int(aJoints.w));
    // Weights summing to zero mark a vertex that stays in the bind pose.
    if (dot(aWeights, vec4(1.0)) < 0.001) skin = mat4(1.0);
    mat4 model = PaletteMatrix(first) * skin;
#else
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
#endif
    vec4 world = model * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = mat3(model) * aNormal;
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProj * world;
}
)";

// The flags are bits and combine: 5 is flat with fog. Unlit skips the rim as well as the light,
// but emission and fog still apply, fog last so that it covers the glow too. `uLightDir` must have
// unit length, as it is used without normalising. The rim is added to alpha as well, so the edges
// of a see-through mesh stay visible: `uRim` 0.8 where the normal and view give 0.5 adds 0.1. A
// fog range of 20 to 60 mixes in a quarter at distance 30, and the 0.001 floor avoids dividing by
// zero when both ends are equal.
const char* const kMeshFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform vec3 uLightDir;  // the way the light travels
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPos;
uniform vec3 uFogColor;
uniform vec2 uFogRange;  // start, end
uniform int uFlags;      // 1 flat, 2 unlit, 4 fog
uniform float uRim;
uniform vec3 uEmission;
layout(location = 0) out vec4 oColor;

void main() {
    vec4 base = uColor * vColor * texture(uTexture, vUv);
    vec3 toCamera = normalize(uCameraPos - vWorldPos);
    vec3 rgb = base.rgb;
    float alpha = base.a;
    if ((uFlags & 2) == 0) {
        vec3 n;
        if ((uFlags & 1) != 0) {
            // The face's own normal from the screen-space slope of the position: faceted shading
            // without duplicating vertices. Its sign depends on the screen's orientation, so it
            // is turned towards the viewer.
            n = normalize(cross(dFdx(vWorldPos), dFdy(vWorldPos)));
            if (dot(n, toCamera) < 0.0) n = -n;
        } else {
            n = normalize(vNormal);
            if (!gl_FrontFacing) n = -n;
        }
        float diffuse = max(dot(n, -uLightDir), 0.0);
        rgb *= uAmbient + uLightColor * diffuse;
        float rim = uRim * pow(1.0 - max(dot(n, toCamera), 0.0), 3.0);
        rgb += vec3(rim);
        alpha = clamp(alpha + rim, 0.0, 1.0);
    }
    rgb += uEmission;
    if ((uFlags & 4) != 0) {
        float d = length(uCameraPos - vWorldPos);
        float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
        rgb = mix(rgb, uFogColor, f);
    }
    oColor = vec4(rgb, alpha);
}
)";

// The quad lies flat at the ground height, and `vLocal` stays unscaled so that the fragment stage
// measures distance in radii.
const char* const kShadowVertex = R"(
layout(location = 0) in vec2 aCorner;  // -1..1
layout(location = 1) in vec4 aShadow;  // centre x, ground y, centre z, radius
layout(location = 2) in float aAlpha;
uniform mat4 uViewProj;
out vec2 vLocal;
out float vAlpha;
out vec3 vWorldPos;

void main() {
    vec3 world = vec3(aShadow.x + aCorner.x * aShadow.w, aShadow.y, aShadow.z + aCorner.y * aShadow.w);
    vLocal = aCorner;
    vAlpha = aAlpha;
    vWorldPos = world;
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// The disc is full up to 0.3 of the radius, half at 0.65 and gone at 1, which cuts off the quad's
// corners at about 1.41. Fog lowers the alpha instead of mixing in a colour, so a shadow fades out
// with distance: alpha 0.6 at 0.65 radii, halfway through the fog, gives 0.15.
const char* const kShadowFragment = R"(
in vec2 vLocal;
in float vAlpha;
in vec3 vWorldPos;
uniform vec3 uCameraPos;
uniform vec2 uFogRange;
uniform int uFog;
layout(location = 0) out vec4 oColor;

void main() {
    float d = length(vLocal);
    float a = vAlpha * (1.0 - smoothstep(0.3, 1.0, d));
    if (uFog != 0) {
        float dist = length(uCameraPos - vWorldPos);
        a *= 1.0 - clamp((dist - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    }
    if (a <= 0.002) discard;
    oColor = vec4(0.0, 0.0, 0.0, a);
}
)";

// The size is the full width, hence the half. The camera vectors need unit length, or they would
// scale the particle too.
const char* const kParticleVertex = R"(
layout(location = 0) in vec2 aCorner;    // -1..1
layout(location = 1) in vec4 aParticle;  // position, size
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;
out vec2 vLocal;
out vec4 vColor;

void main() {
    float half_size = aParticle.w * 0.5;
    vec3 world = aParticle.xyz + (uCameraRight * aCorner.x + uCameraUp * aCorner.y) * half_size;
    vLocal = aCorner;
    vColor = aColor;
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

const char* const kParticleFragment = R"(
in vec2 vLocal;
in vec4 vColor;
layout(location = 0) out vec4 oColor;

void main() {
    float a = vColor.a * (1.0 - smoothstep(0.55, 1.0, length(vLocal)));
    if (a <= 0.002) discard;
    oColor = vec4(vColor.rgb, a);
}
)";

// Pixels map to -1..1 without flipping y, as both origins are at the bottom: x 320 on a 1280 wide
// screen becomes -0.5. Depth is the same for every quad, so draw order alone decides what covers
// what.
const char* const kUiVertex = R"(
layout(location = 0) in vec2 aPosition;  // screen pixels, origin bottom-left
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;  // 0..1 across the whole element, for fills
layout(location = 4) in vec4 aFill;   // method, origin, amount, clockwise
layout(location = 5) in float aMode;  // 0 colour picture, 1 glyph coverage
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
out vec4 vFill;
out float vMode;

void main() {
    vUv = aUv;
    vColor = aColor;
    vLocal = aLocal;
    vFill = aFill;
    vMode = aMode;
    gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Method and origin arrive as interpolated floats, so adding 0.5 before the cast rounds them.
// Methods other than 0, 1 and 2 are radial, with origins 0 bottom, 1 right, 2 top and otherwise
// left. For a clockwise quarter from the top, a point up and to the right is an eighth of a turn
// along and is kept; one straight left gives minus a quarter, which `mod` makes three quarters,
// and is dropped. Glyphs take their alpha from the red channel over white, so the vertex colour
// alone tints them.
const char* const kUiFragment = R"(
in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
in vec4 vFill;
in float vMode;
uniform sampler2D uTexture;
layout(location = 0) out vec4 oColor;

const float TAU = 6.28318530718;

bool Filled() {
    int method = int(vFill.x + 0.5);
    int origin = int(vFill.y + 0.5);
    float amount = vFill.z;
    if (method == 0 || amount >= 1.0) return true;
    if (amount <= 0.0) return false;
    if (method == 1) return origin == 0 ? vLocal.x <= amount : vLocal.x >= 1.0 - amount;
    if (method == 2) return origin == 0 ? vLocal.y <= amount : vLocal.y >= 1.0 - amount;
    // Radial: the angle from the origin's direction, clockwise or not, as a share of a turn.
    vec2 p = vLocal - 0.5;
    float start = origin == 0 ? -0.25 * TAU : origin == 1 ? 0.0 : origin == 2 ? 0.25 * TAU : 0.5 * TAU;
    float a = atan(p.y, p.x);
    float turn = vFill.w > 0.5 ? start - a : a - start;
    turn = mod(turn, TAU);
    return turn <= amount * TAU;
}

void main() {
    if (!Filled()) discard;
    vec4 t = texture(uTexture, vUv);
    if (vMode > 0.5) t = vec4(1.0, 1.0, 1.0, t.r);
    vec4 c = vColor * t;
    if (c.a <= 0.002) discard;
    oColor = c;
}
)";

}  // namespace br::shaders
