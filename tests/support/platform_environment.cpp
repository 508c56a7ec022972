// platform_environment.cpp -- registers the engine facilities' types once before any test runs,
// as the game and the authoring tool do at start; a test that needs the game's own types calls
// game::RegisterGameTypes() in its fixture.
#include <gtest/gtest.h>

#include "platform/all/platform_types.h"

namespace {

class PlatformTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { br::RegisterPlatformTypes(); }
};

[[maybe_unused]] ::testing::Environment* const g_platformTypes =
    ::testing::AddGlobalTestEnvironment(new PlatformTypesEnvironment);

}  // namespace
