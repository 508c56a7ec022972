// layers.h -- the project's layer table: 32 layers by number, some with names.
// Read from content/layers.json ({"8": "People", ...}) when the engine starts; built-in names
// otherwise.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace br {

class Layers {
public:
    static constexpr int kCount = 32;
    // Layer number of a name, or -1.
    static int NameToLayer(std::string_view name);
    // Name of a layer, or empty.
    static const std::string& LayerToName(int layer);
    // Mask with the bits of the named layers; unknown names add nothing.
    static unsigned GetMask(std::initializer_list<std::string_view> names);
    // Replaces the table from a file; false (table unchanged) when the file is broken.
    static bool LoadFile(const std::filesystem::path& file, std::string* error = nullptr);
    static void ResetToDefaults();
};

}  // namespace br
