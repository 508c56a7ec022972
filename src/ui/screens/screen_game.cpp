// screen_game.cpp -- tap to start, the money counter and gain, the pausing info and settings
// buttons, the win and fail handlers, and the level progress bar.
#include "ui/screens/screen_game.h"

#include <algorithm>
#include <limits>
#include <string>

#include "actors/entity_base.h"
#include "actors/player_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "core/sound_config.h"
#include "platform/render/camera.h"
#include "platform/ui/tween.h"
#include "ui/framework/gui_controller.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/screen_settings.h"
#include "ui/screens/screen_win.h"
#include "ui/screens/tutorial_controller.h"

std::function<bool(br::Engine&)> ProgressLevel::IsLevelWithObstacles;

namespace {
// A car death's panel opens a second of real time after its hit (half a game second in slow
// motion): one flash for the two.
constexpr double kFeedbackRepeatSeconds = 1.5;
// Gain pops made at the start, hidden, for the conversions to show.
constexpr int kPopsMadeAhead = 12;

void Require(bool isSet, const br::Component& owner, const char* field) {
    if (!isSet) br::log::Error("ScreenGame on \"" + owner.gameObject().name() + "\": field \"" + field + "\" is not set");
}
}  // namespace

void ScreenGame::Start() {
    Require(static_cast<bool>(progressLevelPanel), *this, "progressLevelPanel");
    Require(static_cast<bool>(startTrigger), *this, "startTrigger");
    Require(static_cast<bool>(changeBrainText), *this, "changeBrainText");
    Require(static_cast<bool>(targetCloud), *this, "targetCloud");

    if (startTrigger) startTrigger->onPointerDown.AddListener(Bind(this, &ScreenGame::TapToStart));
    if (infoButton) infoButton->onClick.AddListener(Bind(this, &ScreenGame::OpenInfo));
    if (settingsButton) settingsButton->onClick.AddListener(Bind(this, &ScreenGame::OpenSettings));
    startAction += Bind(this, &ScreenGame::StartLevel);

    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnSetMoneyAction += Bind(this, &ScreenGame::OnSetMoney);
        hub->OnOpenFailPanelAction += Bind(this, &ScreenGame::FailPanel);
        hub->OnPlayerWinAction += Bind(this, &ScreenGame::OnPlayerWin);
        hub->OnPersonConvertedAction += Bind(this, &ScreenGame::OnPersonConverted);
        hub->OnDeathForceAction += [self = br::Ref<ScreenGame>(this)](br::Vector3) {
            if (ScreenGame* s = self.Get()) s->Flash();
        };
    }
    if (br::GameObject* pop = gainPop ? &gainPop->gameObject() : nullptr) {
        pop->SetActive(false);
        // The pops a run of conversions shows at once are made now, hidden, rather than in play.
        idlePops_.reserve(kPopsMadeAhead * 2);
        pops_.reserve(kPopsMadeAhead * 2);
        for (int i = 0; i < kPopsMadeAhead; ++i) idlePops_.emplace_back(engine().Instantiate(*pop, &transform()));
    }
    if (br::Image* flash = hitFlash.Get()) {
        flash->raycastTarget = false;  // never in the way of a press
        flash->color.a = 0.0f;
    }

    moneyValue = PlayerData::Instance ? PlayerData::Instance->GetMoney() : 0;
    WriteMoney();
    engine().time().timeScale = 1.0f;

    if (targetCloud) {
        GameController* gc = GameController::Instance;
        br::GameObject* cloud = gc ? gc->GetDeathCloud() : nullptr;
        PlayerController* player = gc ? gc->Player.Get() : nullptr;
        targetCloud->Init(cloud, player ? &player->gameObject() : nullptr);
    }
}

void ScreenGame::TapToStart(const br::PointerEventData&) {
    if (startAction) startAction.Invoke();
}

void ScreenGame::StartLevel() {
    if (startTriggerPanel) startTriggerPanel->SetActive(false);
    // A tutorial still open when play begins counts as seen: it closes (and is remembered) here.
    TutorialController* tutorial = TutorialController::Instance;
    if (tutorial && tutorial->gameObject().activeInHierarchy()) tutorial->CloseTutorial();
    if (tutorialPanel) tutorialPanel->SetActive(false);
    if (progressLevelPanel) progressLevelPanel->SetActive(true);
    br::Canvas::ForceUpdateCanvases();
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->onSetGameStateAction.Invoke(GameStateEnum::Play);
}

void ScreenGame::OnSetMoney(int value) {
    if (GameController* gc = GameController::Instance) {
        gc->CurrentBrainScore = br::AddSaturated(gc->CurrentBrainScore, value);
    }
    if (PlayerData::Instance) {
        PlayerData::Instance->SetMoney(value);
        moneyValue = PlayerData::Instance->GetMoney();
    }
    WriteMoney();
    if (changeBrainText) {
        changeBrainText->text = "+" + std::to_string(value);
        changeBrainText->gameObject().SetActive(true);
    }
}

void ScreenGame::WriteMoney() {
    if (moneyText) moneyText->text = std::to_string(moneyValue);
}

void ScreenGame::FailPanel() {
    Flash();
    PlayGameSound(engine(), SoundNameEnum::Fail);
    Invoke(&ScreenGame::ShowFailPanel, 1.0f);
}

void ScreenGame::Flash() {
    const double now = engine().time().unscaledTime;
    if (now - flashedAt_ < kFeedbackRepeatSeconds) return;
    flashedAt_ = now;
    if (br::Image* flash = hitFlash.Get()) {
        flash->gameObject().SetActive(true);
        br::TweenAlpha(*flash, hitFlashAlpha, 0.0f, hitFlashSeconds, br::Ease::OutExpo);
    }
}

void ScreenGame::OnPersonConverted(br::Vector3 where, int amount) {
    if (br::GameObject* counter = moneyCounter.Get()) {
        br::TweenScale(*counter, br::Vector3(counterBumpScale), br::Vector3(1.0f), counterBumpSeconds, br::Ease::OutExpo);
    }
    br::Text* source = gainPop.Get();
    br::Camera* camera = br::Camera::Main(engine());
    if (!source || !camera) return;
    const br::Vector3 screen = camera->WorldToScreenPoint(where + br::Vector3(0.0f, gainPopHeight, 0.0f));
    if (screen.z <= 0.0f) return;  // behind the camera: nothing to see
    // The pop lives under the screen's own rectangle, anchored at its bottom-left corner, so a
    // screen pixel converts to an anchored position by the canvas scale.
    auto* parentRect = GetComponent<br::RectTransform>();
    if (!parentRect) return;
    const br::UiRect onScreen = parentRect->screenRect();
    const br::UiRect own = parentRect->rect();
    const float scale = own.width > 0.0f ? onScreen.width / own.width : 1.0f;
    if (!(scale > 0.0f)) return;
    // A pop whose life is over waits, hidden, to be shown again: the first few conversions make
    // the copies, and a level's later ones allocate nothing.
    br::GameObject* copy = nullptr;
    while (!idlePops_.empty() && !copy) {
        copy = idlePops_.back().Get();
        idlePops_.pop_back();
    }
    if (!copy) copy = engine().Instantiate(source->gameObject(), &transform());
    auto* rect = copy->GetComponent<br::RectTransform>();
    auto* text = copy->GetComponent<br::Text>();
    if (!rect || !text) {
        engine().Destroy(copy);
        return;
    }
    if (br::TweenService* tweens = engine().FindService<br::TweenService>()) tweens->KillAll(*copy);
    copy->transform().SetAsLastSibling();  // drawn over the older pops, as a new copy is
    rect->anchorMin = rect->anchorMax = br::Vector2(0.0f);
    rect->pivot = br::Vector2(0.5f);
    rect->anchoredPosition = (br::Vector2(screen.x, screen.y) - onScreen.min()) / scale;
    text->text = "+" + std::to_string(amount);
    copy->SetActive(true);
    br::TweenScale(*copy, br::Vector3(0.3f), br::Vector3(1.0f), gainPopSeconds * 0.25f, br::Ease::OutExpo);
    br::TweenAlpha(*text, 1.0f, 0.0f, gainPopSeconds, br::Ease::Linear);
    pops_.push_back(GainPop{copy, rect->anchoredPosition, 0.0f});
}

void ScreenGame::Update() {
    // The pops float up on scaled time and go when their life is over.
    const float dt = engine().time().deltaTime;
    for (std::size_t i = 0; i < pops_.size();) {
        GainPop& pop = pops_[i];
        br::GameObject* object = pop.object.Get();
        pop.age += dt;
        if (!object || pop.age >= gainPopSeconds) {
            if (object) {
                object->SetActive(false);
                idlePops_.push_back(pop.object);
            }
            pops_.erase(pops_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (auto* rect = object->GetComponent<br::RectTransform>()) {
            const float k = gainPopSeconds > 0.0f ? pop.age / gainPopSeconds : 1.0f;
            rect->anchoredPosition = pop.start + br::Vector2(0.0f, gainPopRise * (1.0f - (1.0f - k) * (1.0f - k)));
        }
        ++i;
    }
}

void ScreenGame::ShowFailPanel() { GUIController::Instance()->ShowScreen<::FailPanel>(true); }

void ScreenGame::OnPlayerWin() {
    PlayGameSound(engine(), SoundNameEnum::Win);
    GUIController::Instance()->ShowScreen<ScreenWin>(true);
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnPlayerStateIdleAction.Invoke();
    if (GameController* gc = GameController::Instance) {
        auto& entities = gc->GetEntityList();
        for (std::size_t i = 0; i < entities.size(); ++i) {
            if (EntityBase* e = entities[i].Get()) e->FinishZone();
        }
    }
}

void ScreenGame::OpenInfo() {
    engine().time().timeScale = 0.0f;
    GUIController* gui = GUIController::Instance();
    if (ScreenInfo* info = gui->FoundScreen<ScreenInfo>()) info->Init(this);
    gui->ShowScreen<ScreenInfo>(true);
}

void ScreenGame::OpenSettings() {
    engine().time().timeScale = 0.0f;
    GUIController* gui = GUIController::Instance();
    if (ScreenSettings* settings = gui->FoundScreen<ScreenSettings>()) settings->Init(this);
    gui->ShowScreen<ScreenSettings>(true);
}

// ---- ProgressLevel ------------------------------------------------------------------------------

void ProgressLevel::Start() {
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnChangeProgressLevelAction += Bind(this, &ProgressLevel::ChangeProgressLevel);
    }
    ChangeSprites();
    const std::int32_t count = PlayerData::Instance ? PlayerData::Instance->LevelCompletedCount : 1;
    if (currentLevelText) currentLevelText->text = std::to_string(count);
    if (nextLevelText) nextLevelText->text = std::to_string(static_cast<std::int64_t>(count) + 1);
    if (progressLevel) progressLevel->fillAmount = 0.0f;
}

void ProgressLevel::ChangeSprites() {
    const bool withObstacles = IsLevelWithObstacles && IsLevelWithObstacles(engine());
    if (br::Image* back = GetComponent<br::Image>()) {
        back->sprite = withObstacles ? progressBackWithObstacles : progressBackWithoutObstacles;
    }
    if (progressLevel) progressLevel->sprite = withObstacles ? progressBarWithObstacles : progressBarWithoutObstacles;
}

void ProgressLevel::ChangeProgressLevel(float currentDistance, float maxDistance) {
    if (!progressLevel) return;
    // A level without a way to run (no finish) shows an empty bar instead of dividing by zero.
    if (!(maxDistance > 0.0f)) {
        progressLevel->fillAmount = 0.0f;
        return;
    }
    progressLevel->fillAmount = std::clamp((maxDistance - currentDistance) / maxDistance, 0.0f, 1.0f);
}
