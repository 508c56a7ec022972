// file_read.cpp -- reading a whole file with a refusal message instead of an exception.
#include "platform/base/file_read.h"

#include <fstream>
#include <system_error>

namespace br {

bool ReadTextFile(const std::filesystem::path& file, std::string& out, std::string& error) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = file.string() + ": cannot be read";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = file.string() + ": cannot be read (" +
                (std::filesystem::is_directory(status) ? "a folder" : "not a regular file") + ")";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    try {
        // In blocks, with room for the whole file made first (a level's scene is megabytes).
        out.clear();
        if (const auto size = std::filesystem::file_size(file, ec); !ec) out.reserve(static_cast<std::size_t>(size));
        char block[1 << 16];
        while (in.read(block, sizeof block) || in.gcount() > 0) out.append(block, static_cast<std::size_t>(in.gcount()));
    } catch (const std::ios_base::failure& e) {
        error = file.string() + ": cannot be read (" + e.code().message() + ")";
        return false;
    }
    if (in.bad()) {
        error = file.string() + ": cannot be read";
        return false;
    }
    return true;
}

}  // namespace br
