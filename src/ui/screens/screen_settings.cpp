// screen_settings.cpp -- the settings switches, the info screen's close, and the consent screen.
#include "ui/screens/screen_settings.h"

#include <algorithm>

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

bool SoundOn() { return !PlayerData::Instance || PlayerData::Instance->IsSoundOn(); }
bool MusicOn() { return !PlayerData::Instance || PlayerData::Instance->IsMusicOn(); }
}  // namespace

void ScreenSettings::Start() {
    br::Ref<ScreenSettings> self(this);
    if (soundButton) soundButton->onClick.AddListener([self] {
        if (ScreenSettings* s = self.Get()) s->SetSound(!SoundOn());
    });
    if (musicButton) musicButton->onClick.AddListener([self] {
        if (ScreenSettings* s = self.Get()) s->SetMusic(!MusicOn());
    });
    if (backButton) backButton->onClick.AddListener(Bind(this, &ScreenSettings::Back));
    if (privacyButton) privacyButton->onClick.AddListener([self] {
        if (ScreenSettings* s = self.Get()) br::Browser::OpenUrl(s->urlPrivacy);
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
    br::Ref<GDPRPopup> self(this);
    auto open = [self] {
        if (GDPRPopup* s = self.Get()) br::Browser::OpenUrl(s->url);
    };
    if (termsButton) termsButton->onClick.AddListener(open);
    if (privacyButton) privacyButton->onClick.AddListener(open);
}

void GDPRPopup::Accept() {
    // Stored first, so the next start goes past the consent screen even if this run ends now.
    if (PlayerData::Instance) PlayerData::Instance->GdprAccept();
    if (onAccept) onAccept(true, true);
    GUIController::Instance()->ShowScreen<StartGameUI>(true);
}
