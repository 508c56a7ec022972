// file_write.h -- how the authoring tool writes files: only when the bytes change, and through a
// temporary file beside the target that is renamed over it, so that a failed or interrupted write
// never leaves a half-written scene or mesh behind.
#pragma once

#include <filesystem>
#include <string>

namespace authoring {

// True when the file was written, false when it already held exactly `bytes`. Throws
// std::runtime_error naming the file when it cannot be written; the old file is then untouched.
bool WriteFileIfChanged(const std::filesystem::path& file, const std::string& bytes);

// The whole file, or throws std::runtime_error naming it.
std::string ReadWholeFile(const std::filesystem::path& file);

}  // namespace authoring
