// browser.cpp -- hands http(s) addresses to xdg-open without a shell.
#include "platform/system/browser.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <vector>

#include "platform/base/log.h"
#include "platform/system/child_process.h"

namespace br {
namespace {
bool g_dryRun = false;
std::string g_last;

// The code point of the UTF-8 sequence at `i` (advancing `i`), or -1 for bytes that are not
// well-formed UTF-8 (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF).
long NextCodePoint(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = 0;
    long cp = 0;
    if (b0 >= 0xc2 && b0 <= 0xdf) extra = 1, cp = b0 & 0x1f;
    else if (b0 >= 0xe0 && b0 <= 0xef) extra = 2, cp = b0 & 0x0f;
    else if (b0 >= 0xf0 && b0 <= 0xf4) extra = 3, cp = b0 & 0x07;
    else return -1;
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i++]);
        if ((b & 0xc0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3f);
    }
    static const long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
    return cp;
}

// Characters that change how the text around them is shown (bidirectional embeddings,
// overrides and isolates, and the invisible marks): an address never needs them, and they can
// make the address shown differ from the one opened.
bool ChangesDisplayOrder(long cp) {
    return (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200e || cp == 0x200f ||
           cp == 0x061c;
}

}  // namespace

bool Browser::IsOpenableUrl(const std::string& url) {
    const bool scheme = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (!scheme || url.size() > 2048) return false;
    const std::size_t hostStart = url.find("://") + 3;
    if (hostStart >= url.size() || url[hostStart] == '/') return false;
    for (std::size_t i = 0; i < url.size();) {
        const long cp = NextCodePoint(url, i);
        if (cp < 0 || cp <= 0x20 || (cp >= 0x7f && cp <= 0x9f) || ChangesDisplayOrder(cp)) return false;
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
    // xdg-open hands the address over and ends; a watcher thread reaps it, so opening pages
    // leaves no finished child behind and the frame does not wait. "--" is not used: xdg-open
    // takes no options after the first argument, and the address cannot start with '-'.
    if (!SpawnDetached({"xdg-open", url})) {
        log::Warning("Browser: xdg-open could not be started");
        return false;
    }
    return true;
#endif
}

}  // namespace br
