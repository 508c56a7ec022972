// level_feedback_test.cpp -- a real level of the game's content, played without the bot: what a
// player meets on the way (the gain's pop at each conversion, the counter's bump, the flash and
// the sounds of a death, the revive's distance from the cloud).
#include <gtest/gtest.h>

#include <string>

#include "actors/cloud_death.h"
#include "actors/player_controller.h"
#include "actors/zombie_controller.h"
#include "platform/audio/audio.h"
#include "platform/render/camera.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/screen_game.h"
#include "ui/screens/screen_settings.h"
#include "ui_fixture.h"
#include "world/camera_follow.h"

namespace ui_test {
namespace {

using Kind = br::AudioRequest::Kind;

class LevelFeedbackTest : public UiTest {
protected:
    // Level 1 of the game, past the start screen, with the tap-to-start pressed.
    void StartLevelOne() {
        GiveConsent();
        engine->settings().SetInt("isTutorialStart", 1);
        std::string error;
        ASSERT_TRUE(engine->LoadSceneFile(GameContent() / "scenes" / "level01.json", &error, 2)) << error;
        StepSeconds(0.15);
        PlayerData::Instance->IsStartPlay = true;
        gui = GUIController::Instance();
        ASSERT_NE(gui, nullptr);
        gui->ShowScreen<ScreenGame>(true);
        Step(2);
        game = gui->FoundScreen<ScreenGame>();
        ASSERT_NE(game, nullptr);
        player = GameController::Instance->Player.Get();
        ASSERT_NE(player, nullptr);
        br::GameObject* cloudObject = GameController::Instance->GetDeathCloud();
        ASSERT_NE(cloudObject, nullptr);
        cloud = cloudObject->GetComponent<CloudDeath>();
        hub().onSetGameStateAction.Invoke(GameStateEnum::Play);
    }
    std::vector<std::string> SoundsPlayed() {
        std::vector<std::string> out;
        for (const auto& r : engine->GetService<br::SoundManager>().recording()->Requests(Kind::PlaySound))
            out.push_back(r.clip);
        return out;
    }
    bool Played(const std::string& clip) {
        for (const auto& c : SoundsPlayed())
            if (c == clip) return true;
        return false;
    }

    GUIController* gui = nullptr;
    ScreenGame* game = nullptr;
    PlayerController* player = nullptr;
    CloudDeath* cloud = nullptr;
};

TEST_F(LevelFeedbackTest, ARevivedRunnerLeftStandingHasTheCloudsGraceAndItsTwentyUnits) {
    StartLevelOne();
    // Standing still, the runner waits for the cloud.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 60 * 60 && !player->isDeath; ++i) Step();
        return player->isDeath;
    }());
    EXPECT_TRUE(Played("SoundFail"));
    const double diedAt = engine->time().time;
    br::Ref<PlayerController> alive(player);
    Step(90);  // the fail panel is up, its countdown running
    ASSERT_TRUE(alive.Get()) << "the level was replaced; died at " << diedAt << " s";
    const float grace = cloud->startTimePause;
    const float speed = cloud->moveSpeed;
    auto* panel = gui->FoundScreen<FailPanel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->IsShowed());
    panel->Revive();  // as the reward of the advertisement does
    Step(1);
    const float gap = player->transform().position().x - cloud->transform().position().x;
    EXPECT_NEAR(gap, CloudDeath::kRespawnDistance, 0.1f);
    const double revivedAt = engine->time().time;
    for (int i = 0; i < 60 * 60 && alive.Get() && !player->isDeath; ++i) Step();
    ASSERT_TRUE(alive.Get()) << "the level was replaced";
    ASSERT_TRUE(player->isDeath);
    // The grace, then the 20 units at the cloud's speed less the reach of its box (3 units deep)
    // and of the runner's body.
    const double expected = grace + (CloudDeath::kRespawnDistance - 2.5) / speed;
    EXPECT_GT(engine->time().time - revivedAt, expected) << "grace " << grace << " s, speed " << speed;
}

TEST_F(LevelFeedbackTest, EachConversionPopsItsGainAtThePersonAndBumpsTheCounter) {
    StartLevelOne();
    br::GameObject* person = engine->Find("People01");
    ASSERT_NE(person, nullptr);
    auto* zombie = person->GetComponent<ZombieController>();
    ASSERT_NE(zombie, nullptr);
    br::GameObject* counter = game->moneyCounter.Get();
    ASSERT_NE(counter, nullptr);

    zombie->SetTurnInToZombie();
    zombie->SetTurnInToZombie();  // a zombie already: no second gain, no second pop
    Step(1);
    ASSERT_EQ(game->GainPopCount(), 1);
    EXPECT_GT(counter->transform().localScale().x, 1.05f) << "the counter bumps";
    // The pop is the "+5" near the person's place on the screen, above its head.
    br::GameObject* pop = nullptr;
    for (br::Transform* child : game->transform().children()) {
        auto* text = child->gameObject().GetComponent<br::Text>();
        if (child->gameObject().activeSelf() && text && text->text == "+5" && &child->gameObject() != &game->gainPop->gameObject())
            pop = &child->gameObject();
    }
    ASSERT_NE(pop, nullptr);
    const br::Vector3 head = br::Camera::Main(*engine)->WorldToScreenPoint(person->transform().position() +
                                                                           br::Vector3(0, game->gainPopHeight, 0));
    const br::Vector2 at = pop->GetComponent<br::RectTransform>()->screenCenter();
    EXPECT_NEAR(at.x, head.x, 10.0f);
    EXPECT_NEAR(at.y, head.y, 40.0f);
    StepSeconds(game->gainPopSeconds * 0.5);
    ASSERT_EQ(game->GainPopCount(), 1);
    EXPECT_GT(pop->GetComponent<br::RectTransform>()->screenCenter().y, at.y + 10.0f) << "it floats up";
    StepSeconds(game->gainPopSeconds * 0.6);
    EXPECT_EQ(game->GainPopCount(), 0) << "and goes";
    EXPECT_FALSE(pop->activeSelf());
    EXPECT_NEAR(counter->transform().localScale().x, 1.0f, 1e-3f);

    // Later conversions show the pops made before again instead of copying new ones.
    const std::size_t children = game->transform().children().size();
    br::GameObject* another = engine->Find("People02");
    ASSERT_NE(another, nullptr);
    another->GetComponent<ZombieController>()->SetTurnInToZombie();
    Step(1);
    ASSERT_EQ(game->GainPopCount(), 1);
    EXPECT_EQ(game->transform().children().size(), children);
    int shown = 0;
    for (br::Transform* child : game->transform().children()) {
        auto* text = child->gameObject().GetComponent<br::Text>();
        if (child->gameObject().activeSelf() && text && text->text == "+5" && text != game->changeBrainText.Get()) ++shown;
    }
    EXPECT_EQ(shown, 1);
}

TEST_F(LevelFeedbackTest, ACarHitSoundsFlashesAndShakesOnceAndTheWinSounds) {
    StartLevelOne();
    auto* follow = CameraFollow::instance;
    ASSERT_NE(follow, nullptr);
    br::Image* flash = game->hitFlash.Get();
    ASSERT_NE(flash, nullptr);
    EXPECT_FALSE(flash->raycastTarget);
    hub().OnDeathForceAction.Invoke(br::Vector3(0, 0, 5));
    Step(1);
    EXPECT_TRUE(Played("SoundCarHit"));
    EXPECT_TRUE(follow->isShaking());
    EXPECT_GT(flash->color.a, 0.2f);
    StepSeconds(1.2);  // the panel of a car death opens half a game second (slow motion) after the hit
    EXPECT_TRUE(Played("SoundFail"));
    EXPECT_FALSE(follow->isShaking()) << "a car death shakes at the hit only";
    EXPECT_LT(flash->color.a, 0.05f);

    hub().OnPlayerWinAction.Invoke();
    Step(1);
    EXPECT_TRUE(Played("SoundWin"));
}

}  // namespace
}  // namespace ui_test

namespace ui_test {
namespace {

struct SizeCase {
    const char* name;
    int width, height;
};

// The first screens a player meets, laid out at phone sizes from 9:16 to 9:21 and in landscape:
// nothing cut off by the screen's edges, nothing covering what it must not.
class LayoutAtEverySize : public LevelFeedbackTest, public ::testing::WithParamInterface<SizeCase> {
protected:
    static br::UiRect RectOf(br::GameObject& o) { return o.GetComponent<br::RectTransform>()->screenRect(); }
    static bool Overlap(const br::UiRect& a, const br::UiRect& b) {
        return a.xMin() < b.xMax() && b.xMin() < a.xMax() && a.yMin() < b.yMax() && b.yMin() < a.yMax();
    }
    bool Inside(const br::UiRect& r) const {
        const br::Screen& s = engine->screen();
        return r.xMin() >= -0.5f && r.yMin() >= -0.5f && r.xMax() <= s.width + 0.5f && r.yMax() <= s.height + 0.5f;
    }
    void Layout() {
        br::Canvas::ForceUpdateCanvases();
        Step(1);
    }
};

TEST_P(LayoutAtEverySize, TheHudTheTutorialAndTheConsentFitAndCoverNothing) {
    const SizeCase& c = GetParam();
    // The consent screen of a first start.
    engine->screen() = br::Screen{c.width, c.height};
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(GameContent() / "scenes" / "level01.json", &error, 2)) << error;
    StepSeconds(0.5);
    auto* consent = GUIController::Instance()->FoundScreen<GDPRPopup>();
    ASSERT_NE(consent, nullptr);
    ASSERT_TRUE(consent->IsShowed());
    Layout();
    const br::UiRect title = RectOf(Part(*consent, "Panel/Title"));
    const br::UiRect accept = RectOf(Part(*consent, "AcceptButton"));
    EXPECT_TRUE(Inside(title)) << c.name;
    EXPECT_TRUE(Inside(accept)) << c.name;
    for (const char* link : {"Panel/TermsButton", "Panel/PrivacyButton"}) {
        EXPECT_TRUE(Inside(RectOf(Part(*consent, link)))) << c.name << " " << link;
        EXPECT_FALSE(Overlap(accept, RectOf(Part(*consent, link)))) << c.name << " " << link;
    }
    EXPECT_FALSE(Overlap(title, RectOf(Part(*consent, "Panel/Body")))) << c.name;

    // The in-game screen with its tutorial, before the first press.
    GUIController::Instance()->ShowScreen<ScreenGame>(true);
    StepSeconds(0.5);
    game = GUIController::Instance()->FoundScreen<ScreenGame>();
    Layout();
    const br::UiRect gotIt = RectOf(Part(*game, "Tutorial/CloseTutorial"));
    const br::UiRect hold = RectOf(Part(*game, "TapToStart/Label"));
    EXPECT_TRUE(Inside(gotIt)) << c.name;
    EXPECT_FALSE(Overlap(gotIt, hold)) << c.name << ": GOT IT over HOLD TO RUN";
    const br::Vector3 runner = br::Camera::Main(*engine)->WorldToScreenPoint(
        GameController::Instance->Player->transform().position() + br::Vector3(0, 1, 0));
    for (const char* hint : {"Tutorial/JoystickHint", "Tutorial/ButtonsHint"}) {
        const br::UiRect r = RectOf(Part(*game, hint));
        EXPECT_TRUE(Inside(r)) << c.name << " " << hint;
        if (c.height > c.width) {
            EXPECT_FALSE(r.Contains(br::Vector2(runner.x, runner.y))) << c.name << " " << hint << " over the runner";
        }
    }
    EXPECT_FALSE(Part(*game, "CloudWarning/Alert/Arrow").activeInHierarchy()) << "no cloud warning at the start";

    // The progress bar with its level numbers, once the level runs.
    game->StartLevel();
    Layout();
    for (const char* end : {"ProgressLevel/CurrentLevel", "ProgressLevel/NextLevel"}) {
        EXPECT_TRUE(Inside(RectOf(Part(*game, end)))) << c.name << " " << end;
        EXPECT_FALSE(Overlap(RectOf(Part(*game, end)), RectOf(Part(*game, "Gain")))) << c.name << " " << end;
    }
    for (const char* corner : {"InfoButton", "SettingsButton", "BrainCounter", "Gain"}) {
        EXPECT_FALSE(Overlap(RectOf(Part(*game, corner)), RectOf(Part(*game, "ProgressLevel")))) << c.name << " " << corner;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutAtEverySize,
                         ::testing::Values(SizeCase{"portrait540x960", 540, 960}, SizeCase{"portrait720x1280", 720, 1280},
                                           SizeCase{"portrait444x960", 444, 960}, SizeCase{"portrait400x960", 400, 960},
                                           SizeCase{"landscape960x540", 960, 540}, SizeCase{"landscape1280x720", 1280, 720}),
                         [](const ::testing::TestParamInfo<SizeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ui_test
