// file_read.h -- a whole file read into memory, refusing folders and unreadable files by name.
//
// Reading a folder through a stream throws from deep inside the standard library; every loader
// reads through this instead and gets one message naming the file.
#pragma once

#include <filesystem>
#include <string>

namespace br {

// The whole file as bytes. False (and `error` = "<file>: cannot be read (...)") when it is
// missing, a folder or otherwise not a regular file, or cannot be read.
bool ReadTextFile(const std::filesystem::path& file, std::string& out, std::string& error);

}  // namespace br
