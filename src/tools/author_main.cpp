// author_main.cpp -- brainrun-author, the level designer's command-line tool (docs/authoring.md).
#include <iostream>
#include <string>
#include <vector>

#include "game/register.h"
#include "platform/base/log.h"
#include "tools/author_tool.h"
#include "world/authoring/authoring_commands.h"

int main(int argc, char** argv) {
    // The tool reports what matters itself; the engine's log lines reach the user through it.
    br::log::SetConsoleEnabled(false);
    game::RegisterGameTypes();
    authoring::RegisterAuthoringCommands();
    std::vector<std::string> args(argv + 1, argv + argc);
    return authoring::RunAuthorTool(args, std::cout, std::cerr);
}
