// Timed routines and delayed calls: waiting in scaled time, nesting, stopping with their object,
// stopping by handle, and delayed calls that outlive deactivation but not destruction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/engine_fixture.h"
#include "support/test_components.h"

namespace test {
namespace {

class Waiter : public br::Component {
public:
    int steps = 0;
    int pings = 0;
    bool gate = false;
    br::RoutineHandle handle;
    std::vector<std::int64_t> resumedAt;  // frame numbers

    void Ping() { ++pings; }

    br::Routine Seconds(float s) {
        co_await br::WaitSeconds(s);
        resumedAt.push_back(engine().frameCount());
    }
    br::Routine Forever() {
        while (true) {
            co_await br::NextFrame();
            ++steps;
        }
    }
    br::Routine Gate() {
        co_await br::WaitUntil([this] { return gate; });
        resumedAt.push_back(engine().frameCount());
    }
    br::Routine Child() {
        co_await br::NextFrame();
        co_await br::NextFrame();
        resumedAt.push_back(engine().frameCount());
    }
    br::Routine Parent() {
        co_await Child();
        resumedAt.push_back(engine().frameCount());
        co_await Child();
        resumedAt.push_back(engine().frameCount());
    }
    br::Routine StopsItself() {
        co_await br::NextFrame();
        ++steps;
        StopRoutine(handle);
        ++steps;  // the rest of this step still runs
        co_await br::NextFrame();
        ++steps;  // never reached
    }
    br::Routine Throws() {
        co_await br::NextFrame();
        throw std::runtime_error("boom");
    }
};

class RoutineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        go = engine->CreateObject("W");
        w = go->AddComponent<Waiter>();
    }
    br::GameObject* go = nullptr;
    Waiter* w = nullptr;
};

TEST_F(RoutineTest, WaitSecondsCountsScaledTime) {
    w->StartRoutine(w->Seconds(0.5f));
    Step(29);
    EXPECT_TRUE(w->resumedAt.empty());
    Step(1);  // 30 frames of 1/60 s
    EXPECT_THAT(w->resumedAt, ::testing::ElementsAre(30));

    w->resumedAt.clear();
    w->StartRoutine(w->Seconds(0.5f));
    engine->time().timeScale = 0.0f;
    Step(600);
    EXPECT_TRUE(w->resumedAt.empty()) << "scaled time stopped, the wait must not end";
    engine->time().timeScale = 1.0f;
    Step(30);
    EXPECT_EQ(w->resumedAt.size(), 1u);
}

TEST_F(RoutineTest, NextFrameWaitsForTheFollowingFrameAndUntilWaitsForItsCondition) {
    w->StartRoutine(w->Forever());
    EXPECT_EQ(w->steps, 0);  // ran up to its first wait only
    Step();
    EXPECT_EQ(w->steps, 1);
    Step(4);
    EXPECT_EQ(w->steps, 5);

    w->StartRoutine(w->Gate());
    Step(3);
    EXPECT_TRUE(w->resumedAt.empty());
    w->gate = true;
    Step();
    EXPECT_THAT(w->resumedAt, ::testing::ElementsAre(engine->frameCount()));
}

TEST_F(RoutineTest, AwaitingARoutineRunsItToItsEndFirst) {
    w->StartRoutine(w->Parent());
    Step(4);
    // child ends in frame 2, the parent goes on in the same step; the second child ends in frame 4
    EXPECT_THAT(w->resumedAt, ::testing::ElementsAre(2, 2, 4, 4));
    EXPECT_EQ(engine->scheduler().RunningRoutines(), 0u);
}

TEST_F(RoutineTest, RoutinesStopWhenTheirObjectIsDeactivatedOrDestroyed) {
    br::RoutineHandle h = w->StartRoutine(w->Forever());
    Step(2);
    go->SetActive(false);
    EXPECT_FALSE(engine->scheduler().IsRunning(h));
    go->SetActive(true);
    Step(3);
    EXPECT_EQ(w->steps, 2) << "a stopped routine does not come back with its object";

    // Deactivating a parent stops the routines below it too.
    br::GameObject* parent = engine->CreateObject("P");
    go->transform().SetParent(&parent->transform());
    h = w->StartRoutine(w->Forever());
    parent->SetActive(false);
    EXPECT_FALSE(engine->scheduler().IsRunning(h));
    parent->SetActive(true);

    h = w->StartRoutine(w->Forever());
    engine->Destroy(go);
    Step();
    EXPECT_FALSE(engine->scheduler().IsRunning(h));
    EXPECT_EQ(engine->scheduler().RunningRoutines(), 0u);
}

TEST_F(RoutineTest, DisablingTheComponentAloneKeepsItsRoutines) {
    br::RoutineHandle h = w->StartRoutine(w->Forever());
    w->SetEnabled(false);
    Step(2);
    EXPECT_TRUE(engine->scheduler().IsRunning(h));
    EXPECT_EQ(w->steps, 2);
}

TEST_F(RoutineTest, RoutinesStopThroughTheirHandleEvenFromInside) {
    br::RoutineHandle h = w->StartRoutine(w->Forever());
    Step(2);
    w->StopRoutine(h);
    EXPECT_FALSE(h.Valid());
    Step(2);
    EXPECT_EQ(w->steps, 2);

    w->steps = 0;
    w->handle = w->StartRoutine(w->StopsItself());
    br::RoutineHandle copy = w->handle;
    Step(3);
    EXPECT_EQ(w->steps, 2);
    EXPECT_FALSE(engine->scheduler().IsRunning(copy));

    // Stopping an ended routine or an empty handle is harmless.
    w->StopRoutine(copy);
    br::RoutineHandle none;
    w->StopRoutine(none);
}

TEST_F(RoutineTest, ARoutineThatThrowsIsLoggedAndEnds) {
    w->StartRoutine(w->Throws());
    Step(2);
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "Routine of " + w->type().name + " on \"W\" ended with an error: boom"));
    EXPECT_EQ(engine->scheduler().RunningRoutines(), 0u);
}

TEST_F(RoutineTest, NoRoutineStartsOnAnInactiveObject) {
    go->SetActive(false);
    EXPECT_FALSE(w->StartRoutine(w->Forever()).Valid());
}

TEST_F(RoutineTest, DelayedCallsRunOnceAfterTheirDelayInScaledTime) {
    w->Invoke(&Waiter::Ping, 0.1f);
    EXPECT_TRUE(w->IsInvoking(&Waiter::Ping));
    Step(5);
    EXPECT_EQ(w->pings, 0);
    Step(1);  // 6 frames = 0.1 s
    EXPECT_EQ(w->pings, 1);
    EXPECT_FALSE(w->IsInvoking(&Waiter::Ping));
    Step(20);
    EXPECT_EQ(w->pings, 1);

    engine->time().timeScale = 0.0f;
    w->Invoke(&Waiter::Ping, 0.1f);
    Step(100);
    EXPECT_EQ(w->pings, 1);
}

TEST_F(RoutineTest, DelayedCallsGoOnWhileInactiveAndEndWithDestruction) {
    w->Invoke(&Waiter::Ping, 0.1f);
    go->SetActive(false);
    Step(10);
    EXPECT_EQ(w->pings, 1);

    go->SetActive(true);
    w->Invoke(&Waiter::Ping, 0.1f);
    engine->Destroy(go);
    Step(10);  // the object is gone after the first frame; the call must not run on it
    EXPECT_EQ(engine->scheduler().PendingCalls(), 0u);
}

TEST_F(RoutineTest, RepeatingCallsAndCancelling) {
    w->InvokeRepeating(&Waiter::Ping, 0.0f, 0.25f);
    StepSeconds(1.0);
    EXPECT_EQ(w->pings, 5);  // due at 0, 0.25, 0.5, 0.75 and 1.0
    w->CancelInvoke(&Waiter::Ping);
    StepSeconds(1.0);
    EXPECT_EQ(w->pings, 5);

    w->Invoke(&Waiter::Ping, 0.5f);
    w->Invoke(&Waiter::Ping, 0.6f);
    w->CancelInvoke();
    EXPECT_FALSE(w->IsInvoking());
    StepSeconds(1.0);
    EXPECT_EQ(w->pings, 5);
}

// A routine started again after the last one ended takes the ended one's frame: restarting a
// routine (a rhythm, a spawner's release) allocates nothing once it has run.
TEST_F(RoutineTest, AnEndedRoutinesFrameIsTakenByTheNextOfItsSize) {
    w->handle = w->StartRoutine(w->Seconds(0.05f));
    Step(10);
    ASSERT_EQ(w->resumedAt.size(), 1u);
    // The kept frames by size class, as the routines' own operator new and delete use them.
    void* a = br::RoutineFrames::Take(200);
    br::RoutineFrames::Give(a, 200);
    EXPECT_EQ(br::RoutineFrames::Take(250), a) << "the same size class (up to 256 bytes)";
    void* b = br::RoutineFrames::Take(200);
    EXPECT_NE(b, a);
    br::RoutineFrames::Give(b, 200);
    br::RoutineFrames::Give(a, 250);
    void* c = br::RoutineFrames::Take(300);
    EXPECT_NE(c, a) << "a larger class has its own frames";
    br::RoutineFrames::Give(c, 300);
    // A frame too large to keep goes back to the heap.
    void* big = br::RoutineFrames::Take(br::RoutineFrames::kLargest + 1);
    br::RoutineFrames::Give(big, br::RoutineFrames::kLargest + 1);

    w->handle = w->StartRoutine(w->Seconds(0.05f));
    Step(10);
    EXPECT_EQ(w->resumedAt.size(), 2u) << "a routine in a kept frame runs as a new one does";
}

}  // namespace
}  // namespace test
