// browser.cpp -- hands http(s) addresses to xdg-open without a shell.
#include "platform/system/browser.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <vector>

#include "platform/base/log.h"

extern char** environ;

namespace br {
namespace {
bool g_dryRun = false;
std::string g_last;
}  // namespace

bool Browser::IsOpenableUrl(const std::string& url) {
    const bool scheme = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (!scheme || url.size() > 2048) return false;
    const std::size_t hostStart = url.find("://") + 3;
    if (hostStart >= url.size() || url[hostStart] == '/') return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

void Browser::SetDryRun(bool dryRun) { g_dryRun = dryRun; }
const std::string& Browser::LastOpened() { return g_last; }

bool Browser::OpenUrl(const std::string& url) {
    if (!IsOpenableUrl(url)) {
        log::Warning("Browser: refused to open an address that is not a plain http or https address");
        return false;
    }
    g_last = url;
    if (g_dryRun) return true;
#if defined(__EMSCRIPTEN__)
    // In a browser the address opens in a new tab, with no way back to the game's page.
    const int opened = EM_ASM_INT({ return window.open(UTF8ToString($0), "_blank", "noopener") !== null ? 1 : 0; }, url.c_str());
    (void)opened;  // with "noopener" the browser never hands the tab back, even when it opened
    return true;
#else
    std::vector<std::string> args = {"xdg-open", url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // xdg-open returns at once after handing the address over; we do not wait for the browser.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
        log::Warning("Browser: xdg-open could not be started");
        return false;
    }
    int status = 0;
    waitpid(pid, &status, WNOHANG);
    return true;
#endif
}

}  // namespace br
