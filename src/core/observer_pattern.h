// observer_pattern.h -- the game event hub: one component per level scene holding one
// multicast event per game occurrence, and the ordered continue-attack list.
//
// Raisers and handlers meet only here, through ObserverPattern::Instance. Handlers are added with
// += when their component is created or first enabled and never removed: the hub dies with its
// level scene, and the next scene brings a new hub with empty events. The one exception is
// onRemoveCarInPoolAction, which each front hit of a car replaces (=) with that car's CarToPool.
// The hub is registered with execution order -100 so that its creation step runs before the game
// controller's, which subscribes at creation.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "core/action.h"
#include "core/game_state.h"
#include "platform/objects/engine.h"

class ObserverPattern : public br::Component {
public:
    // The hub of the loaded level; a later-created hub overwrites it.
    static ObserverPattern* Instance;

    // The 27 events, in declaration order.
    Action<> OnPlayerDeathAction;
    Action<int> OnChangeNumbersZobieIntoPeopleAction;  // zombies turned back into people (always 1)
    Action<bool> OnPlayerCanTurnAction;                // the player may turn
    Action<> OnItemActivateAction;
    Action<> OnItemDeactivateAction;
    Action<> OnPlayerWinAction;
    Action<> OnPlayerFailAction;
    Action<> OnOpenFailPanelAction;
    Action<> OnStopAllCarAction;
    Action<> OnPlayerStateIdleAction;
    Action<> OnHawkMoveUpAction;
    Action<br::Vector3> OnDeathForceAction;           // the force of the fatal hit
    Action<float, float> OnChangeProgressLevelAction;  // current distance to the finish, full distance
    Action<> OnCloseUIElementsAction;
    Action<> OnCheckWinAction;
    Action<> OnOpenTapToStartAction;
    Action<> OnRevivePlayerAction;
    Action<> OnClearPoolCarsAction;
    Action<> OnShowUIAction;
    Action<> OnRestartAgentAction;
    Action<> OnItemShowAction;
    Action<> OnItemHideAction;
    Action<int> OnSetMoneyAction;                // amount of money earned
    Action<GameStateEnum> onSetGameStateAction;  // the new state
    Action<> onConfettiShowAction;

private:
    // Callbacks without payload, absent until the first registration. A deque, because a callback
    // may append while ContinueEntityAttack walks the list, and appending to a deque leaves the
    // element being called in place.
    std::unique_ptr<std::deque<std::function<void()>>> continueEntityAttackList;

public:
    Action<> onRemoveCarInPoolAction;  // assigned, not added to
    Action<> ReSpawnCloudAction;
    // A person has turned into a zombie at this world position and earned this amount; raised
    // after OnSetMoneyAction, for the feedback at the person (the gain's pop).
    Action<br::Vector3, int> OnPersonConvertedAction;

    // Appends `callback`, creating the list on first use; the same callback may come more than once.
    void SetContinueEntityAttackAction(std::function<void()> callback);
    // Calls every non-empty callback in list order, including those appended during the walk.
    void ContinueEntityAttack();
    // Number of registered continue-attack callbacks (0 before the first registration).
    std::size_t ContinueEntityAttackCount() const;

    void Awake() override;
    void OnDestroy() override;
};
