// content_assets_test.cpp -- the game's art as the engine reads it: every mesh file, every asset
// and every template of content/ loads without an error line, the characters' skins find all
// their bones, the street blocks' geometry is as long as the blocks are, and every picture and
// sound an asset names exists in the form the asset expects.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "actors/skins_config.h"
#include "game/register.h"
#include "platform/audio/audio.h"
#include "platform/assets/image.h"
#include "platform/render/material.h"
#include "platform/assets/mesh.h"
#include "platform/render/render.h"
#include "platform/objects/resources.h"
#include "platform/assets/texture.h"
#include "platform/ui/ui.h"
#include "support/engine_fixture.h"
#include "world/street.h"

namespace {

// Walks the content folder and loads each kind of file through the engine's own libraries, so a
// broken file fails under its own name with the loader's message. Stems supplies the names for the
// mesh, asset and template tests, which first require a non-empty list because a loop over nothing
// would pass. The skin and street tests start from fixed names and compare measurements instead.
// Apart from the street test, each ends by requiring a log without error lines, which also catches
// problems that do not make a load return null.
std::filesystem::path GameContent() {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES).parent_path().parent_path() / "content";
}

// Lists one folder without its subfolders. The set sorts the names and merges equal ones, so
// "a.gltf" and "a.glb" give a single "a". Extensions are compared exactly, with the dot and in the
// same case, and a missing folder throws.
std::vector<std::string> Stems(const std::filesystem::path& dir, const std::set<std::string>& extensions) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (extensions.contains(e.path().extension().string())) names.insert(e.path().stem().string());
    }
    return {names.begin(), names.end()};
}

// Puts each log line on its own row, so a failed check shows every error and not only that there
// were some.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class ContentAssetsTest : public test::EngineTest {
protected:
    // The game's types are registered before the engine is made, so they are known by the time a
    // test loads an asset or template that uses them.
    void SetUp() override {
        game::RegisterGameTypes();
        MakeEngine(GameContent());
    }
    br::MeshLibrary& meshes() { return engine->GetService<br::MeshLibrary>(); }
};

TEST_F(ContentAssetsTest, EveryMeshFileLoadsWithColoursAndAtMostOneSkin) {
    const auto names = Stems(GameContent() / "meshes", {".gltf", ".glb"});
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        std::string error;
        // GetOrError reports a failure through the null result and the text together, so the
        // message goes into the assertion. ASSERT ends the whole test at the first bad file, while
        // the EXPECT lines below let the loop go on.
        const br::Mesh* mesh = meshes().GetOrError(name, error);
        ASSERT_NE(mesh, nullptr) << name << ": " << error;
        EXPECT_GT(mesh->triangleCount(), 0u) << name;
        // the flat low-poly look comes from vertex colours: a mesh without them would be white
        EXPECT_EQ(mesh->colors.size(), mesh->vertexCount()) << name;
        EXPECT_LE(mesh->jointNames.size(), 128u) << name;
    }
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << Joined(log.Texts(br::log::Level::Error));
}

TEST_F(ContentAssetsTest, EveryAssetLoadsAndTheFilesItNamesExist) {
    const auto names = Stems(GameContent() / "assets", {".json"});
    ASSERT_FALSE(names.empty());
    // These counters show that the casts below matched something; without them the sprite and
    // sound checks could be skipped for every asset and the test would still pass.
    int sprites = 0;
    int clips = 0;
    for (const std::string& name : names) {
        std::string error;
        br::Asset* asset = engine->resources().LoadAssetOrError(name, nullptr, error);
        ASSERT_NE(asset, nullptr) << name << ": " << error;
        // A material without a texture name is valid and passes over this check.
        if (auto* material = dynamic_cast<br::Material*>(asset); material && !material->texture.empty()) {
            std::string why;
            EXPECT_NE(engine->GetService<br::TextureLibrary>().GetFileOrError(
                          br::TextureLibrary::FileForName(material->texture), why),
                      nullptr)
                << name << ": " << why;
        }
        if (auto* sprite = dynamic_cast<br::Sprite*>(asset)) {
            ++sprites;
            const std::filesystem::path file = GameContent() / sprite->texture;
            ASSERT_TRUE(std::filesystem::exists(file)) << name << ": " << file;
            br::RgbaImage image;
            std::string why;
            ASSERT_TRUE(br::RgbaImage::Load(file, image, why)) << name << ": " << why;
            // the picture holds the sprite's area, and the nine-slice borders leave a middle
            EXPECT_GE(static_cast<float>(image.width), sprite->offset.x + sprite->size.x) << name;
            // The sprite's rectangle must end inside the picture: an offset of 64 with a size of
            // 32 needs at least 96 pixels.
            EXPECT_GE(static_cast<float>(image.height), sprite->offset.y + sprite->size.y) << name;
            // Strictly less, because borders that add up to the full size leave no middle to
            // stretch: 8 + 8 needs a sprite wider than 16.
            EXPECT_LT(sprite->border.x + sprite->border.z, sprite->size.x) << name;
            EXPECT_LT(sprite->border.y + sprite->border.w, sprite->size.y) << name;
        }
        if (auto* clip = dynamic_cast<br::AudioClip*>(asset)) {
            ++clips;
            // mono 16-bit PCM, as the mixer and the phone builds expect
            std::ifstream in(GameContent() / clip->file, std::ios::binary);
            ASSERT_TRUE(in) << name << ": " << clip->file;
            // 36 bytes reach just past the bits-per-sample field at bytes 34 and 35. The zero fill
            // makes a file that is too short fail a check instead of comparing leftover memory.
            unsigned char header[36] = {};
            in.read(reinterpret_cast<char*>(header), sizeof header);
            ASSERT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF") << name;
            ASSERT_EQ(std::string(reinterpret_cast<char*>(header) + 8, 4), "WAVE") << name;
            // The field is two bytes, low byte first, and the shift binds tighter than the OR:
            // bytes 1 and 0 give 1. The fixed offsets hold when the format chunk directly follows
            // the WAVE tag.
            EXPECT_EQ(header[22] | header[23] << 8, 1) << name << ": channels";
            EXPECT_EQ(header[34] | header[35] << 8, 16) << name << ": bits per sample";
        }
    }
    EXPECT_GT(sprites, 0);
    EXPECT_GT(clips, 1);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << Joined(log.Texts(br::log::Level::Error));
}

TEST_F(ContentAssetsTest, EveryTemplateLoadsAndItsRenderersFindTheirMeshesAndBones) {
    const auto names = Stems(GameContent() / "templates", {".json"});
    ASSERT_FALSE(names.empty());
    int skinned = 0;
    for (const std::string& name : names) {
        std::string error;
        br::GameObject* root = engine->resources().LoadTemplateOrError(name, error);
        ASSERT_NE(root, nullptr) << name << ": " << error;
        for (br::Renderer* r : root->GetComponentsInChildren<br::Renderer>(true)) {
            // A renderer may have no mesh named in its template; there is nothing to look up then,
            // and it is not an error.
            if (r->mesh.empty()) continue;
            std::string why;
            const br::Mesh* mesh = meshes().GetOrError(r->mesh, why);
            ASSERT_NE(mesh, nullptr) << name << "/" << r->gameObject().name() << ": " << why;
            if (auto* s = dynamic_cast<br::SkinnedMeshRenderer*>(r)) {
                ++skinned;
                ASSERT_TRUE(mesh->isSkinned()) << name << ": " << r->mesh;
                const auto& bones = s->bones();
                // Bones and joint names are paired by index, so the sizes must agree before the
                // loop reads both lists with one counter.
                ASSERT_EQ(bones.size(), mesh->jointNames.size()) << name;
                for (std::size_t i = 0; i < bones.size(); ++i) {
                    EXPECT_NE(bones[i].Get(), nullptr) << name << ": no bone " << mesh->jointNames[i];
                }
            }
        }
    }
    EXPECT_GE(skinned, 3);  // the player, the people, the zombies and templates made from them
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << Joined(log.Texts(br::log::Level::Error));
}

TEST_F(ContentAssetsTest, EverySkinInTheConfigsIsAMeshOfTheCharactersRig) {
    // The Person mesh is the reference: every skin's joint list is compared with this one.
    const br::Mesh* rig = meshes().Get("Person");
    ASSERT_NE(rig, nullptr);
    auto* people = engine->resources().Load<SkinsPeopleConfig>("SkinsPeopleConfig");
    auto* zombies = engine->resources().Load<SkinsZombieConfig>("SkinsZombieConfig");
    ASSERT_NE(people, nullptr);
    ASSERT_NE(zombies, nullptr);
    std::vector<const SkinConfig*> skins;
    // Both lists go into one so that people and zombies meet the same checks. Empty references are
    // kept as null and fail in the loop below.
    for (const auto& s : people->peopleSkinList) skins.push_back(s.Get());
    for (const auto& s : zombies->zombieSkinList) skins.push_back(s.Get());
    EXPECT_GE(people->peopleSkinList.size(), 2u);
    EXPECT_GE(zombies->zombieSkinList.size(), 2u);
    for (const SkinConfig* skin : skins) {
        ASSERT_NE(skin, nullptr);
        const br::Mesh* m = meshes().Get(skin->skinMesh);
        ASSERT_NE(m, nullptr) << skin->name();
        // a skin swaps the mesh under the same bones, so the joints must be the same
        EXPECT_EQ(m->jointNames, rig->jointNames) << skin->name();
        // standing on the ground, about as tall as the body's 2-unit capsule
        EXPECT_NEAR(m->boundsMin.y, 0.0f, 0.05f) << skin->name();
        // Accepts heights from 1.85 to 2.35, so skins may differ a little in build.
        EXPECT_NEAR(m->boundsMax.y, 2.1f, 0.25f) << skin->name();
        EXPECT_NE(engine->resources().Load<br::Material>(skin->skinMaterial), nullptr) << skin->name();
    }
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << Joined(log.Texts(br::log::Level::Error));
}

TEST_F(ContentAssetsTest, StreetBlockGeometryCoversTheBlockWithoutOverlappingTheNext) {
    // Each name stands for both a template and a mesh, so the two files of a block must be named
    // alike.
    for (const char* name : {"StreetBlockLong", "StreetBlockShort", "StreetBlockSquare", "StreetBlockCrossing"}) {
        br::GameObject* root = engine->resources().LoadTemplate(name);
        ASSERT_NE(root, nullptr) << name;
        auto* repeater = root->GetComponent<ObjectRepeater>();
        ASSERT_NE(repeater, nullptr) << name;
        const br::Mesh* mesh = meshes().Get(name);
        ASSERT_NE(mesh, nullptr) << name;
        // centred on the root; the gap the offset leaves after the block is filled too
        const float half = repeater->distanceToRepeat / 2.0f;
        EXPECT_NEAR(mesh->boundsMin.x, -half, 0.01f) << name;
        // With a repeat distance of 40 and an offset of 2, the mesh runs from -20 to 22. The next
        // block is centred at 42 and starts at 22, so the two meet without a gap or an overlap.
        EXPECT_NEAR(mesh->boundsMax.x, half + repeater->offset.x, 0.01f) << name;
        EXPECT_LE(mesh->boundsMax.y, 20.0f) << name;
    }
}

}  // namespace
