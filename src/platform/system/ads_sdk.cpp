// ads_sdk.cpp -- the simulated ad network: timed outcomes by profile, delivered on the main thread.
#include "platform/system/ads_sdk.h"
#include "platform/base/file_read.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace br {
namespace {

// Simulates an ad network as a queue of timed callbacks on the engine's unscaled clock. Load and
// show requests decide an outcome from the profile and queue it with Schedule; Tick, run from both
// the frame and the suspended hook, delivers what is due by raising signals. A successful load
// puts its unit on a ready list, a show takes it off again, and showing_ holds the one full-screen
// advertisement until Finish clears it and resumes the engine. Initialisation needs a well-formed
// key first, and loads that come due before it completes fail.
constexpr double kEventLatency = 0.1;  // seconds between a show call and its first event
constexpr double kClickAfter = 1.0;

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

bool AdsProfile::Load(const std::filesystem::path& file, AdsProfile& out, std::string& error) {
    std::string text;
    if (!ReadTextFile(file, text, error)) return false;
    // With exceptions switched off, a syntax error comes back as a discarded value, caught by the
    // next check.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = file.string() + ": not a JSON object";
        return false;
    }
    AdsProfile p;
    // An absent key keeps the default already in `p` and counts as success; both bounds are
    // inclusive.
    auto number = [&](const char* key, double& field, double lo, double hi) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_number() || it->get<double>() < lo || it->get<double>() > hi) {
            error = file.string() + ": \"" + key + "\" must be a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi);
            return false;
        }
        field = it->get<double>();
        return true;
    };
    // Unknown keys are refused so that a misspelt one cannot quietly leave its default in force.
    for (auto it = j.begin(); it != j.end(); ++it) {
        static const char* known[] = {"initLatency", "loadLatency", "fillRate", "viewer", "adDuration",
                                      "displayFailureRate"};
        if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; })) {
            error = file.string() + ": unknown key \"" + it.key() + "\"";
            return false;
        }
    }
    if (!number("initLatency", p.initLatency, 0, 600) || !number("loadLatency", p.loadLatency, 0, 600) ||
        !number("fillRate", p.fillRate, 0, 1) || !number("adDuration", p.adDuration, 0.1, 600) ||
        !number("displayFailureRate", p.displayFailureRate, 0, 1))
        return false;
    if (auto it = j.find("viewer"); it != j.end()) {
        // A viewer that is not a string becomes empty text here and ends in the error branch
        // below.
        const std::string v = it->is_string() ? it->get<std::string>() : "";
        if (v == "watch") {
            p.viewer = AdViewer::WatchToEnd;
        } else if (v == "close-early") {
            p.viewer = AdViewer::CloseEarly;
        } else if (v == "click-then-watch") {
            p.viewer = AdViewer::ClickThenWatch;
        } else {
            error = file.string() + ": \"viewer\" must be \"watch\", \"close-early\" or \"click-then-watch\"";
            return false;
        }
    }
    // Written only once everything has passed, so a broken file leaves the caller's profile as it
    // was.
    out = p;
    return true;
}

// The draws for fill and display failures start from the engine's seed option, mixed with a
// constant so that the two seeds differ.
AdsSdk::AdsSdk(Engine& engine) : engine_(engine), random_(engine.options().seed ^ 0xad5ad5ad5ULL) {}

// The engine must not stay suspended for an advertisement whose closing event is dropped along
// with the queue.
AdsSdk::~AdsSdk() {
    if (showing_) engine_.SetSuspended(false);
}

// Checks the shape only: exactly 86 characters, each an ASCII letter, a digit, '-' or '_'.
bool AdsSdk::IsWellFormedKey(const std::string& key) {
    return key.size() == 86 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

std::string AdsSdk::ReadConfiguredKey() {
    // An empty variable counts as unset and falls through to the file.
    if (const char* env = std::getenv("BRAINRUN_ADS_SDK_KEY"); env && *env) return env;
    std::filesystem::path dir;
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME. Once an absolute one is chosen, a
    // missing key file there does not lead back to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        dir = std::filesystem::path(xdg) / "brainrun";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::filesystem::path(home) / ".config" / "brainrun";
    } else {
        return {};
    }
    std::ifstream in(dir / "ads_sdk_key");
    std::string key;
    // Only the first line counts; trailing blanks and a carriage return are stripped because the
    // length check would reject them.
    if (in) std::getline(in, key);
    while (!key.empty() && (key.back() == '\r' || key.back() == ' ' || key.back() == '\t')) key.pop_back();
    return key;
}

void AdsSdk::SetSdkKey(const std::string& key) {
    key_ = key;
    keyValid_ = IsWellFormedKey(key);
}

// Repeated calls while starting or initialised do nothing, but after a failure a new key can be
// set and this called again. A failure raises no event.
void AdsSdk::InitializeSdk() {
    if (state_ == State::Starting || state_ == State::Initialized) return;
    if (!keyValid_) {
        state_ = State::Failed;
        // The key itself never goes into a log line, however malformed it is.
        // No key at all is the normal state of a development machine: one line that says so and
        // how to turn advertisements on. A key that is set but malformed is a real fault.
        if (key_.empty()) {
            log::Info("Ads SDK: advertisements are off (no SDK key); set BRAINRUN_ADS_SDK_KEY or write the key to "
                      "~/.config/brainrun/ads_sdk_key to turn them on");
        } else {
            log::Error("Ads SDK: initialisation failed: the SDK key is not an 86-character key");
        }
        return;
    }
    state_ = State::Starting;
    Schedule(profile_.initLatency, [this] {
        state_ = State::Initialized;
        OnSdkInitialized.Raise();
    });
}

double AdsSdk::Now() const { return engine_.time().unscaledTime; }

// The running order number breaks ties, so callbacks due at the same moment go out in the order
// they were requested.
void AdsSdk::Schedule(double delay, std::function<void()> deliver) {
    pending_.push_back({Now() + delay, nextOrder_++, std::move(deliver)});
}

void AdsSdk::FrameUpdate(float) { Tick(); }
// A showing advertisement suspends the engine, so its own end has to be delivered from this hook.
void AdsSdk::Suspended(float) { Tick(); }

void AdsSdk::Tick() {
    // The small margin keeps rounding in the summed times from pushing a due event into the next
    // frame.
    const double now = Now() + 1e-9;
    // Deliveries may schedule more; anything due by now goes in time order, then request order.
    while (true) {
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->at > now) continue;
            if (due == pending_.end() || it->at < due->at || (it->at == due->at && it->order < due->order)) due = it;
        }
        if (due == pending_.end()) return;
        // Moved out and erased before the call, because the callback may schedule more and
        // reallocate the vector, which would invalidate `due`.
        std::function<void()> deliver = std::move(due->deliver);
        pending_.erase(due);
        deliver();
    }
}

void AdsSdk::Load(Kind kind, const std::string& unit) {
    const bool interstitial = kind == Kind::Interstitial;
    ++(interstitial ? counters_.interstitialLoads : counters_.rewardedLoads);
    // Initialisation is checked when the load comes due, not when it is requested. With the
    // defaults, a load requested together with InitializeSdk comes due at 1.0 s, after
    // initialisation at 0.5 s, and can succeed.
    Schedule(profile_.loadLatency, [this, interstitial, unit] {
        auto& failed = interstitial ? OnInterstitialLoadFailed : OnRewardedLoadFailed;
        if (state_ != State::Initialized) {
            failed.Raise(unit, kNotInitialized);
            return;
        }
        // A fill rate of 1 skips the random draw altogether.
        const bool filled = profile_.fillRate >= 1.0 || random_.Value() < profile_.fillRate;
        if (!filled) {
            failed.Raise(unit, kNoFill);
            return;
        }
        auto& ready = interstitial ? readyInterstitials_ : readyRewarded_;
        // A unit is listed once however often it loads, so two loads still give a single show,
        // though each raises its loaded event.
        if (!Contains(ready, unit)) ready.push_back(unit);
        (interstitial ? OnInterstitialLoaded : OnRewardedLoaded).Raise(unit);
    });
}

void AdsSdk::LoadInterstitial(const std::string& unit) { Load(Kind::Interstitial, unit); }
void AdsSdk::LoadRewardedAd(const std::string& unit) { Load(Kind::Rewarded, unit); }
bool AdsSdk::IsInterstitialReady(const std::string& unit) const { return Contains(readyInterstitials_, unit); }
bool AdsSdk::IsRewardedAdReady(const std::string& unit) const { return Contains(readyRewarded_, unit); }
void AdsSdk::ShowInterstitial(const std::string& unit) { Show(Kind::Interstitial, unit); }
void AdsSdk::ShowRewardedAd(const std::string& unit) { Show(Kind::Rewarded, unit); }

void AdsSdk::Show(Kind kind, const std::string& unit) {
    const bool interstitial = kind == Kind::Interstitial;
    auto& ready = interstitial ? readyInterstitials_ : readyRewarded_;
    auto& displayFailed = interstitial ? OnInterstitialDisplayFailed : OnRewardedDisplayFailed;
    // Must be worked out before the erase below, which removes the unit it looks for. The random
    // draw happens only for a ready unit with nothing else showing.
    const bool failure = !Contains(ready, unit) || showing_.has_value() ||
                         (profile_.displayFailureRate > 0.0 && random_.Value() < profile_.displayFailureRate);
    std::erase(ready, unit);  // a shown (or failed) advertisement is used up
    if (failure) {
        Schedule(kEventLatency, [&displayFailed, unit] { displayFailed.Raise(unit, kDisplayFailed); });
        return;
    }
    showing_ = Showing{kind, unit, Now() + profile_.adDuration};
    // Identifies this show, so that timers left from an advertisement closed by hand cannot end or
    // click a later one.
    const std::uint64_t serial = ++showSerial_;
    engine_.SetSuspended(true);
    if (interstitial) {
        ++counters_.interstitialsShown;
    } else {
        ++counters_.rewardedShown;
        Schedule(kEventLatency, [this, unit] { OnRewardedDisplayed.Raise(unit); });
    }
    auto still = [this, serial] { return showing_ && showSerial_ == serial; };
    switch (profile_.viewer) {
        case AdViewer::WatchToEnd:
            Schedule(profile_.adDuration, [this, still] {
                if (still()) Finish(true);
            });
            break;
        case AdViewer::CloseEarly:
            // With the default 5 s advertisement this closes at 2.5 s, without a reward.
            Schedule(profile_.adDuration / 2.0, [this, still] {
                if (still()) Finish(false);
            });
            break;
        case AdViewer::ClickThenWatch:
            // Capped at half the duration so the click precedes the end: 1 s into a 5 s
            // advertisement, 0.5 s into a 1 s one.
            Schedule(std::min(kClickAfter, profile_.adDuration / 2.0), [this, still, interstitial, unit] {
                if (!still()) return;
                (interstitial ? OnInterstitialClicked : OnRewardedClicked).Raise(unit);
            });
            Schedule(profile_.adDuration, [this, still] {
                if (still()) Finish(true);
            });
            break;
    }
}

void AdsSdk::Finish(bool watchedToEnd) {
    if (!showing_) return;
    // The copy outlives the reset. State is cleared and the engine resumed before any event, so a
    // handler can show another advertisement and its suspension stays in force.
    const Showing s = *showing_;
    showing_.reset();
    engine_.SetSuspended(false);
    if (s.kind == Kind::Interstitial) {
        OnInterstitialHidden.Raise(s.unit);
        return;
    }
    // The reward comes before the hidden event, so a listener for the latter already knows whether
    // it was earned.
    if (watchedToEnd) OnRewardedReceivedReward.Raise(s.unit, "reward", 1);
    OnRewardedHidden.Raise(s.unit);
}

// Clamped because the end time can pass shortly before the next Tick closes the advertisement.
double AdsSdk::FullScreenSecondsLeft() const { return showing_ ? std::max(0.0, showing_->endsAt - Now()) : 0.0; }

void AdsSdk::CloseFullScreen() {
    // Elapsed time decides the reward, whatever the profile's viewer: closing a 5 s rewarded
    // advertisement at 3 s earns none.
    if (showing_) Finish(Now() + 1e-9 >= showing_->endsAt);
}

// There is one banner slot: creating another replaces the current one, and it stays hidden until
// ShowBanner names the same unit.
void AdsSdk::CreateBanner(const std::string& unit, BannerPosition) {
    banner_ = unit;
    bannerVisible_ = false;
    ++counters_.bannersCreated;
    ++counters_.bannerCalls;
}

void AdsSdk::ShowBanner(const std::string& unit) {
    ++counters_.bannerCalls;
    if (banner_ && *banner_ == unit) bannerVisible_ = true;
}

// A call for a unit other than the current banner is counted but changes nothing.
void AdsSdk::DestroyBanner(const std::string& unit) {
    ++counters_.bannerCalls;
    if (banner_ && *banner_ == unit) {
        banner_.reset();
        bannerVisible_ = false;
    }
}

std::optional<std::string> AdsSdk::VisibleBanner() const {
    if (banner_ && bannerVisible_) return banner_;
    return std::nullopt;
}

}  // namespace br
