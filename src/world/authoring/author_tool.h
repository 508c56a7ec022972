// author_tool.h -- the command line of brainrun-author, the level designer's tool: it loads a
// scene file without running any game code, lists and edits its objects and fields, runs
// authoring commands on its components and writes the scene back in its canonical form (see
// docs/authoring.md for the commands).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace authoring {

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // a file could not be loaded or written, a command failed
constexpr int kExitUsage = 2;     // bad arguments

// Runs the tool on its arguments (without the program name). Results go to `out`, messages and
// errors to `err`. On any failure the scene file is left as it was.
int RunAuthorTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage text.
std::string AuthorToolUsage();

}  // namespace authoring
