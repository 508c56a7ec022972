// Whole flows through the real screen templates, pressing buttons where they are drawn: start
// screen to play, win to the next level, death to the fail panel with one revive, settings that
// persist, the pause rule of info and settings, and the consent screen on a first start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/scene_start.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/screen_game.h"
#include "ui/screens/screen_settings.h"
#include "ui/screens/screen_win.h"
#include "ui/screens/start_game_ui.h"
#include "ui/screens/tutorial_controller.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;

// Plays the game's screens as a player would, by pressing named buttons and raising the game's
// events, then checks what is shown, stored and reported. Most tests begin with StartPlaying, or
// with consent and a level load when they need the start screen. Time moves only when a test steps
// it, so delays and countdowns are checked just before and just after they end. MakeDevEngine
// starts a new run on the same saved settings, after which pointers from the old engine must be
// fetched again.
class ScreenFlowTest : public UiTest {
protected:
    // Consent given, level loaded, start pressed, screen tapped: the level is in play.
    void StartPlaying() {
        // Consent has to be stored before the level loads, or the consent screen comes up in place
        // of the start screen.
        GiveConsent();
        LoadLevel();
        Press(*screen<StartGameUI>(), "StartButton");
        Press(*screen<ScreenGame>(), "TapToStart");
        // A failed ASSERT here leaves this helper only; the calling test runs on.
        ASSERT_EQ(GameController::Instance->GetCurrentGameState(), GameStateEnum::Play);
    }
    std::vector<std::string> ShownScreens() {
        std::vector<std::string> shown;
        for (const auto& s : gui()->Screens()) {
            // Screens are named by their actual type and listed in the controller's own order, not
            // in the order they were shown.
            if (s->IsShowed()) shown.push_back(type_name::Short(typeid(*s.Get())));
        }
        return shown;
    }
    // The loading scene has been loaded (a restart or the next level is on its way or done).
    bool WentThroughLoading() {
        Step();  // a requested load lands at the start of the next frame
        const auto& history = engine->scenes().LoadHistory();
        // Tells whether the loading scene was ever loaded, not how often. Tests that need to know
        // a restart happened once also check RestartLevelCount.
        return std::find(history.begin(), history.end(), scenes::kLoadingScene) != history.end();
    }
};

TEST_F(ScreenFlowTest, StartScreenLeadsToTheInGameScreenAndATapStartsPlay) {
    GiveConsent();
    // Written before the load, so that the screens find it: the start screen shows it as "35 x",
    // the in-game screen as plain "35".
    engine->settings().SetInt("Money", 35);
    LoadLevel();
    auto* start = screen<StartGameUI>();
    EXPECT_THAT(ShownScreens(), ElementsAre("StartGameUI"));
    EXPECT_EQ(TextOf(*start, "BrainCounter/Value").text, "35 x");
    for (const auto& s : gui()->Screens()) {
        if (s.Get() != start) {
            // Stricter than ShownScreens: the other screens' objects must be inactive as well, not
            // just reported as hidden.
            EXPECT_FALSE(s->gameObject().activeSelf()) << s->gameObject().name();
        }
    }

    Press(*start, "StartButton");
    Step();  // the in-game screen starts in the frame after it was first shown
    auto* game = screen<ScreenGame>();
    EXPECT_THAT(ShownScreens(), ElementsAre("ScreenGame"));
    EXPECT_FALSE(start->gameObject().activeSelf());
    EXPECT_TRUE(data().IsStartPlay);
    EXPECT_EQ(TextOf(*game, "BrainCounter/Value").text, "35");
    EXPECT_EQ(GameController::Instance->GetCurrentGameState(), GameStateEnum::Pause) << "waits for the touch";
    EXPECT_TRUE(Part(*game, "Tutorial").activeSelf()) << "the tutorial shows on a first start";

    Press(*game, "TapToStart");
    EXPECT_EQ(GameController::Instance->GetCurrentGameState(), GameStateEnum::Play);
    EXPECT_FALSE(Part(*game, "TapToStart").activeSelf());
    EXPECT_FALSE(Part(*game, "Tutorial").activeSelf());
    EXPECT_TRUE(Part(*game, "ProgressLevel").activeSelf());
    // The default of 0 stands for a key never written, so 1 proves that the press stored it.
    EXPECT_EQ(engine->settings().GetInt("isTutorialStart", 0), 1) << "seen once, remembered";
    EXPECT_THAT(ReportedScreens(), ElementsAre("StartGameUI", "ScreenGame"));
}

// From the level's first drawn frame until the first screen comes (0.1 s later), a cover in the
// loading scene's look stands in front of everything; the screen that comes takes it away.
TEST_F(ScreenFlowTest, TheLevelIsCoveredUntilItsFirstScreenShows) {
    GiveConsent();
    std::string error;
    // The scene is loaded directly because LoadLevel returns with the first screen already up, too
    // late to see the cover.
    ASSERT_TRUE(engine->LoadSceneFile(UiFixtures() / "level_ui.json", &error, 2)) << error;
    Step();
    // Looks the cover up afresh on each call, since the object goes away during the test and a
    // kept pointer would be left dangling.
    const auto cover = [&]() -> br::GameObject* {
        for (br::Transform* child : gui()->transform().children()) {
            if (child->gameObject().name().starts_with("StartCover")) return &child->gameObject();
        }
        return nullptr;
    };
    ASSERT_NE(cover(), nullptr);
    EXPECT_TRUE(cover()->activeInHierarchy());
    EXPECT_EQ(cover()->transform().GetSiblingIndex(), gui()->transform().childCount() - 1) << "drawn last, on top";
    EXPECT_THAT(ShownScreens(), ElementsAre());
    StepSeconds(0.05);
    EXPECT_NE(cover(), nullptr) << "still there before the start-up delay is over";
    // Together with the 0.05 s above this makes at least 0.15 s, past the 0.1 s delay.
    StepSeconds(0.1);
    EXPECT_THAT(ShownScreens(), ElementsAre("StartGameUI"));
    EXPECT_EQ(cover(), nullptr);
    EXPECT_THAT(ReportedScreens(), ElementsAre("StartGameUI")) << "the screens' order of events is the same";
}

TEST_F(ScreenFlowTest, ASecondLevelLoadGoesStraightToTheInGameScreenWithoutTheTutorial) {
    StartPlaying();
    // IsStartPlay is still set from the first level, which is what skips the start screen here.
    LoadLevel();  // the same application run: the player data survives
    auto* game = screen<ScreenGame>();
    EXPECT_TRUE(game->IsShowed());
    EXPECT_FALSE(screen<StartGameUI>()->IsShowed());
    Step();
    EXPECT_FALSE(Part(*game, "Tutorial").activeSelf()) << "closed before the player sees it again";
    // The new level still waits for a touch, even though the start screen and tutorial are
    // skipped.
    EXPECT_TRUE(Part(*game, "TapToStart").activeSelf());
}

TEST_F(ScreenFlowTest, MoneyGainsShowTheLatestGainAndAddUp) {
    StartPlaying();
    auto* game = screen<ScreenGame>();
    hub().OnSetMoneyAction.Invoke(5);
    hub().OnSetMoneyAction.Invoke(5);
    // The label shows the last gain alone, "+5" and not "+10", while the counter, the score and
    // the saved money each add up to 10.
    EXPECT_EQ(TextOf(*game, "Gain").text, "+5");
    EXPECT_TRUE(Part(*game, "Gain").activeSelf());
    EXPECT_EQ(TextOf(*game, "BrainCounter/Value").text, "10");
    EXPECT_EQ(GameController::Instance->CurrentBrainScore, 10);
    EXPECT_EQ(data().GetMoney(), 10);
}

TEST_F(ScreenFlowTest, ProgressBarFillsWithTheWayRunAndPicksTheSpritesByTheObstacleFlag) {
    for (const bool withObstacles : {false, true}) {
        SCOPED_TRACE(withObstacles);
        MakeDevEngine();
        // Set after the new engine and before the level loads, because the sprites depend on its
        // answer. The flag is captured by value, as the static function outlives this pass of the
        // loop.
        ProgressLevel::IsLevelWithObstacles = [withObstacles](br::Engine&) { return withObstacles; };
        StartPlaying();
        Step();
        auto& bar = Part(*screen<ScreenGame>(), "ProgressLevel");
        auto* progress = bar.GetComponent<ProgressLevel>();
        EXPECT_EQ(bar.GetComponent<br::Image>()->sprite.name, withObstacles ? "SpriteProgressBackLet" : "SpriteProgressBack");
        EXPECT_EQ(progress->progressLevel->sprite.name, withObstacles ? "SpriteProgressBarLet" : "SpriteProgressBar");
        EXPECT_EQ(progress->currentLevelText->text, "1");
        EXPECT_EQ(progress->nextLevelText->text, "2");
        EXPECT_FLOAT_EQ(progress->progressLevel->fillAmount, 0.0f);
        // The first number is the way still to go and the second the whole way, so the fill is one
        // minus their ratio: 100 of 100 gives 0, 25 of 100 gives 0.75 and 0 gives 1.
        hub().OnChangeProgressLevelAction.Invoke(100.0f, 100.0f);
        EXPECT_FLOAT_EQ(progress->progressLevel->fillAmount, 0.0f);
        hub().OnChangeProgressLevelAction.Invoke(25.0f, 100.0f);
        EXPECT_FLOAT_EQ(progress->progressLevel->fillAmount, 0.75f);
        hub().OnChangeProgressLevelAction.Invoke(0.0f, 100.0f);
        EXPECT_FLOAT_EQ(progress->progressLevel->fillAmount, 1.0f);
    }
    // The hook is static and would otherwise carry the last answer over into later tests.
    ProgressLevel::IsLevelWithObstacles = nullptr;
}

TEST_F(ScreenFlowTest, AWinShowsTheWinScreenAndItsButtonGoesToTheNextLevel) {
    StartPlaying();
    hub().OnSetMoneyAction.Invoke(5);
    int idles = 0;
    hub().OnPlayerStateIdleAction += [&idles] { ++idles; };
    hub().OnPlayerWinAction.Invoke();
    EXPECT_THAT(ShownScreens(), ElementsAre("ScreenWin"));
    // The win also sends the player to idle, and does so once.
    EXPECT_EQ(idles, 1);
    Step();  // OnShow fills the texts one frame later
    auto* win = screen<ScreenWin>();
    EXPECT_EQ(win->levelCompletedText->text, "Level 1 Completed");
    // Shows the 5 gained in this level.
    EXPECT_EQ(win->brainText->text, "5 x");

    Press(*win, "NextButton");
    EXPECT_EQ(data().Level, 2);
    EXPECT_EQ(data().LevelCompletedCount, 2);
    EXPECT_TRUE(WentThroughLoading());
    EXPECT_THAT(ReportedScreens(), ElementsAre("StartGameUI", "ScreenGame", "ScreenWin"));
}

TEST_F(ScreenFlowTest, AWinWithoutGainShowsZero) {
    StartPlaying();
    hub().OnPlayerWinAction.Invoke();
    Step();
    // With no gain event in the level the text is still filled in, with a zero.
    EXPECT_EQ(screen<ScreenWin>()->brainText->text, "0 x");
}

TEST_F(ScreenFlowTest, ADeathOpensTheFailPanelAfterOneSecondAndOneReviveIsAllowed) {
    // The manager is in place before play starts. Without one the panel has no video to offer and
    // its revive button is dead.
    GMAdsManager* ads = MakeAdsManager();
    StartPlaying();
    int revives = 0, clouds = 0;
    hub().OnRevivePlayerAction += [&revives] { ++revives; };
    hub().ReSpawnCloudAction += [&clouds] { ++clouds; };
    auto* panel = screen<FailPanel>();

    // No one dies here: the test sets the state and raises the event that a death would, then
    // follows the panel.
    hub().onSetGameStateAction.Invoke(GameStateEnum::Pause);
    hub().OnOpenFailPanelAction.Invoke();
    StepSeconds(0.9);
    EXPECT_FALSE(panel->IsShowed()) << "one second of delay";
    StepSeconds(0.2);
    EXPECT_THAT(ShownScreens(), ElementsAre("FailPanel"));
    EXPECT_EQ(panel->failText->text, "You became a zombie!");
    EXPECT_TRUE(panel->reviveButton->gameObject().activeSelf());
    EXPECT_FALSE(panel->noThanksButton->gameObject().activeSelf()) << "no decline in the first second";
    EXPECT_FALSE(panel->iconHead->activeSelf());
    // The bar empties over about five seconds. Roughly 0.1 s after the panel opens it has lost
    // some 2 percent, so it is still above 0.95.
    EXPECT_GT(panel->reviveProgressBar->fillAmount, 0.95f);
    EXPECT_FALSE(Part(*panel, "NoVideo").activeInHierarchy()) << "a video is ready: nothing to explain";
    EXPECT_EQ(panel->reviveCount, 0) << "used the moment it is offered";
    // About 2.15 s after the event, so the panel has been up for more than the one second that
    // holds back the decline button.
    StepSeconds(1.05);
    EXPECT_TRUE(panel->noThanksButton->gameObject().activeSelf());

    Press(*panel, "ReviveButton");
    EXPECT_EQ(revives, 1) << "the development build pays out at once";
    EXPECT_EQ(clouds, 1);
    EXPECT_THAT(ShownScreens(), ElementsAre("ScreenGame"));
    EXPECT_FALSE(Part(*screen<ScreenGame>(), "TapToStart").activeSelf()) << "play goes on without a new touch";
    ASSERT_TRUE(ads->adCanvasGO->activeSelf()) << "the development build's stand-in advertisement";
    // Closes the advertisement's canvas by its own button, as the player would before playing on.
    Press(ads->fakeAdevertButton->gameObject());
    // The countdown would have ended about 6 s after the event. This wait carries the test past 7
    // s, so a countdown still running would have restarted the level by now.
    StepSeconds(5.0);
    EXPECT_FALSE(WentThroughLoading()) << "the countdown ended with the panel";

    // A second death in the same scene: no revive left.
    hub().OnOpenFailPanelAction.Invoke();
    StepSeconds(1.1);
    EXPECT_TRUE(panel->IsShowed());
    // reviveCount is still 0 from the first offer, so the panel now shows the head icon and the
    // continue button instead of a revive.
    EXPECT_TRUE(panel->iconHead->activeSelf());
    EXPECT_TRUE(panel->tapToContinueButton->gameObject().activeSelf());
    EXPECT_FALSE(panel->reviveButton->gameObject().activeSelf());
    Press(*panel, "TapToContinueButton");
    EXPECT_EQ(revives, 1);
    EXPECT_EQ(data().RestartLevelCount, 1) << "the restart went through the interstitial check";
    EXPECT_TRUE(WentThroughLoading());
}

TEST_F(ScreenFlowTest, FailMessagesColoursAndButtonsByCause) {
    struct Case {
        FailTypeEnum cause;
        const char* message;
        bool revive;
    };
    const Case cases[] = {
        {FailTypeEnum::DeathFromZombie, "You became a zombie!", true},
        {FailTypeEnum::DeathFromCar, "Car accident!", true},
        {FailTypeEnum::SavedNotAll, "You didn't rescue everyone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new engine for each cause gives the panel its full reviveCount again; otherwise the
        // second case would find it used up.
        MakeDevEngine();
        MakeAdsManager();
        StartPlaying();
        // Set after the level is loaded, because Instance belongs to that level, and before the
        // event, because the panel picks its message, colour and buttons by it.
        GameController::Instance->FailType = c.cause;
        hub().OnOpenFailPanelAction.Invoke();
        StepSeconds(1.1);
        auto* panel = screen<FailPanel>();
        const br::Color expected = c.cause == FailTypeEnum::DeathFromZombie ? panel->deathFormZombieColor
                                   : c.cause == FailTypeEnum::DeathFromCar  ? panel->deathFormCarColor
                                                                            : panel->savedNotAllColor;
        EXPECT_EQ(panel->failText->text, c.message);
        EXPECT_EQ(panel->failText->color, expected);
        EXPECT_EQ(panel->reviveButton->gameObject().activeSelf(), c.revive);
        // The two buttons exclude each other: a cause that allows no revive leaves the player just
        // the way on.
        EXPECT_EQ(panel->tapToContinueButton->gameObject().activeSelf(), !c.revive);
        EXPECT_EQ(panel->reviveCount, c.revive ? 0 : 1) << "a rescue failure does not use up the revive";
    }
}

TEST_F(ScreenFlowTest, TwoFailEventsShowThePanelTwiceButOfferTheReviveOnce) {
    MakeAdsManager();
    StartPlaying();
    hub().OnOpenFailPanelAction.Invoke();
    StepSeconds(0.5);
    // Each event waits out its own second, so the panel is shown at 1.0 s and again at 1.5 s. By
    // 1.7 s both shows are behind.
    hub().OnOpenFailPanelAction.Invoke();
    StepSeconds(1.2);
    const auto shown = ReportedScreens();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "FailPanel"), 2);
    auto* panel = screen<FailPanel>();
    EXPECT_EQ(panel->reviveCount, 0) << "no second set-up, no second countdown";
    // A second set-up would find reviveCount at 0 and swap this button for the continue button.
    EXPECT_TRUE(panel->reviveButton->gameObject().activeSelf());
    EXPECT_FALSE(panel->tapToContinueButton->gameObject().activeSelf());
    StepSeconds(4.1);  // 5.8 s after the first event: the countdown began with the first show at 1 s
    EXPECT_FALSE(WentThroughLoading());
    // Now at about 6.2 s. The countdown from the first show ends near 6 s; one restarted by the
    // second show would last until about 6.5 s.
    StepSeconds(0.4);
    EXPECT_TRUE(WentThroughLoading()) << "the one countdown ran out on time";
    // A second countdown would have asked for another restart and raised this count to 2.
    EXPECT_EQ(data().RestartLevelCount, 1);
}

TEST_F(ScreenFlowTest, TheCountdownRunsOutAndRestartsTheLevelOnce) {
    MakeAdsManager();
    StartPlaying();
    hub().OnOpenFailPanelAction.Invoke();
    StepSeconds(1.1);
    // Brings the time to 5.7 s after the event, shortly before the end: one second of delay plus
    // about five of countdown. The next 0.4 s crosses it.
    StepSeconds(4.6);
    EXPECT_FALSE(WentThroughLoading());
    StepSeconds(0.4);
    EXPECT_TRUE(WentThroughLoading());
    EXPECT_EQ(data().RestartLevelCount, 1);
}

TEST_F(ScreenFlowTest, WithoutAnAdvertisementTheReviveButtonCannotBePressed) {
    StartPlaying();  // no ads manager: nothing to show
    hub().OnOpenFailPanelAction.Invoke();
    StepSeconds(1.1);
    auto* panel = screen<FailPanel>();
    EXPECT_FALSE(panel->reviveButton->interactable);
    int revives = 0;
    hub().OnRevivePlayerAction += [&revives] { ++revives; };
    // The press lands on a button that is not interactable, so no revive is raised and the panel
    // stays open.
    Press(*panel, "ReviveButton");
    EXPECT_EQ(revives, 0);
    EXPECT_TRUE(panel->IsShowed());
    EXPECT_TRUE(Part(*panel, "NoVideo").activeInHierarchy()) << "the player is told why";
}

TEST_F(ScreenFlowTest, SettingsSwitchedOffPersistAndShowOnReopen) {
    GiveConsent();
    LoadLevel();
    // This reference belongs to the first engine. After MakeDevEngine below the service is asked
    // for again, and so is the settings screen.
    auto& sound = engine->GetService<br::SoundManager>();
    Press(*screen<StartGameUI>(), "SettingsButton");
    auto* settings = screen<ScreenSettings>();
    ASSERT_TRUE(settings->IsShowed());
    Press(*settings, "SoundButton");
    Press(*settings, "MusicButton");
    EXPECT_FALSE(settings->soundOnObject->activeSelf());
    EXPECT_TRUE(settings->soundOffObject->activeSelf());
    EXPECT_TRUE(settings->musicOffObject->activeSelf());
    // Read with a default of 1, so a key that was never written would fail the check.
    EXPECT_EQ(engine->settings().GetInt("sound_on", 1), 0);
    EXPECT_EQ(engine->settings().GetInt("music_on", 1), 0);
    EXPECT_FLOAT_EQ(sound.soundVolume(), 0.0f);
    EXPECT_FLOAT_EQ(sound.musicVolume(), 0.0f);
    Press(*settings, "BackButton");
    EXPECT_TRUE(screen<StartGameUI>()->IsShowed());
    // Settings opened from the start screen leave the game's time running at normal speed.
    EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f);

    // A new run of the application on the same store.
    MakeDevEngine();
    LoadLevel();
    Press(*screen<StartGameUI>(), "SettingsButton");
    Step();
    settings = screen<ScreenSettings>();
    EXPECT_TRUE(settings->soundOffObject->activeSelf());
    EXPECT_FALSE(settings->soundOnObject->activeSelf());
    EXPECT_TRUE(settings->musicOffObject->activeSelf());
    // The new run applies the stored choice to the sound itself, not just to the icons.
    EXPECT_FLOAT_EQ(engine->GetService<br::SoundManager>().soundVolume(), 0.0f);
    // The same button switches back, and the volume returns to full.
    Press(*settings, "SoundButton");
    EXPECT_TRUE(settings->soundOnObject->activeSelf());
    EXPECT_FLOAT_EQ(engine->GetService<br::SoundManager>().soundVolume(), 1.0f);
    Press(*settings, "PrivacyButton");
    EXPECT_EQ(br::Browser::LastOpened(), settings->urlPrivacy);
}

TEST_F(ScreenFlowTest, InfoAndSettingsPauseFromTheInGameScreenOnly) {
    struct Case {
        bool fromGame;
        const char* button;
        const char* back;
    };
    const Case cases[] = {
        {false, "InfoButton", "CloseButton"},
        {false, "SettingsButton", "BackButton"},
        {true, "InfoButton", "CloseButton"},
        {true, "SettingsButton", "BackButton"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fromGame ? "in-game " : "start ") + c.button);
        MakeDevEngine();
        GiveConsent();
        LoadLevel();
        // Held as the base type, so the same steps below serve both the start screen and the
        // in-game screen.
        GUIScreen* opener = screen<StartGameUI>();
        if (c.fromGame) {
            Press(*opener, "StartButton");
            opener = screen<ScreenGame>();
            Press(*opener, "TapToStart");
        }
        Press(*opener, c.button);
        Step();
        // The cast gives the two branches a common type; pointers to two different screen classes
        // have none of their own.
        GUIScreen* opened = std::string(c.button) == "InfoButton" ? static_cast<GUIScreen*>(screen<ScreenInfo>())
                                                                  : screen<ScreenSettings>();
        EXPECT_TRUE(opened->IsShowed());
        EXPECT_FALSE(opener->IsShowed());
        // Time stands still only when the level was in play behind the opened screen.
        EXPECT_FLOAT_EQ(engine->time().timeScale, c.fromGame ? 0.0f : 1.0f);
        Press(*opened, c.back);
        EXPECT_TRUE(opener->IsShowed()) << "back to the screen that opened it";
        EXPECT_FALSE(opened->IsShowed());
        EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f);
    }
}

TEST_F(ScreenFlowTest, TheConsentScreenComesOnAFirstStartAndItsAcceptIsStored) {
    LoadLevel();  // fresh installation
    auto* consent = screen<GDPRPopup>();
    EXPECT_THAT(ShownScreens(), ElementsAre("GDPRPopup"));
    // Each link opens its own page, as the content's link configuration names them.
    Press(*consent, "Panel/TermsButton");
    EXPECT_EQ(br::Browser::LastOpened(), "https://brainrun.example.com/terms");
    Press(*consent, "Panel/PrivacyButton");
    EXPECT_EQ(br::Browser::LastOpened(), "https://brainrun.example.com/privacy");
    // Reading the linked pages does not count as consent; nothing is stored until the accept
    // button is pressed.
    EXPECT_EQ(engine->settings().GetInt("GdprAccept", 0), 0);

    Press(*consent, "AcceptButton");
    EXPECT_EQ(engine->settings().GetInt("GdprAccept", 0), 1);
    EXPECT_THAT(ShownScreens(), ElementsAre("StartGameUI"));

    MakeDevEngine();  // the next application start
    LoadLevel();
    // Consent is read back from the store, so the second run goes straight to the start screen.
    EXPECT_THAT(ShownScreens(), ElementsAre("StartGameUI"));
}

TEST_F(ScreenFlowTest, APageThatCannotBeOpenedSaysSoOnScreenForAMoment) {
    LoadLevel();
    auto* consent = screen<GDPRPopup>();
    br::GameObject& note = Part(*consent, "Panel/LinkFailedNote");
    EXPECT_FALSE(note.activeSelf());
    Press(*consent, "Panel/TermsButton");
    EXPECT_FALSE(note.activeSelf()) << "opened: nothing to say";
    consent->termsUrl = "file:///etc/passwd";  // refused by the opener, as a missing browser is
    Press(*consent, "Panel/TermsButton");
    EXPECT_TRUE(note.activeSelf());
    // The note takes itself away within about three seconds, with no press from the player.
    StepSeconds(3.1);
    EXPECT_FALSE(note.activeSelf());
}

TEST_F(ScreenFlowTest, TheConsentAcceptTellsItsCallback) {
    LoadLevel();
    // Kept as a list, so that a callback told twice would fail the check too.
    std::vector<std::pair<bool, bool>> told;
    screen<GDPRPopup>()->onAccept = [&told](bool a, bool b) { told.emplace_back(a, b); };
    Press(*screen<GDPRPopup>(), "AcceptButton");
    EXPECT_THAT(told, ElementsAre(std::pair(true, true)));
}

TEST_F(ScreenFlowTest, TheTutorialClosesByItsButtonAndStaysClosedInLaterScenes) {
    GiveConsent();
    LoadLevel();
    Press(*screen<StartGameUI>(), "StartButton");
    auto* tutorial = TutorialController::Instance;
    ASSERT_NE(tutorial, nullptr);
    // Both hints are opened by hand, so that closing the tutorial has something to hide.
    tutorial->OpenJoystick();
    tutorial->OpenButtons();
    EXPECT_TRUE(tutorial->tutorialJoystick->activeSelf());
    EXPECT_TRUE(tutorial->tutorialButtons->activeSelf());
    EXPECT_EQ(engine->settings().GetInt("tutorialJoystick", 0), 1);
    int taps = 0;
    hub().OnOpenTapToStartAction += [&taps] { ++taps; };
    Press(*screen<ScreenGame>(), "Tutorial/CloseTutorial");
    // Closing asks for the tap-to-start prompt once. Play itself still waits for that tap.
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(tutorial->gameObject().activeSelf());
    EXPECT_FALSE(tutorial->tutorialJoystick->activeSelf());
    EXPECT_EQ(GameController::Instance->GetCurrentGameState(), GameStateEnum::Pause) << "closing does not start play";

    LoadLevel();
    Step();
    // Instance is read again here, because the pointer kept above belongs to the scene that was
    // replaced.
    EXPECT_FALSE(TutorialController::Instance->gameObject().activeSelf());
}

}  // namespace
}  // namespace ui_test
