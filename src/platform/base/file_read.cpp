// file_read.cpp -- reading a whole file with a refusal message instead of an exception.
#include "platform/base/file_read.h"

#include <fstream>
#include <iterator>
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
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
