// child_process.h -- starting a helper program (the notifier, the browser opener) without a shell
// and without waiting for it: a watcher thread reaps it, so no finished child stays a zombie and
// no frame waits on a slow helper.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace br {

// Starts `args[0]` (looked up in PATH) with `args`; `onExit` (may be empty) runs on the watcher
// thread with the exit code, or -1 when the program died of a signal. False when it could not be
// started.
bool SpawnDetached(const std::vector<std::string>& args, std::function<void(int exitCode)> onExit = {});

// Whether `program` is an executable file in one of PATH's folders.
bool InPath(const std::string& program);

}  // namespace br
