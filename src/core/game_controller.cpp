// game_controller.cpp -- creation step, LoadGame, StartGame and the run's bookkeeping.
#include "core/game_controller.h"

#include <algorithm>

#include "actors/skined_controller.h"
#include "actors/skins_config.h"
#include "core/game_flow_services.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "core/sound_config.h"
#include "platform/audio/audio.h"
#include "world/car_container.h"

GameController* GameController::Instance = nullptr;

void GameController::Awake() {
    Instance = this;
    br::Resources& resources = engine().resources();
    // A missing or broken asset is logged by the resources and left null; the parts that read it
    // skip it (no music without a sound configuration, no skins, no car list).
    GetSkinsPeople = resources.Load<SkinsPeopleConfig>("SkinsPeopleConfig");
    GetSkinsZombie = resources.Load<SkinsZombieConfig>("SkinsZombieConfig");
    GetCarContainer = resources.Load<CarContainer>("CarContainer");
    SoundInfoConfig = resources.Load<SoundConfig>("SoundConfig");
    PreloadSkinMaterials(engine(), GetSkinsPeople);
    PreloadSkinMaterials(engine(), GetSkinsZombie);
    if (PlayerData::Instance == nullptr) {
        // Its own creation step registers it, keeps it across loads and loads the stored data.
        engine().CreateObject("PlayerData")->AddComponent<PlayerData>();
    }
    LoadGame();
}

void GameController::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void GameController::LoadGame() {
    CurrentBrainScore = 0;
    // The stored music switch, read again at every level load (PlayerData exists by now).
    engine().GetService<br::SoundManager>().SetMusicVolume(
        MusicVolumeFor(!PlayerData::Instance || PlayerData::Instance->IsMusicOn()));
    if (ObserverPattern::Instance) {
        ObserverPattern::Instance->onSetGameStateAction += Bind(this, &GameController::SetGameState);
    } else {
        br::log::Error("GameController: the level has no ObserverPattern; the game state stays Pause");
    }
    gameState = GameStateEnum::Pause;
    Invoke(&GameController::StartGame, 0.1f);
}

void GameController::StartGame() {
    PlayerData* data = PlayerData::Instance;
    GameFlowServices& flow = engine().GetService<GameFlowServices>();

    // 1. Background music, once per application run; the sound manager keeps it across loads. It
    // plays at its own full volume even when switched off: the switch is the global volume.
    br::AudioClip* clip = SoundInfoConfig ? SoundInfoConfig->GetAudioClip(SoundTypeEnum::Music, SoundNameEnum::BackMusic)
                                          : nullptr;
    if (clip && data && !data->IsMusicPlay) {
        engine().GetService<br::SoundManager>().PlayMusic(*clip, 1.0f, true);
        data->IsMusicPlay = true;
    }

    // 2. First screen, first matching rule. The consent screen comes while consent has NOT been
    // given: the rule as first written takes this branch when IsAcceptGdpr is true, which nothing ever
    // makes true, so the screen would never show (see docs/game-core.md).
    IGameFlowScreens& screens = flow.screens();
    if (data && !data->IsAcceptGdpr()) {
        screens.ShowFlowScreen(GameFlowScreen::GDPRPopup, true);
    } else if (data && data->IsStartPlay) {
        screens.ShowFlowScreen(GameFlowScreen::ScreenGame, false);
    } else {
        screens.ShowFlowScreen(GameFlowScreen::StartGameUI, true);
    }

    // 3. The banner.
    flow.ads().ShowBanner();
}

void GameController::SetGameState(GameStateEnum type) { gameState = type; }

void GameController::SetEntity(br::Ref<EntityBase> entity) {
    if (!entity.WasSet()) return;
    const br::Handle h = entity.GetHandle();
    if (h.slot >= listedGeneration.size()) listedGeneration.resize(std::max<std::size_t>(h.slot + 1, listedGeneration.size() * 2), 0);
    std::uint32_t& listed = listedGeneration[h.slot];
    if (listed == h.generation) return;
    // Another generation of the slot was listed before (its object is gone): this one may still
    // be in the list from earlier, so look.
    if (listed != 0) {
        for (const br::Ref<EntityBase>& e : entityList) {
            if (e.GetHandle() == h) return;
        }
    }
    listed = h.generation;
    entityList.push_back(entity);
}

ObjectsPool* GameController::GetObjectsPool() const { return objectsPool.Get(); }

br::GameObject* GameController::GetDeathCloud() {
    if (br::GameObject* cached = deathCloud.Get()) return cached;
    // By registered name: the death cloud is built by another subsystem. This runs when
    // the in-game screen starts, not every frame.
    const br::TypeInfo* type = br::FindType("CloudDeath");
    if (!type || !type->isInstance) return nullptr;
    br::GameObject* found = nullptr;
    engine().ForEachObject(false, [&](br::GameObject& go) {
        for (const auto& c : go.components()) {
            if (c->enabled() && type->isInstance(*c)) {
                found = &go;
                return false;
            }
        }
        return true;
    });
    deathCloud = found;
    return found;
}
