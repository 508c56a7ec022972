// authoring_fixture.h -- an engine in authoring mode over tests/fixtures/authoring: blocks of
// lengths 10 and 20 (Block10 with a house whose renderer is off), Wide10, the Fence obstacle, a
// Road piece, Tilted (rotated, with a rotated child), NoBlock (not a block) and scenes/street.json (a descriptor listing 10, 20, 10, a
// camera following "Player", two road strips).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "game/register.h"
#include "platform/objects/engine.h"
#include "support/temp_dir.h"
#include "world/authoring/authoring_commands.h"

namespace authoring_test {

inline std::filesystem::path AuthoringContent() {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "authoring";
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class AuthoringTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::RegisterGameTypes();
        authoring::RegisterAuthoringCommands();
        MakeEngine();
    }

    void MakeEngine() {
        engine.reset();
        br::EngineOptions o;
        o.contentDir = AuthoringContent();
        o.dataDir = dataDir.path() / "data";
        o.authoring = true;
        engine = std::make_unique<br::Engine>(o);
    }

    // Copies a fixture scene into the temporary folder, so commands may write beside it.
    std::filesystem::path CopyScene(const std::string& name) {
        const std::filesystem::path to = work.path() / name;
        std::filesystem::copy_file(AuthoringContent() / "scenes" / name, to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to;
    }

    void Load(const std::filesystem::path& file) {
        std::string error;
        ASSERT_TRUE(engine->LoadSceneFile(file, &error)) << error;
    }

    br::GameObject* Template(const std::string& name) { return engine->resources().LoadTemplate(name); }

    test::TempDir dataDir;
    test::TempDir work;
    br::log::Capture log;
    std::unique_ptr<br::Engine> engine;
};

}  // namespace authoring_test
