// child_process.cpp -- posix_spawnp, then a detached thread waiting for the child. A browser page
// starts no programs: there every start is refused.
#include "platform/system/child_process.h"

#if defined(__EMSCRIPTEN__)

namespace br {

// Starts helper programs without blocking the caller, and searches PATH for an executable. In an
// Emscripten build both functions just return false, and the exit callback is dropped uncalled.
bool SpawnDetached(const std::vector<std::string>&, std::function<void(int)>) { return false; }
bool InPath(const std::string&) { return false; }

}  // namespace br

#else

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace br {

bool SpawnDetached(const std::vector<std::string>& args, std::function<void(int exitCode)> onExit) {
    if (args.empty()) return false;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    // The argument array needs writable strings and a closing null; `copy` owns the characters and
    // must outlive the spawn call.
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, copy[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The thread outlives this function, so it holds the pid and callback by value.
    std::thread([pid, done = std::move(onExit)] {
        int status = 0;
        // A signal can interrupt the wait before the child ends, so it is retried.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (done) done(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return true;
}

bool InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        // Empty PATH entries are skipped.
        if (!dir.empty()) {
            const std::filesystem::path file = std::filesystem::path(dir) / program;
            // Directories usually carry the execute bit too, hence the second test.
            if (::access(file.c_str(), X_OK) == 0 && !std::filesystem::is_directory(file)) return true;
        }
        if (colon == std::string::npos) return false;
        rest = rest.substr(colon + 1);
    }
}

}  // namespace br

#endif
