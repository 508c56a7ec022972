// file_write.cpp -- writing files only when they change, through a temporary file and a rename.
#include "world/authoring/file_write.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "platform/objects/json_text.h"

namespace authoring {

// Reads whole files into strings and replaces a file only when its bytes differ. A write compares
// the existing contents first, puts the new bytes into a temporary beside the target and then
// renames it over the target, which keeps its old bytes until that last step. Failures surface as
// std::runtime_error, after an attempt to remove the temporary.
std::string ReadWholeFile(const std::filesystem::path& file) {
    std::string text;
    std::string error;
    if (!br::ReadTextFile(file, text, error)) throw std::runtime_error(error);
    return text;
}

bool WriteFileIfChanged(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // An existing file that cannot be opened or read counts as changed and falls through
            // to the write.
            if (!in.bad() && old == bytes) return false;
        }
    }
    // The temporary lives in the same folder, so the rename cannot cross file systems.
    std::filesystem::path temp = file;
    // The process id keeps two processes writing the same target at once from sharing a temporary.
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temp, ec);
            throw std::runtime_error(file.string() + ": cannot be written (temporary file " + temp.string() + ")");
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        // A separate code keeps the rename's reason in ec for the message.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error(file.string() + ": cannot be replaced (" + ec.message() + ")");
    }
    return true;
}

}  // namespace authoring
