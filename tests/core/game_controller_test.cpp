// The game controller in a level scene: creation step, LoadGame, StartGame's music,
// first screen and banner, the game state through the hub, and the per-run values.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "actors/entity_base.h"
#include "actors/skins_config.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "core/sound_config.h"
#include "core_fixture.h"
#include "world/car_container.h"

namespace core_test {
namespace {

using Kind = br::AudioRequest::Kind;
using ScreenRequest = RecordingGameFlowScreens::Request;

// Tests choose how far a level runs. LoadAndStep(2) stops after the creation step, with StartGame
// still pending, while StartLevel runs past it. Stored values have to be written before the first
// load, because the load creates PlayerData, which reads them and then outlives later loads.
class GameControllerTest : public CoreTest {
protected:
    // A store that is past its first start, with consent given unless said otherwise.
    void StoreReturningPlayer(bool consent = true, bool musicOn = true) {
        br::SettingsStore& s = engine->settings();
        // The value 1 marks the first start as done, despite how the key reads. Without it the
        // next load would be treated as a fresh start.
        s.SetInt("IsFirstStart", 1);
        s.SetInt("Level", 1);
        s.SetInt("GdprAccept", consent ? 1 : 0);
        s.SetInt("music_on", musicOn ? 1 : 0);
    }
    // Loads the level scene and runs until StartGame has run.
    void StartLevel() {
        LoadAndStep(2);
        // StartGame is due 0.1 s after the creation step, so 0.15 s passes it with a few frames to
        // spare.
        StepSeconds(0.15);
    }
    // Returned by reference, so a test can clear the list between loads and count just what
    // follows. The recorder receives requests as long as no screens controller is registered.
    std::vector<ScreenRequest>& screenRequests() { return flow().screenRecorder().requests; }
};

TEST_F(GameControllerTest, TheCreationStepLoadsTheConfigurationAndMakesThePlayerData) {
    // Nothing makes the player data before a level is loaded, which is what leaves
    // StoreReturningPlayer time to fill the store.
    EXPECT_EQ(PlayerData::Instance, nullptr);
    LoadAndStep(2);
    GameController* gc = GameController::Instance;
    ASSERT_NE(gc, nullptr);
    ASSERT_NE(gc->GetSkinsPeople, nullptr);
    EXPECT_EQ(gc->GetSkinsPeople->peopleSkinList.size(), 1u);
    EXPECT_FLOAT_EQ(gc->GetSkinsPeople->defaultPeopleSkin->speedMove, 3.5f);
    ASSERT_NE(gc->GetSkinsZombie, nullptr);
    EXPECT_TRUE(gc->GetSkinsZombie->zombieSkinList.empty());
    ASSERT_NE(gc->GetCarContainer, nullptr);
    ASSERT_EQ(gc->GetCarContainer->carList.size(), 1u);
    // The list holds the template to copy cars from, not a car placed in the scene.
    EXPECT_TRUE(gc->GetCarContainer->carList[0]->IsTemplate());
    ASSERT_NE(gc->SoundInfoConfig, nullptr);

    ASSERT_NE(PlayerData::Instance, nullptr);
    br::GameObject& dataObject = PlayerData::Instance->gameObject();
    EXPECT_EQ(dataObject.name(), "PlayerData");
    // Living in the persistent scene is what carries the player data, and flags such as
    // IsStartPlay, from one level load to the next.
    EXPECT_EQ(dataObject.scene()->name(), "DontDestroyOnLoad");
    EXPECT_EQ(PlayerData::Instance->Level, 1);  // loaded (a first start) before LoadGame

    EXPECT_EQ(gc->GetCurrentGameState(), GameStateEnum::Pause);
    EXPECT_EQ(gc->FailType, FailTypeEnum::DeathFromZombie);
    EXPECT_EQ(gc->CurrentBrainScore, 0);
    EXPECT_NE(gc->GetObjectsPool(), nullptr);
    EXPECT_EQ(gc->GetObjectsPool(), engine->FindObjectOfType<ObjectsPool>());
    EXPECT_TRUE(gc->GetEntityList().empty());
    EXPECT_FLOAT_EQ(sound().musicVolume(), 0.3f);
    // No screen and no banner yet: both belong to StartGame, which has not run at this point.
    EXPECT_TRUE(screenRequests().empty());
    EXPECT_EQ(flow().adsRecorder().bannerRequests, 0);
}

TEST_F(GameControllerTest, StartGameRunsATenthOfASecondAfterTheCreationStep) {
    LoadAndStep(2);  // created at t = 1/60
    // With frames of 1/60 s and creation at 1/60, the due time is about 0.1167 s, which is 7/60.
    // The loop steps to 2/60 and on to 6/60, five frames without a request, and the single step
    // after it lands on 7/60. The 1e-6 absorbs rounding in the summed time, which could otherwise
    // let the loop run one frame too far.
    const double due = engine->time().time + 0.1;
    while (engine->time().time + 1.0 / 60.0 < due - 1e-6) {
        Step();
        EXPECT_TRUE(screenRequests().empty()) << "at t = " << engine->time().time;
    }
    Step();
    // Exactly one request in the due frame: StartGame neither comes late nor runs twice.
    EXPECT_EQ(screenRequests().size(), 1u);
    EXPECT_EQ(flow().adsRecorder().bannerRequests, 1);
}

TEST_F(GameControllerTest, AFirstStartPlaysTheMusicAndShowsTheConsentScreen) {
    StartLevel();
    // Consent is not given on a first start, so the consent screen comes, hiding the others.
    EXPECT_EQ(screenRequests(), (std::vector<ScreenRequest>{{GameFlowScreen::GDPRPopup, true}}));
    EXPECT_EQ(flow().adsRecorder().bannerRequests, 1);
    const auto music = audio().Requests(Kind::PlayMusic);
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0].clip, "BackMusic");  // the first Music/BackMusic entry of the list
    // The request carries the track's own volume, 1.0. The global music volume is kept apart from
    // it, and that is why the effective volume checked below is 0.3.
    EXPECT_FLOAT_EQ(music[0].volume, 1.0f);
    EXPECT_TRUE(music[0].loop);
    EXPECT_TRUE(PlayerData::Instance->IsMusicPlay);
    EXPECT_FLOAT_EQ(sound().EffectiveMusicVolume(), 0.3f);
}

TEST_F(GameControllerTest, WithConsentGivenTheStartScreenComesHidingTheOthers) {
    StoreReturningPlayer();
    StartLevel();
    EXPECT_EQ(screenRequests(), (std::vector<ScreenRequest>{{GameFlowScreen::StartGameUI, true}}));
}

TEST_F(GameControllerTest, AfterTheStartButtonEveryLevelLoadShowsTheInGameScreenWithoutHiding) {
    StoreReturningPlayer();
    StartLevel();
    // The flag sits on the player data, which survives the loads below, so both of them see it.
    PlayerData::Instance->IsStartPlay = true;  // the start screen's button
    // This drops the start screen request of the first load, leaving one entry for each of the two
    // loads that follow.
    screenRequests().clear();
    StartLevel();
    StartLevel();
    EXPECT_EQ(screenRequests(), (std::vector<ScreenRequest>{{GameFlowScreen::ScreenGame, false},
                                                            {GameFlowScreen::ScreenGame, false}}));
}

TEST_F(GameControllerTest, AReloadDoesNotRestartTheMusicAndKeepsTheStoredMusicSwitch) {
    StartLevel();
    // The settings screen turns music off: stored, and the global volume to 0.
    PlayerData::Instance->SetMusic(false);
    sound().SetMusicVolume(MusicVolumeFor(false));
    // The score is put on the controller of the current level. The next load makes a new
    // controller, so the 40 must be gone at the end.
    GameController::Instance->CurrentBrainScore = 40;
    StartLevel();
    // The recorder has counted since the engine was made, so one request after two level starts
    // means the reload added none.
    EXPECT_EQ(audio().Requests(Kind::PlayMusic).size(), 1u);
    EXPECT_FLOAT_EQ(sound().musicClipVolume(), 1.0f);
    EXPECT_FLOAT_EQ(sound().EffectiveMusicVolume(), 0.0f) << "music switched off stays off across loads";
    // The volume is left alone this time. It must come back to 0.3 from the load alone, which
    // applies the stored switch again.
    PlayerData::Instance->SetMusic(true);
    StartLevel();
    EXPECT_FLOAT_EQ(sound().EffectiveMusicVolume(), 0.3f);
    EXPECT_EQ(GameController::Instance->CurrentBrainScore, 0);
    // A reload has to keep using the surviving player data. A second one would leave two objects
    // holding the player's values.
    EXPECT_EQ(engine->FindObjectsOfType<PlayerData>().size(), 1u);
}

TEST_F(GameControllerTest, WithMusicStoredOffTheTrackStartsSilentAndSwitchingOnIsHeardAtOnce) {
    StoreReturningPlayer(true, false);
    StartLevel();
    const auto music = audio().Requests(Kind::PlayMusic);
    ASSERT_EQ(music.size(), 1u);
    EXPECT_FLOAT_EQ(music[0].volume, 1.0f) << "the track plays at its own volume; the switch is global";
    EXPECT_FLOAT_EQ(sound().EffectiveMusicVolume(), 0.0f);
    EXPECT_TRUE(PlayerData::Instance->IsMusicPlay);
    // No new play request is needed: the track is already running silently, and raising the global
    // volume from 0 makes it heard.
    sound().SetMusicVolume(MusicVolumeFor(true));  // what the settings switch does
    EXPECT_FLOAT_EQ(sound().EffectiveMusicVolume(), 0.3f);
}

TEST_F(GameControllerTest, ASoundConfigurationWithoutBackgroundMusicStartsNone) {
    // An empty configuration takes the place of the asset of that name. It must go in before the
    // load, since the creation step is where the controller fetches it.
    engine->resources().AddAsset("SoundConfig", std::make_unique<SoundConfig>());
    StartLevel();
    EXPECT_TRUE(audio().Requests(Kind::PlayMusic).empty());
    EXPECT_FALSE(PlayerData::Instance->IsMusicPlay);
    EXPECT_EQ(screenRequests().size(), 1u);  // the rest of StartGame goes on
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty());
}

TEST_F(GameControllerTest, EveryStateChangeComesThroughTheHubEvent) {
    LoadAndStep(2);
    GameController* gc = GameController::Instance;
    // Play comes first because the controller starts in Pause; raising Pause first would pass even
    // if nobody listened.
    ObserverPattern::Instance->onSetGameStateAction.Invoke(GameStateEnum::Play);
    EXPECT_EQ(gc->GetCurrentGameState(), GameStateEnum::Play);
    ObserverPattern::Instance->onSetGameStateAction.Invoke(GameStateEnum::Pause);
    EXPECT_EQ(gc->GetCurrentGameState(), GameStateEnum::Pause);
    ObserverPattern::Instance->onSetGameStateAction.Invoke(GameStateEnum::Finish);
    EXPECT_EQ(gc->GetCurrentGameState(), GameStateEnum::Finish);
}

TEST_F(GameControllerTest, TheFailCauseKeepsItsLastValue) {
    LoadAndStep(2);
    GameController* gc = GameController::Instance;
    gc->FailType = FailTypeEnum::DeathFromCar;
    gc->FailType = FailTypeEnum::DeathFromZombie;
    EXPECT_EQ(gc->FailType, FailTypeEnum::DeathFromZombie);
    // The reload makes a new controller, and DeathFromZombie is also the value a new one starts
    // with.
    LoadAndStep(2);
    EXPECT_EQ(GameController::Instance->FailType, FailTypeEnum::DeathFromZombie);
}

TEST_F(GameControllerTest, RegisteredScreenAndAdsControllersTakeTheRequests) {
    StoreReturningPlayer();
    br::GameObject* services = engine->CreateObject("Services");
    // StartLevel loads a scene, which would take ordinary objects away, so the services object is
    // made persistent to still be there when StartGame asks for it.
    engine->DontDestroyOnLoad(*services);
    ScreensProbe* screens = services->AddComponent<ScreensProbe>();
    AdsProbe* ads = services->AddComponent<AdsProbe>();
    StartLevel();
    EXPECT_EQ(screens->requests, (std::vector<ScreenRequest>{{GameFlowScreen::StartGameUI, true}}));
    EXPECT_EQ(ads->banners, 1);
    // A request goes to the registered controller or to the recorder, not to both.
    EXPECT_TRUE(screenRequests().empty());
    EXPECT_EQ(flow().adsRecorder().bannerRequests, 0);
    // Once they are gone the recorders answer again.
    engine->Destroy(services);
    // This load's frames also carry out the pending destruction, so StartGame finds no registered
    // controller and falls back to the recorder.
    StartLevel();
    EXPECT_EQ(screenRequests().size(), 1u);
}

TEST_F(GameControllerTest, ALevelWithoutAHubSaysSoAndStaysPaused) {
    // The scene holds the controller and nothing else, so both the hub and the object pool are
    // absent.
    const std::string level = R"({"name": "NoHub", "objects": [
        {"name": "GameController", "components": [{"type": "GameController"}]}]})";
    ASSERT_TRUE(engine->LoadSceneText(level, "nohub.json"));
    StepSeconds(0.2);
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             "GameController: the level has no ObserverPattern; the game state stays Pause"));
    EXPECT_EQ(GameController::Instance->GetCurrentGameState(), GameStateEnum::Pause);
    EXPECT_EQ(GameController::Instance->GetObjectsPool(), nullptr);
    // Without a hub the controller reports the error and goes on: StartGame still runs and asks
    // for its screen.
    EXPECT_EQ(screenRequests().size(), 1u);
}

TEST_F(GameControllerTest, WithoutADeathCloudTypeTheCloudIsNotFound) {
    LoadAndStep(2);
    EXPECT_EQ(GameController::Instance->GetDeathCloud(), nullptr);
}

TEST_F(GameControllerTest, SetEntityIgnoresAnEmptyReference) {
    LoadAndStep(2);
    // An empty reference must not take up an entry, or code walking the list would meet a null
    // that was never an actor.
    GameController::Instance->SetEntity(nullptr);
    EXPECT_TRUE(GameController::Instance->GetEntityList().empty());
}

// Each actor is listed once, in order of registration, also when a gone actor's slot has been
// taken by a new one and either of them registers again.
TEST_F(GameControllerTest, SetEntityListsEachActorOnceInOrder) {
    LoadAndStep(2);
    GameController& gc = *GameController::Instance;
    auto make = [&](const char* name) { return engine->CreateObject(name)->AddComponent<EntityBase>(); };
    EntityBase* a = make("A");
    EntityBase* b = make("B");
    gc.SetEntity(a);
    gc.SetEntity(b);
    // Registering A again must neither lengthen the list nor move A behind B.
    gc.SetEntity(a);
    ASSERT_EQ(gc.GetEntityList().size(), 2u);
    EXPECT_EQ(gc.GetEntityList()[0].Get(), a);
    EXPECT_EQ(gc.GetEntityList()[1].Get(), b);

    // The reference is taken while B is alive. After the immediate destruction below, b itself
    // dangles and the reference is the one valid way to speak of the old actor.
    const br::Ref<EntityBase> goneRef(b);
    engine->DestroyImmediate(&b->gameObject());
    // New objects until one takes the gone component's slot again.
    EntityBase* reuse = nullptr;
    // Which free slot a new object gets is the engine's choice, so objects are made until one
    // lands on the old slot, giving up after 64. Those that miss stay alive and are not
    // registered.
    for (int i = 0; i < 64 && !reuse; ++i) {
        EntityBase* e = make("C");
        // Equal slots for different actors is the case wanted: a list that compared slots alone
        // would take the new actor for B and leave it out.
        if (br::Ref<EntityBase>(e).GetHandle().slot == goneRef.GetHandle().slot) reuse = e;
    }
    ASSERT_NE(reuse, nullptr) << "no new object took the freed slot";
    // The list goes from A, gone B to A, gone B, C. The next two calls repeat the gone reference
    // and C and must add nothing, so the size stays 3.
    gc.SetEntity(reuse);
    gc.SetEntity(goneRef);
    gc.SetEntity(reuse);
    ASSERT_EQ(gc.GetEntityList().size(), 3u);
    EXPECT_EQ(gc.GetEntityList()[2].Get(), reuse);
    EXPECT_EQ(gc.GetEntityList()[1].Get(), nullptr) << "the gone actor stays listed, read as empty";
}

TEST_F(GameControllerTest, InstanceIsClearedWithItsScene) {
    LoadAndStep(2);
    ASSERT_NE(GameController::Instance, nullptr);
    // Scene 1 has no game controller, so the pointer has to be cleared when the old one goes, or
    // it would keep naming a destroyed object.
    LoadAndStep(1);
    EXPECT_EQ(GameController::Instance, nullptr);
}

}  // namespace
}  // namespace core_test
