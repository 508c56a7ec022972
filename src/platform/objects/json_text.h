// json_text.h -- reading JSON text and files, with one refusal message for every way they can be bad.
//
// Every loader of the content folder (scenes, the build list, templates, assets) and the authoring
// tool read through these, so that a file that is not there, a folder in its place, text that is
// not JSON, a number beyond the double range or nesting deeper than any content needs is refused
// with a message naming the file, never thrown past the caller.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/file_read.h"
#include "platform/objects/reflect_json.h"

namespace br {

// Deeper nesting is refused before parsing: the readers above the parser walk the document
// recursively, and no scene, template or asset comes near this.
inline constexpr int kMaxJsonDepth = 256;

// Parses `text`; false and `error` = "<where>: not valid JSON (...)" on any fault.
bool ParseJsonText(std::string_view text, const std::string& where, Json& out, std::string& error);

// ReadTextFile then ParseJsonText, naming the file.
bool ReadJsonFile(const std::filesystem::path& file, Json& out, std::string& error);

}  // namespace br
