// layers.cpp -- the layer table.
#include "platform/objects/layers.h"
#include "platform/base/file_read.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>

namespace br {
namespace {

// Keeps one process-wide array of 32 names indexed by layer number, where an empty string marks an
// unnamed layer. Lookups by name scan it from 0 up, and lookups by number index it. It starts from
// the built-in names; LoadFile fills a separate array and swaps it in after the last entry has
// passed, so a refused file changes nothing.
std::array<std::string, Layers::kCount> Defaults() {
    std::array<std::string, Layers::kCount> t;
    t[0] = "Default";
    t[1] = "TransparentFX";
    t[2] = "Ignore Raycast";
    t[4] = "Water";
    t[5] = "UI";
    // Characters sit on 9 and 10: bombs act on exactly these two layers by number.
    t[9] = "People";
    t[10] = "Zombie";
    t[12] = "Location";
    return t;
}

std::array<std::string, Layers::kCount>& Table() {
    static std::array<std::string, Layers::kCount> table = Defaults();
    return table;
}

}  // namespace

int Layers::NameToLayer(std::string_view name) {
    // Unnamed slots are empty strings, so an empty name would otherwise match the first gap, layer
    // 3 in the defaults.
    if (name.empty()) return -1;
    const auto& t = Table();
    for (int i = 0; i < kCount; ++i) {
        if (t[static_cast<std::size_t>(i)] == name) return i;
    }
    return -1;
}

const std::string& Layers::LayerToName(int layer) {
    static const std::string empty;
    if (layer < 0 || layer >= kCount) return empty;
    return Table()[static_cast<std::size_t>(layer)];
}

unsigned Layers::GetMask(std::initializer_list<std::string_view> names) {
    unsigned mask = 0;
    for (std::string_view n : names) {
        const int l = NameToLayer(n);
        // "Water" and "UI" sit on 4 and 5 by default and give 0x30. The 1 is unsigned so that
        // layer 31 can use the top bit.
        if (l >= 0) mask |= 1u << l;
    }
    return mask;
}

bool Layers::LoadFile(const std::filesystem::path& file, std::string* error) {
    std::string text;
    std::string why;
    if (!ReadTextFile(file, text, why)) {
        if (error) *error = why;
        return false;
    }
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = file.string() + ": not a JSON object of layer numbers to names";
        return false;
    }
    // Starts blank: a layer the file leaves out ends up unnamed, even if it has a built-in name.
    std::array<std::string, kCount> next;
    for (auto it = j.begin(); it != j.end(); ++it) {
        int n = -1;
        try {
            std::size_t used = 0;
            n = std::stoi(it.key(), &used);
            // stoi stops at the first non-digit: "8x" yields 8 with used 1, and the length 2 turns
            // it away.
            if (used != it.key().size()) n = -1;
        } catch (...) {
            n = -1;
        }
        if (n < 0 || n >= kCount || !it->is_string()) {
            if (error) *error = file.string() + ": entry \"" + it.key() + "\" is not a layer number 0-31 with a name";
            return false;
        }
        next[static_cast<std::size_t>(n)] = it->get<std::string>();
    }
    Table() = next;
    return true;
}

void Layers::ResetToDefaults() { Table() = Defaults(); }

}  // namespace br
