// Broken input of every kind the engine reads (scene, template, asset and build-list JSON,
// pictures, meshes, navigation meshes, the ads profile) is refused with a message naming the file:
// nothing throws past the loader, overflows the stack or crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/assets/image.h"
#include "platform/assets/mesh.h"
#include "platform/navigation/navigation.h"
#include "platform/objects/engine.h"
#include "platform/system/ads_sdk.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since a stream does not make them. The temporary stream closes
// at the end of the statement, so the text is on disk before a loader opens the file.
void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Balanced brackets, so depth is the only thing wrong with the text: Nested(2) gives [[]].
std::string Nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

class BadInputTest : public EngineTest {
protected:
    // Builds the engine over this test's own folder instead of calling the base SetUp. The build
    // list and its scene are written first, so they are in place when the engine is made.
    void SetUp() override {
        WriteFile(content() / "scenes" / "build.json", R"({"scenes": ["a.json"]})");
        WriteFile(content() / "scenes" / "a.json", R"({"name": "A", "objects": []})");
        MakeEngine(content());
    }
    fs::path content() const { return contentDir.path(); }
    TempDir contentDir;
};

// Each loader of JSON text, with the file it reads and how it is called.
struct JsonLoader {
    // Shown in the trace, to tell which loader failed.
    const char* name;
    fs::path file;  // under the content folder
    // Returns true when the file was accepted. A refusal must return false and leave its message
    // in error.
    std::function<bool(br::Engine&, const fs::path& content, std::string& error)> load;
};

// The template and asset loaders are given a bare name and find the file themselves, so each path
// here must match the name its call uses.
std::vector<JsonLoader> JsonLoaders() {
    return {
        {"scene", "scenes/s.json",
         [](br::Engine& e, const fs::path& c, std::string& error) { return e.LoadSceneFile(c / "scenes/s.json", &error); }},
        {"template", "templates/T.json",
         [](br::Engine& e, const fs::path&, std::string& error) {
             return e.resources().LoadTemplateOrError("T", error) != nullptr;
         }},
        {"asset", "assets/A.json",
         [](br::Engine& e, const fs::path&, std::string& error) {
             return e.resources().LoadAssetOrError("A", nullptr, error) != nullptr;
         }},
        {"build list", "scenes/build.json",
         [](br::Engine& e, const fs::path& c, std::string& error) {
             // LoadBuildList has no error parameter and reports through the log, so the last
             // captured line stands in for the message. If nothing was logged, error stays empty
             // and the caller's check for the file name fails.
             br::log::Capture capture;
             const bool ok = e.scenes().LoadBuildList(c / "scenes");
             if (!capture.Lines().empty()) error = capture.Lines().back().text;
             return ok;
         }},
    };
}

TEST_F(BadInputTest, BrokenJsonIsRefusedByEveryLoaderNamingTheFile) {
    // Each case is put in place of each loader's file, four loaders by four cases. The message
    // must hold the full path followed directly by the reason.
    struct Case {
        const char* what;
        std::string text;  // empty: a folder in the file's place
        std::string reason;
        // Further text the message must contain. Cases that leave it out are checked by their
        // reason alone, because searching for an empty string succeeds.
        std::string detail = {};
    };
    const Case cases[] = {
        {"a number beyond the double range", R"({"name": "X", "objects": [], "v": -1e999})", "not valid JSON (", "-1e999"},
        {"nesting 5000 deep", "{\"name\": \"X\", \"v\": " + Nested(5000) + "}", "not valid JSON (nested deeper than 256 levels)"},
        {"nesting 100000 deep", "{\"name\": \"X\", \"v\": " + Nested(100000) + "}", "not valid JSON (nested deeper than 256 levels)"},
        {"a folder", "", "cannot be read (a folder)"},
    };
    for (const JsonLoader& loader : JsonLoaders()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(loader.name) + ", " + c.what);
            const fs::path file = content() / loader.file;
            // The case before may have left a file here, and a folder cannot be created over it.
            // For the build list this also removes the one from SetUp, which the engine no longer
            // needs by now.
            fs::remove_all(file);
            if (c.text.empty()) fs::create_directories(file);
            else WriteFile(file, c.text);
            std::string error;
            EXPECT_FALSE(loader.load(*engine, content(), error));
            EXPECT_NE(error.find(file.string() + ": " + c.reason), std::string::npos) << error;
            EXPECT_NE(error.find(c.detail), std::string::npos) << error;
        }
    }
}

// These numbers are valid doubles, so the JSON itself parses and the refusal has to come from
// reading the field. The largest float is about 3.4028e38: 1e39 is beyond it, 3.4e38 is not.
TEST_F(BadInputTest, AFloatFieldBeyondTheFloatRangeIsRefused) {
    const fs::path file = content() / "scenes" / "s.json";
    // One value of each sign, in different components, so that a check of the upper bound or of a
    // single component would not be enough.
    for (const char* position : {"[0, 0, 1e300]", "[-1e39, 0, 0]"}) {
        WriteFile(file, std::string(R"({"name": "S", "objects": [{"name": "P", "position": )") + position + "}]}");
        std::string error;
        EXPECT_FALSE(engine->LoadSceneFile(file, &error)) << position;
        EXPECT_NE(error.find("is out of the float range"), std::string::npos) << error;
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
    // The largest float still fits.
    WriteFile(file, R"({"name": "S", "objects": [{"name": "P", "position": [0, 0, 3.4e38]}]})");
    std::string error;
    EXPECT_TRUE(engine->LoadSceneFile(file, &error)) << error;
}

// A valid signature and header, then a picture chunk claiming 0xFFFFFFF0 bytes in a 57-byte file.
TEST(BadPictureTest, BrokenAndOversizedPicturesAreRefusedWithAReason) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                     0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0,
                                     0x1f, 0x15, 0xc4, 0x89,
                                     0xff, 0xff, 0xff, 0xf0, 'I', 'D', 'A', 'T'};
    // 41 bytes are listed and 16 zeros follow. In 32-bit arithmetic 41 + 0xFFFFFFF0 wraps to 25,
    // so a bounds check done that way would accept the chunk.
    png.resize(57, 0);
    br::RgbaImage image;
    std::string error;
    EXPECT_FALSE(br::RgbaImage::Decode(png.data(), png.size(), "bad.png", image, error));
    // rfind with position 0 matches at the start only, so the message must begin with the name
    // given to Decode.
    EXPECT_EQ(error.rfind("bad.png: not a readable picture (", 0), 0u) << error;

    // 42 bytes whose header claims a picture of gigabytes: refused before anything is allocated.
    const std::vector<std::uint8_t> bomb = {0x01, 0x00, 0x0b, 0xe0, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x30, 0x49, 0x49, 0x48, 0x44, 0x52, 0x08, 0xa1, 0x4e, 0x30, 0x49, 0x21, 0x45, 0x00, 0x43, 0x44, 0x01, 0x00, 0x00, 0x01, 0xae, 0x42, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1a};
    EXPECT_FALSE(br::RgbaImage::Decode(bomb.data(), bomb.size(), "bomb", image, error));
    EXPECT_EQ(error.rfind("bomb: the picture is too large (", 0), 0u) << error;

    // Two bytes of a picture header that is read as 0 by 0: a picture without pixels is refused.
    const std::vector<std::uint8_t> empty = {'P', '6'};
    EXPECT_FALSE(br::RgbaImage::Decode(empty.data(), empty.size(), "empty", image, error));
    EXPECT_EQ(error.rfind("empty: ", 0), 0u) << error;
    // The same image went through three refused decodes and must hold no pixels after them.
    EXPECT_TRUE(image.empty());
}

// On Linux a folder can be opened like a file and fails only when read, so each loader has to
// notice it and give the reason. Pictures and ads profiles return exactly this message; for
// navigation meshes it may be part of a longer one.
TEST_F(BadInputTest, FilesThatAreFoldersAreRefusedNamingTheFile) {
    const fs::path folder = content() / "folder";
    fs::create_directories(folder);
    std::string error;
    br::RgbaImage image;
    EXPECT_FALSE(br::RgbaImage::Load(folder, image, error));
    EXPECT_EQ(error, folder.string() + ": cannot be read (a folder)");
    br::AdsProfile profile;
    EXPECT_FALSE(br::AdsProfile::Load(folder, profile, error));
    EXPECT_EQ(error, folder.string() + ": cannot be read (a folder)");
    EXPECT_FALSE(engine->GetService<br::NavigationWorld>().LoadNavMesh(folder, &error));
    EXPECT_NE(error.find(folder.string() + ": cannot be read (a folder)"), std::string::npos) << error;
}

TEST_F(BadInputTest, MeshNamesAndBufferAddressesThatReachAFolderAreRefused) {
    br::MeshLibrary& meshes = engine->GetService<br::MeshLibrary>();
    std::string error;
    // The length is passed explicitly, because a plain literal would end at the zero byte and give
    // an empty name.
    EXPECT_EQ(meshes.GetOrError(std::string("\0", 1), error), nullptr);
    // The zero byte appears escaped. Written raw, it would cut the message short wherever it is
    // handled as a C string.
    EXPECT_NE(error.find("\"\\x00\": not a mesh name"), std::string::npos) << error;
    EXPECT_EQ(error.find('\0'), std::string::npos);

    // A buffer whose address names the meshes folder itself (and one written as a format string).
    for (const char* uri : {".", "%s%n", "./"}) {
        SCOPED_TRACE(uri);
        // The sizes agree with each other: one VEC3 of 4-byte floats takes 12 bytes, the length of
        // both the buffer and its view. That leaves the address as the reason for the refusal.
        WriteFile(content() / "meshes" / "Bad.gltf",
                  std::string(R"({"asset": {"version": "2.0"}, "buffers": [{"uri": ")") + uri +
                      R"(", "byteLength": 12}], "bufferViews": [{"buffer": 0, "byteLength": 12}],
                      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 1, "type": "VEC3"}],
                      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], "nodes": [{"mesh": 0}],
                      "scenes": [{"nodes": [0]}], "scene": 0})");
        // Makes the odd address name a real folder too, so all three addresses lead to a folder
        // and not to a missing file.
        fs::create_directories(content() / "meshes" / "%s%n");
        // A new library each round has to read the rewritten Bad.gltf and cannot answer from what
        // an earlier round learnt.
        br::MeshLibrary fresh(*engine);
        EXPECT_EQ(fresh.GetOrError("Bad", error), nullptr);
        EXPECT_NE(error.find("Bad.gltf: not a readable glTF file"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace test
