// run_program.h -- runs a built program (the game, the authoring tool) as a user would from a
// shell, and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test {

struct ProgramRun {
    int exitCode = -1;   // -1 when it could not start or did not exit by itself
    std::string output;  // standard output and standard error together
};

inline ProgramRun RunProgram(const std::string& commandLine) {
    ProgramRun run;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) run.output += buf;
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace test
