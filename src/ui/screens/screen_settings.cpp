// screen_settings.cpp -- the settings switches, the info screen's close, and the consent screen.
#include "ui/screens/screen_settings.h"

#include <algorithm>
#include <filesystem>

#include "core/action.h"
#include "core/player_data.h"
#include "core/sound_config.h"
#include "platform/audio/audio.h"
#include "platform/system/browser.h"
#include "ui/framework/gui_controller.h"
#include "ui/screens/start_game_ui.h"

namespace {
// Back to the remembered screen with the others hidden, and time runs again. Without one (an
// opener that did not set it) the start screen is the way back.
void ReturnTo(const br::Ref<GUIScreen>& lastScreen, br::Engine& engine, const char* from) {
    GUIController* gui = GUIController::Instance();
    if (GUIScreen* last = lastScreen.Get()) {
        gui->ShowScreen(last, true);
    } else {
        br::log::Warning(std::string(from) + ": no screen to return to; showing the start screen");
        gui->ShowScreen<StartGameUI>(true);
    }
    engine.time().timeScale = 1.0f;
}

constexpr float kLinkNoteSeconds = 3.0f;

// The content's link addresses; null (the screens keep their own) when the content has none. A
// file that is there but broken is logged by the resources.
const LinksConfig* Links(br::Engine& engine) {
    std::error_code ec;
    if (!std::filesystem::exists(engine.resources().contentDir() / "assets" / "LinksConfig.json", ec)) return nullptr;
    return engine.resources().Load<LinksConfig>("LinksConfig");
}

// Hides the note after `seconds` of real time: the screens that open pages may run paused.
br::Routine HideAfter(br::Engine& engine, br::Ref<br::GameObject> note, double seconds) {
    const double until = engine.time().unscaledTime + seconds;
    co_await br::WaitUntil([&engine, until] { return engine.time().unscaledTime >= until; });
    if (br::GameObject* n = note.Get()) n->SetActive(false);
}

bool SoundOn() { return !PlayerData::Instance || PlayerData::Instance->IsSoundOn(); }
bool MusicOn() { return !PlayerData::Instance || PlayerData::Instance->IsMusicOn(); }
}  // namespace

void OpenLinkOrSayWhyNot(br::Component& owner, const std::string& url, const br::Ref<br::GameObject>& note) {
    if (br::Browser::OpenUrl(url)) return;
    br::GameObject* n = note.Get();
    if (!n) return;
    n->SetActive(true);
    owner.StartRoutine(HideAfter(owner.engine(), note, kLinkNoteSeconds));
}

void ScreenSettings::Start() {
    if (const LinksConfig* links = Links(engine()); links && !links->privacyUrl.empty()) urlPrivacy = links->privacyUrl;
    if (br::GameObject* note = linkFailedNote.Get()) note->SetActive(false);
    br::Ref<ScreenSettings> self(this);
    if (soundButton) soundButton->onClick.AddListener([self] {
        if (ScreenSettings* s = self.Get()) s->SetSound(!SoundOn());
    });
    if (musicButton) musicButton->onClick.AddListener([self] {
        if (ScreenSettings* s = self.Get()) s->SetMusic(!MusicOn());
    });
    if (backButton) backButton->onClick.AddListener(Bind(this, &ScreenSettings::Back));
    if (privacyButton) privacyButton->onClick.AddListener([self] {
        if (ScreenSettings* s = self.Get()) OpenLinkOrSayWhyNot(*s, s->urlPrivacy, s->linkFailedNote);
    });
}

void ScreenSettings::OnShow() {
    // The opener decides about the pause: the in-game screen pauses before it opens this screen,
    // the start screen (where nothing runs yet) does not, so the world behind it keeps moving.
    SetSound(SoundOn());
    SetMusic(MusicOn());
}

void ScreenSettings::SetSound(bool isOn) {
    if (soundOnObject) soundOnObject->SetActive(isOn);
    if (soundOffObject) soundOffObject->SetActive(!isOn);
    if (PlayerData::Instance) PlayerData::Instance->SetSound(isOn);
    engine().GetService<br::SoundManager>().SetSoundVolume(isOn ? 1.0f : 0.0f);
}

void ScreenSettings::SetMusic(bool isOn) {
    if (musicOnObject) musicOnObject->SetActive(isOn);
    if (musicOffObject) musicOffObject->SetActive(!isOn);
    if (PlayerData::Instance) PlayerData::Instance->SetMusic(isOn);
    engine().GetService<br::SoundManager>().SetMusicVolume(MusicVolumeFor(isOn));
}

void ScreenSettings::Back() { ReturnTo(lastScreen, engine(), "ScreenSettings"); }

void ScreenInfo::Start() {
    if (closeButton) closeButton->onClick.AddListener(Bind(this, &ScreenInfo::Close));
}

void ScreenInfo::Close() { ReturnTo(lastScreen, engine(), "ScreenInfo"); }

void GDPRPopup::Start() {
    if (buttonAgree) {
        buttonAgree->onClick.RemoveAllListeners();
        buttonAgree->onClick.AddListener(Bind(this, &GDPRPopup::Accept));
        // Clearing the button also took the shared click sound off it; it gets it back, as every
        // other button of the screens has it (unless this screen lists it as silent).
        const auto& ignored = IgnoreForPlayClickSoundButtons();
        const bool silent = std::any_of(ignored.begin(), ignored.end(),
                                        [this](const br::Ref<br::Button>& b) { return b == buttonAgree; });
        GUIController* gui = GUIController::Instance();
        if (!silent && gui) buttonAgree->onClick.AddListener(Bind(gui, &GUIController::OnButtonClick));
    }
    if (const LinksConfig* links = Links(engine())) {
        if (!links->termsUrl.empty()) termsUrl = links->termsUrl;
        if (!links->privacyUrl.empty()) url = links->privacyUrl;
    }
    if (br::GameObject* note = linkFailedNote.Get()) note->SetActive(false);
    br::Ref<GDPRPopup> self(this);
    if (termsButton) termsButton->onClick.AddListener([self] {
        if (GDPRPopup* s = self.Get()) OpenLinkOrSayWhyNot(*s, s->termsUrl, s->linkFailedNote);
    });
    if (privacyButton) privacyButton->onClick.AddListener([self] {
        if (GDPRPopup* s = self.Get()) OpenLinkOrSayWhyNot(*s, s->url, s->linkFailedNote);
    });
}

void GDPRPopup::Accept() {
    // Stored first, so the next start goes past the consent screen even if this run ends now.
    if (PlayerData::Instance) PlayerData::Instance->GdprAccept();
    if (onAccept) onAccept(true, true);
    GUIController::Instance()->ShowScreen<StartGameUI>(true);
}
