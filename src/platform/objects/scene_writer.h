// scene_writer.h -- the canonical, compact text of a scene file, as the authoring tool writes it.
//
// The text holds what a level needs and no more, in one fixed form, so that level files stay small
// and diff cleanly:
//   - an object placed from a template (GameObject::sourceTemplate) is written as
//     {"template": "Name", ...} with only what differs from the template: its own placement, name,
//     flags, changed fields of the template's components, added components and added children.
//     When the difference cannot be said that way (a component removed or reordered, a child of the
//     template changed, removed or referenced from elsewhere) the object is written out in full;
//   - every other object and component is written with the values that differ from a fresh one;
//   - keys come in one order (template, name, id, active, layer, tag, position, rotation, scale,
//     components, children; type, id, enabled, fields), two-space indentation, floats as their
//     shortest text; ids are given only to what a reference points at, numbered from 1 in file
//     order.
// Reading the text back and writing it again gives the same bytes.
#pragma once

#include <string>

namespace br {

class Resources;
class Scene;

std::string WriteSceneFileText(const Scene& scene, Resources& resources);

}  // namespace br
