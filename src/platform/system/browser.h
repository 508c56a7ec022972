// browser.h -- opening an address in the system's browser.
// Only http and https addresses are opened, by starting the desktop's opener directly (no shell
// sees the address). Everything else is refused with a log line.
#pragma once

#include <string>

namespace br {

class Browser {
public:
    // True when the address was handed to the opener.
    static bool OpenUrl(const std::string& url);
    // The check on its own: an http(s) address without spaces or control characters.
    static bool IsOpenableUrl(const std::string& url);
    // Records instead of opening (tests and headless runs); the last address handed over.
    static void SetDryRun(bool dryRun);
    static const std::string& LastOpened();
};

}  // namespace br
