// The primary pointer as the game sees it, frame by frame, from the scripted source, and the
// window's pointer over the same latch.
#include <gtest/gtest.h>

#include "platform/render/window.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using InputTest = EngineTest;

TEST_F(InputTest, PressHoldAndReleaseShowOnceEach) {
    const br::Input& in = engine->input();
    pointer().Press({100, 200});
    Step();
    EXPECT_TRUE(in.PointerDown());
    EXPECT_TRUE(in.PointerHeld());
    EXPECT_EQ(in.PointerPosition(), br::Vector2(100, 200));
    pointer().MoveTo({150, 180});
    Step();
    EXPECT_FALSE(in.PointerDown()) << "pressed in the first frame only";
    EXPECT_TRUE(in.PointerHeld());
    EXPECT_EQ(in.PointerPosition(), br::Vector2(150, 180));
    pointer().Release();
    Step();
    EXPECT_TRUE(in.PointerUp());
    EXPECT_FALSE(in.PointerHeld());
    Step();
    EXPECT_FALSE(in.PointerUp());
}

TEST_F(InputTest, ATapWithinOneFrameIsNotLost) {
    pointer().Tap({10, 10});
    Step();
    EXPECT_TRUE(engine->input().PointerDown());
    EXPECT_TRUE(engine->input().PointerUp());
    EXPECT_FALSE(engine->input().PointerHeld());
}

// The mouse's events between two polls, as the window's event pump gives them.
TEST(WindowPointerTest, EventsBetweenPollsShowAtTheNextPollOnce) {
    br::WindowPointer mouse;
    mouse.Press({10, 20});
    mouse.Release({30, 40});
    br::PointerSample s = mouse.Poll();
    EXPECT_TRUE(s.pressed && s.released) << "a click between two polls is kept";
    EXPECT_FALSE(s.held);
    EXPECT_EQ(s.position, br::Vector2(30, 40)) << "released where the button came up";
    s = mouse.Poll();
    EXPECT_FALSE(s.pressed || s.released) << "shown once";

    mouse.Press({1, 1});
    mouse.Press({2, 2});  // a second press while down (another button) is no new press
    s = mouse.Poll();
    EXPECT_TRUE(s.pressed && s.held);
    EXPECT_EQ(s.position, br::Vector2(2, 2));
    mouse.Press({3, 3});
    EXPECT_FALSE(mouse.Poll().pressed);

    mouse.Cancel();  // the window lost the focus: the held button lets go where it was
    s = mouse.Poll();
    EXPECT_TRUE(s.released);
    EXPECT_FALSE(s.held);
    EXPECT_EQ(s.position, br::Vector2(3, 3));
    mouse.Cancel();
    mouse.Release({5, 5});
    EXPECT_FALSE(mouse.Poll().released) << "nothing was held";
}

}  // namespace
}  // namespace test
