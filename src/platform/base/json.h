// json.h -- the project's JSON value type, declared here on purpose and only here.
//
// Scene and template files, layer tables, run reports and the advertising configuration are JSON;
// the type registration files and the authoring tool read and write field values through it
// (reflect_json.h). Rather than hide the JSON library behind a wrapper of our own that would repeat
// its whole interface, this header names it as part of the engine layer's vocabulary, as glm is for
// vectors: code outside the engine layer that needs JSON includes this header, never the library's.
#pragma once

#include <nlohmann/json.hpp>

namespace br {

// Objects keep their keys in insertion order, so written files read in the order they were made.
using Json = nlohmann::ordered_json;

}  // namespace br
