// authoring_commands.cpp -- the table of authoring commands, keyed by component type and name.
#include "world/authoring/authoring_commands.h"

#include <algorithm>
#include <map>
#include <utility>

namespace authoring {
namespace {

// Maps a component type and command name to a plain function pointer, in one table that
// registration fills and lookup and listing read. Being a function-local static, it is built on
// first use, whichever caller comes first.
std::map<std::pair<std::string, std::string>, CommandFn, std::less<>>& Table() {
    static std::map<std::pair<std::string, std::string>, CommandFn, std::less<>> table;
    return table;
}

}  // namespace

void RegisterCommand(std::string_view componentType, std::string_view command, CommandFn fn) {
    Table()[{std::string(componentType), std::string(command)}] = fn;
}

CommandFn FindCommand(std::string_view componentType, std::string_view command) {
    auto& table = Table();
    auto it = table.find(std::pair<std::string, std::string>(componentType, command));
    return it == table.end() ? nullptr : it->second;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const auto& [key, fn] : Table()) names.push_back(key.first + "." + key.second);
    // The map orders by type, then command, which can differ from the joined text: type "A"
    // precedes "A-B", yet "A-B.x" sorts before "A.x".
    std::sort(names.begin(), names.end());
    return names;
}

void RegisterAuthoringCommands() {
    // The static's initializer runs on the first call only, so later calls cannot overwrite a
    // command replaced since.
    static const bool once = [] {
        RegisterGenerationCommands();
        RegisterMeshCombineCommands();
        return true;
    }();
    (void)once;
}

}  // namespace authoring
