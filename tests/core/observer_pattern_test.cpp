// The event type and the game event hub: order, assignment, re-entrancy, the
// continue-attack list, and the hub's place in a level scene's creation step.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "core/action.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core_fixture.h"

namespace core_test {
namespace {

// Every handler receives the same payload and marks it with its own letter, so the resulting list
// shows both the order of the calls and the value passed.
TEST(ActionTest, HandlersRunInSubscriptionOrderWithThePayload) {
    Action<int> e;
    std::vector<std::string> seen;
    e += [&](int v) { seen.push_back("a" + std::to_string(v)); };
    e += [&](int v) { seen.push_back("b" + std::to_string(v)); };
    e += [&](int v) { seen.push_back("c" + std::to_string(v)); };
    e.Invoke(5);
    EXPECT_EQ(seen, (std::vector<std::string>{"a5", "b5", "c5"}));
    EXPECT_EQ(e.Count(), 3u);
}

TEST(ActionTest, AHandlerAddedTwiceIsCalledTwicePerRaise) {
    Action<> e;
    int calls = 0;
    // The event does not look for duplicates. Both subscriptions count into the same variable,
    // because the lambda captures it by reference.
    auto h = [&] { ++calls; };
    e += h;
    e += h;
    e.Invoke();
    EXPECT_EQ(calls, 2);
}

TEST(ActionTest, RaisingWithoutHandlersDoesNothing) {
    Action<float, float> e;
    // An event used as a condition tells whether it has handlers, the same answer HasHandlers
    // gives below.
    EXPECT_FALSE(e);
    e.Invoke(1.0f, 2.0f);
    e += std::function<void(float, float)>();  // an empty function adds nothing
    EXPECT_FALSE(e.HasHandlers());
}

TEST(ActionTest, AssignmentReplacesEveryHandler) {
    Action<> e;
    std::vector<int> seen;
    e += [&] { seen.push_back(1); };
    e += [&] { seen.push_back(2); };
    // Plain assignment throws away both earlier handlers. Had it added instead, the raise would
    // have recorded 1, 2 and 3.
    e = [&] { seen.push_back(3); };
    e.Invoke();
    EXPECT_EQ(seen, std::vector<int>{3});
    // Assigning null empties the event. The raise after it is allowed and leaves the record as it
    // was.
    e = nullptr;
    e.Invoke();
    EXPECT_EQ(seen, std::vector<int>{3});
}

TEST(ActionTest, AHandlerRaisingAnotherEventRunsItToCompletionFirst) {
    Action<> outer;
    Action<int> inner;
    std::vector<std::string> seen;
    inner += [&](int v) { seen.push_back("inner1:" + std::to_string(v)); };
    inner += [&](int v) { seen.push_back("inner2:" + std::to_string(v)); };
    outer += [&] {
        seen.push_back("outer1");
        // The inner raise is a direct call and not queued, so both inner handlers finish before
        // this handler returns and outer2 gets its turn.
        inner.Invoke(7);
    };
    outer += [&] { seen.push_back("outer2"); };
    outer.Invoke();
    EXPECT_EQ(seen, (std::vector<std::string>{"outer1", "inner1:7", "inner2:7", "outer2"}));
}

TEST(ActionTest, HandlersAddedDuringARaiseRunFromTheNextRaise) {
    Action<> e;
    std::vector<std::string> seen;
    e += [&] {
        seen.push_back("first");
        // The first raise walks the two handlers it started with, so the one added here is not
        // called in it.
        if (seen.size() == 1) e += [&] { seen.push_back("late"); };
    };
    e += [&] { seen.push_back("second"); };
    e.Invoke();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    // Clearing the record makes its size 1 again when the first handler runs, so the second raise
    // adds one more late handler. That one would first run in a third raise, which is why late
    // appears once below.
    seen.clear();
    e.Invoke();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "late"}));
}

TEST(ActionTest, AssigningDuringARaiseLetsTheRaiseFinishWithTheOldList) {
    Action<> e;
    std::vector<int> seen;
    e += [&] {
        seen.push_back(1);
        // The assignment replaces the list while one of its handlers is still running. The raise
        // has to keep the old handlers alive until it ends, or this lambda and the one after it
        // would vanish under it.
        e = [&] { seen.push_back(9); };
    };
    e += [&] { seen.push_back(2); };
    e.Invoke();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    e.Invoke();
    // The second raise adds just the 9, as the handlers for 1 and 2 were gone once the first raise
    // had ended.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 9}));
}

TEST(ActionTest, RemoveTakesOutTheHandlerAddedUnderItsId) {
    Action<bool> e;
    std::vector<int> seen;
    // Add returns an id to remove the handler with. Ids are needed because function objects cannot
    // be compared with each other.
    const auto a = e.Add([&](bool) { seen.push_back(1); });
    e.Add([&](bool) { seen.push_back(2); });
    EXPECT_TRUE(e.Remove(a));
    // An id is good for one removal; using it again reports false and leaves the other handler in
    // place.
    EXPECT_FALSE(e.Remove(a));
    e.Invoke(true);
    EXPECT_EQ(seen, std::vector<int>{2});
}

// ---- the hub --------------------------------------------------------------------------------------

class Listener : public br::Component {
public:
    // The two methods give Bind a target without a payload and one with a payload. They sit on a
    // component because the tests also need a target that the engine can destroy.
    void Hit() { ++hits; }
    void Money(int v) { total += v; }
    int hits = 0;
    int total = 0;
};

class ObserverPatternTest : public CoreTest {
protected:
    ObserverPattern* MakeHub(const std::string& name = "Hub") {
        // No frame is needed after this: the hub's Instance is set while the component is being
        // added.
        return engine->CreateObject(name)->AddComponent<ObserverPattern>();
    }
};

TEST_F(ObserverPatternTest, HasTheTwentySevenEventsWithTheirPayloads) {
    using H = ObserverPattern;
    // These checks run at compile time and need no hub object. Changing a payload type stops the
    // build here, before a subscriber elsewhere meets it.
    static_assert(std::is_same_v<decltype(H::OnPlayerDeathAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnChangeNumbersZobieIntoPeopleAction), Action<int>>);
    static_assert(std::is_same_v<decltype(H::OnPlayerCanTurnAction), Action<bool>>);
    static_assert(std::is_same_v<decltype(H::OnItemActivateAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnItemDeactivateAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnPlayerWinAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnPlayerFailAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnOpenFailPanelAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnStopAllCarAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnPlayerStateIdleAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnHawkMoveUpAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnDeathForceAction), Action<br::Vector3>>);
    static_assert(std::is_same_v<decltype(H::OnChangeProgressLevelAction), Action<float, float>>);
    static_assert(std::is_same_v<decltype(H::OnCloseUIElementsAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnCheckWinAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnOpenTapToStartAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnRevivePlayerAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnClearPoolCarsAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnShowUIAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnRestartAgentAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnItemShowAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnItemHideAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::OnSetMoneyAction), Action<int>>);
    static_assert(std::is_same_v<decltype(H::onSetGameStateAction), Action<GameStateEnum>>);
    static_assert(std::is_same_v<decltype(H::onConfettiShowAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::onRemoveCarInPoolAction), Action<>>);
    static_assert(std::is_same_v<decltype(H::ReSpawnCloudAction), Action<>>);

    // Every event starts empty and can be raised without effect.
    ObserverPattern* hub = MakeHub();
    hub->OnCloseUIElementsAction.Invoke();
    hub->OnCheckWinAction.Invoke();
    hub->OnShowUIAction.Invoke();
    hub->OnRestartAgentAction.Invoke();
    hub->OnOpenTapToStartAction.Invoke();
    hub->OnChangeNumbersZobieIntoPeopleAction.Invoke(1);
    hub->OnDeathForceAction.Invoke(br::Vector3(0.0f));
    hub->OnChangeProgressLevelAction.Invoke(3.0f, 10.0f);
    // Asks the event itself, not Invoke: a new hub has nobody subscribed to the game state.
    EXPECT_FALSE(hub->onSetGameStateAction);
}

TEST_F(ObserverPatternTest, InstanceIsSetAtCreationOverwrittenByALaterHubAndClearedWithIt) {
    EXPECT_EQ(ObserverPattern::Instance, nullptr);
    ObserverPattern* first = MakeHub("First");
    EXPECT_EQ(ObserverPattern::Instance, first);
    ObserverPattern* second = MakeHub("Second");
    EXPECT_EQ(ObserverPattern::Instance, second);
    engine->Destroy(&first->gameObject());
    Step();
    // The hub that goes away must clear Instance only if it still points to that hub. Clearing it
    // regardless would lose the second hub here.
    EXPECT_EQ(ObserverPattern::Instance, second);  // still the later hub
    engine->Destroy(&second->gameObject());
    Step();
    EXPECT_EQ(ObserverPattern::Instance, nullptr);
}

TEST_F(ObserverPatternTest, TheHubRegistersBeforeTheGameControllerSubscribesWhateverTheFileOrder) {
    // The fixture level lists the game controller before the hub.
    LoadAndStep(2);
    ASSERT_NE(ObserverPattern::Instance, nullptr);
    ASSERT_NE(GameController::Instance, nullptr);
    // The one subscription is the controller's. Had the controller been set up first, it would
    // have found no hub, logged an error and left this count at 0.
    EXPECT_EQ(ObserverPattern::Instance->onSetGameStateAction.Count(), 1u);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << log.Texts().front();
}

TEST_F(ObserverPatternTest, ContinueEntityAttackWithoutRegistrationsDoesNothing) {
    ObserverPattern* hub = MakeHub();
    EXPECT_EQ(hub->ContinueEntityAttackCount(), 0u);
    hub->ContinueEntityAttack();
    EXPECT_EQ(hub->ContinueEntityAttackCount(), 0u);
}

TEST_F(ObserverPatternTest, ContinueEntityAttackCallsInOrderSkipsEmptiesAndRepeatsDuplicates) {
    ObserverPattern* hub = MakeHub();
    std::vector<int> seen;
    // Kept in a variable so that the same function can be registered twice below.
    std::function<void()> two = [&] { seen.push_back(2); };
    hub->SetContinueEntityAttackAction([&] { seen.push_back(1); });
    hub->SetContinueEntityAttackAction(nullptr);
    hub->SetContinueEntityAttackAction(two);
    hub->SetContinueEntityAttackAction(two);
    hub->ContinueEntityAttack();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
    // The empty entry is stored and counted although the walk skips it: 1, empty, 2, 2 makes four
    // entries and three calls. The count also shows that the walk does not empty the list.
    EXPECT_EQ(hub->ContinueEntityAttackCount(), 4u);
}

TEST_F(ObserverPatternTest, ACallbackAppendedDuringTheWalkIsCalledInTheSameWalk) {
    ObserverPattern* hub = MakeHub();
    std::vector<std::string> seen;
    // This differs from an Action, where a handler added during a raise waits for the next one.
    // Here the walk goes on to entries appended while it runs.
    hub->SetContinueEntityAttackAction([&] {
        seen.push_back("first");
        // Enough appends to make any contiguous storage move under the running callback.
        for (int i = 0; i < 64; ++i) {
            // The index is captured by value because these callbacks run after the loop has ended.
            // Only the first of the 64 records itself, which keeps the expected list short, and
            // they all queue up behind the second callback.
            hub->SetContinueEntityAttackAction([&, i] {
                if (i == 0) seen.push_back("appended");
            });
        }
    });
    hub->SetContinueEntityAttackAction([&] { seen.push_back("second"); });
    hub->ContinueEntityAttack();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "appended"}));
}

TEST_F(ObserverPatternTest, OnlyTheLastAssignedCarIsSentBackAtTheNextRevive) {
    ObserverPattern* hub = MakeHub();
    Listener* car1 = engine->CreateObject("Car1")->AddComponent<Listener>();
    Listener* car2 = engine->CreateObject("Car2")->AddComponent<Listener>();
    hub->onRemoveCarInPoolAction = Bind(car1, &Listener::Hit);
    // Assigned with = and not +=, so car2 displaces car1. Adding instead would send both cars
    // back.
    hub->onRemoveCarInPoolAction = Bind(car2, &Listener::Hit);
    hub->onRemoveCarInPoolAction.Invoke();
    EXPECT_EQ(car1->hits, 0);
    EXPECT_EQ(car2->hits, 1);
}

TEST_F(ObserverPatternTest, ABoundHandlerOfADestroyedComponentIsSkipped) {
    ObserverPattern* hub = MakeHub();
    Listener* gone = engine->CreateObject("Gone")->AddComponent<Listener>();
    Listener* stays = engine->CreateObject("Stays")->AddComponent<Listener>();
    hub->OnSetMoneyAction += Bind(gone, &Listener::Money);
    hub->OnSetMoneyAction += Bind(stays, &Listener::Money);
    // The bound handler stays in the event after its component is gone, so the call itself has to
    // notice that the target no longer exists. The raw pointer must not be read after the next
    // step, so the check below looks at the other listener.
    engine->Destroy(&gone->gameObject());
    Step();
    hub->OnSetMoneyAction.Invoke(5);
    EXPECT_EQ(stays->total, 5);
}

}  // namespace
}  // namespace core_test
