// render_shaders.h -- inside the engine layer: the renderer's GLSL sources. Each is written once
// in the common subset of GLSL 3.30 core and GLSL ES 3.00; ShaderSource() puts the right version
// line (and, for ES, the precision lines) in front.
#pragma once

#ifndef BRAINRUN_BUILDING_RENDER
#error "render_shaders.h is internal to the render facility; include platform/render/render.h instead"
#endif

#include <string>

namespace br::shaders {

// Desktop OpenGL 3.3 core, or OpenGL ES 3.0 when the engine is built for phones.
std::string ShaderSource(const char* body, const char* defines = "");

extern const char* const kMeshVertex;    // static (instanced) and, with SKINNED, skinned meshes
extern const char* const kMeshFragment;
extern const char* const kShadowVertex;  // blob shadows: instanced discs on the ground
extern const char* const kShadowFragment;
extern const char* const kParticleVertex;  // camera-facing soft discs
extern const char* const kParticleFragment;
extern const char* const kUiVertex;  // screen-pixel quads: sprites with fills, glyphs
extern const char* const kUiFragment;

}  // namespace br::shaders
