// screen_settings.h -- the three small screens beside the play screens: settings (sound and
// music switches that persist, the privacy link), info, and the consent screen that comes up
// while consent has not been given.
#pragma once

#include <functional>
#include <string>

#include "platform/objects/engine.h"
#include "platform/ui/ui.h"
#include "ui/framework/gui_screen.h"

// The addresses of the game's legal pages, in one configuration asset (content/assets/LinksConfig.json):
//   {"type": "LinksConfig", "fields": {"termsUrl": "https://...", "privacyUrl": "https://..."}}
// The consent screen and the settings screen read it by the name "LinksConfig" when they start;
// without it they keep the addresses set on them.
class LinksConfig : public br::Asset {
public:
    std::string termsUrl;
    std::string privacyUrl;

    template <class F>
    void Reflect(F& f) {
        f("termsUrl", termsUrl);
        f("privacyUrl", privacyUrl);
    }
};

// Opens `url` in the browser; when it cannot be opened, shows `note` for a few seconds (it says
// so on screen, the log has the reason). `owner` runs the hiding.
void OpenLinkOrSayWhyNot(br::Component& owner, const std::string& url, const br::Ref<br::GameObject>& note);

class ScreenSettings : public GUIScreen {
public:
    br::Ref<br::Button> backButton;
    br::Ref<br::Button> soundButton;
    br::Ref<br::GameObject> soundOnObject;
    br::Ref<br::GameObject> soundOffObject;
    br::Ref<br::Button> musicButton;
    br::Ref<br::GameObject> musicOnObject;
    br::Ref<br::GameObject> musicOffObject;
    br::Ref<br::Button> privacyButton;
    std::string urlPrivacy = "https://brainrun.example.com/privacy";  // the game's privacy page
    br::Ref<br::GameObject> linkFailedNote;  // shown for a moment when the page cannot be opened
    br::Ref<GUIScreen> lastScreen;  // where the back button returns; set by the opener

    void Init(GUIScreen* screen) { lastScreen = screen; }
    void Start() override;
    // Shows the stored switch states and applies them to the sound manager.
    void OnShow() override;
    void SetSound(bool isOn);
    void SetMusic(bool isOn);

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("backButton", backButton);
        f("soundButton", soundButton);
        f("soundOnObject", soundOnObject);
        f("soundOffObject", soundOffObject);
        f("musicButton", musicButton);
        f("musicOnObject", musicOnObject);
        f("musicOffObject", musicOffObject);
        f("privacyButton", privacyButton);
        f("urlPrivacy", urlPrivacy);
        f("linkFailedNote", linkFailedNote);
    }

private:
    void Back();
};

class ScreenInfo : public GUIScreen {
public:
    br::Ref<br::Button> closeButton;
    br::Ref<GUIScreen> lastScreen;  // where the close button returns; set by the opener

    void Init(GUIScreen* screen) { lastScreen = screen; }
    void Start() override;

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("closeButton", closeButton);
    }

private:
    void Close();
};

class GDPRPopup : public GUIScreen {
public:
    br::Ref<br::Button> buttonAgree;
    br::Ref<br::Button> termsButton;
    br::Ref<br::Button> privacyButton;
    br::Ref<br::GameObject> linkFailedNote;  // shown for a moment when a page cannot be opened
    std::string url = "https://brainrun.example.com/privacy";  // the publisher's privacy page
    std::string termsUrl = "https://brainrun.example.com/terms";  // the terms of use
    std::function<void(bool, bool)> onAccept;  // told about the acceptance

    void Init(std::function<void(bool, bool)> accept, std::string gdprUrl) {
        onAccept = std::move(accept);
        url = std::move(gdprUrl);
    }
    void Start() override;
    // Stores the consent, tells onAccept and opens the start screen.
    void Accept();

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("buttonAgree", buttonAgree);
        f("termsButton", termsButton);
        f("privacyButton", privacyButton);
        f("linkFailedNote", linkFailedNote);
        f("url", url);
        f("termsUrl", termsUrl);
    }
};
