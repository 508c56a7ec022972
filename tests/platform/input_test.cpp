// The primary pointer as the game sees it, frame by frame, from the scripted source.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace test
