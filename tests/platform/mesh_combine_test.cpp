// The mesh-combining toolkit: atlases and where texture coordinates land in them, baked placement
// (mirrored too), colours moved into vertices, tiling textures kept out, sources switched off and
// back on, large meshes, byte-equal output, refusals with the reason, a combined scene loaded in
// play, and, in a real window, a street of many parts drawn in a few calls.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/render/camera.h"
#include "platform/assets/image.h"
#include "platform/base/log.h"
#include "platform/render/material.h"
#include "platform/assets/mesh.h"
#include "platform/render/mesh_combine.h"
#include "platform/render/render.h"
#include "platform/objects/serialization.h"
#include "platform/assets/texture.h"
#include "platform/render/window.h"
#include "support/engine_fixture.h"
#include "support/windowed_fixture.h"

namespace test {
namespace {

using br::Vector2;
using br::Vector3;

// A picture whose every pixel tells where it came from: red = x, green = y, blue = `tag`.
br::RgbaImage Marked(int w, int h, std::uint8_t tag) {
    br::RgbaImage img;
    img.width = w;
    img.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.pixels.insert(img.pixels.end(),
                              {static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 9), tag, 255});
    return img;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A content folder of its own (the combiners write beside the scene): materials, textures and a
// scene path under it.
class CombineTest : public EngineTest {
protected:
    void SetUp() override {
        content = contentDir.path();
        for (const char* folder : {"assets", "textures", "scenes"})
            std::filesystem::create_directories(content / folder);
        WriteMaterial("Red", R"("color": [1, 0, 0, 1])");
        WriteMaterial("Blue", R"("color": [0, 0, 1, 1])");
        WriteMaterial("Brick", R"("texture": "brick")");
        WriteMaterial("BrickHalf", R"("texture": "brick", "color": [0.5, 0.5, 0.5, 1])");
        WriteMaterial("Wood", R"("texture": "wood", "color": [0, 1, 0, 1])");
        WriteMaterial("Tiles", R"("texture": "tiles")");
        WriteMaterial("Glow", R"("color": [1, 1, 0, 1], "unlit": true)");
        WriteMaterial("Glass", R"("color": [1, 1, 1, 0.5], "blend": 1)");
        WriteMaterial("Holes", R"("texture": "missing")");
        std::string error;
        ASSERT_TRUE(Marked(8, 8, 11).WritePng(content / "textures" / "brick.png", error)) << error;
        ASSERT_TRUE(Marked(16, 4, 22).WritePng(content / "textures" / "wood.png", error)) << error;
        ASSERT_TRUE(Marked(4, 4, 33).WritePng(content / "textures" / "tiles.png", error)) << error;
        MakeEngine(content);
        sceneFile = content / "scenes" / "street.json";
        ASSERT_TRUE(br::CombineOutput::BesideScene(*engine, sceneFile, out, error)) << error;
    }

    void WriteMaterial(const std::string& name, const std::string& fields) {
        std::ofstream(content / "assets" / (name + ".json"))
            << R"({"type": "Material", "fields": {)" << fields << "}}";
    }

    br::MeshRenderer* Part(const std::string& name, const std::string& mesh, const std::string& material,
                           const Vector3& position = Vector3(0.0f), br::Transform* parent = nullptr) {
        br::GameObject* go = engine->CreateObject(name, parent);
        go->transform().SetPosition(position);
        auto* r = go->AddComponent<br::MeshRenderer>();
        EXPECT_TRUE(r->SetMesh(mesh)) << mesh;
        if (!material.empty()) {
            EXPECT_TRUE(r->SetMaterial(material)) << material;
        }
        return r;
    }

    // The two combiners on one object, the mesh combiner using the texture combiner's atlases.
    void MakeCombiners() {
        br::GameObject* go = engine->CreateObject("Combiner");
        textures = go->AddComponent<br::TextureCombiner>();
        meshes = go->AddComponent<br::MeshCombiner>();
        meshes->textureCombiner = textures;
    }

    // Runs both combiners over `objects`, as the authoring commands do.
    void Combine(const std::vector<br::GameObject*>& objects) {
        std::string error;
        textures->objectsToCombine.clear();
        for (br::GameObject* go : objects) textures->objectsToCombine.emplace_back(go);
        ASSERT_TRUE(textures->CreateAtlases(out, error)) << error;
        ASSERT_TRUE(meshes->AddDeleteGameObjects(objects, objects, true, error)) << error;
        ASSERT_TRUE(meshes->Apply(out, error)) << error;
    }

    std::vector<br::MeshRenderer*> CombinedRenderers() const {
        std::vector<br::MeshRenderer*> found;
        for (br::Transform* t : meshes->combinedObject->transform().children())
            if (auto* r = t->gameObject().GetComponent<br::MeshRenderer>();
                r && !t->gameObject().IsDestroying())
                found.push_back(r);
        return found;
    }

    br::RgbaImage Atlas(std::size_t page) {
        br::RgbaImage img;
        std::string error;
        EXPECT_TRUE(
            br::RgbaImage::Load(out.folder / ("Combined_atlas" + std::to_string(page) + ".png"), img, error))
            << error;
        return img;
    }

    TempDir contentDir;
    std::filesystem::path content;
    std::filesystem::path sceneFile;
    br::CombineOutput out;
    br::TextureCombiner* textures = nullptr;
    br::MeshCombiner* meshes = nullptr;
};

TEST_F(CombineTest, TexturesLandInTheirAtlasRectsAndColoursMoveIntoVertices) {
    br::MeshRenderer* brick = Part("Brick", "Quad", "Brick", {0, 0, 0});
    br::MeshRenderer* half = Part("BrickHalf", "Quad", "BrickHalf", {2, 0, 0});
    br::MeshRenderer* wood = Part("Wood", "Quad", "Wood", {4, 0, 0});
    br::MeshRenderer* red = Part("Red", "Quad", "Red", {6, 0, 0});
    MakeCombiners();
    Combine({&brick->gameObject(), &half->gameObject(), &wood->gameObject(), &red->gameObject()});

    EXPECT_EQ(out.contentName, "/scenes/street.combined");
    ASSERT_EQ(textures->atlases.size(), 1u);
    EXPECT_EQ(textures->atlases[0], "/scenes/street.combined/Combined_atlas0");
    ASSERT_EQ(textures->entries.size(), 4u);
    // Two textures, a colour tint and an untextured colour: one look, so one combined material.
    for (const br::AtlasEntry& e : textures->entries)
        EXPECT_EQ(e.combinedMaterial, "/scenes/street.combined/Combined_mat0") << e.sourceMaterial;

    // Every texel of each source texture is found at its remapped place in the atlas.
    const br::RgbaImage atlas = Atlas(0);
    for (const auto& [material, w, h, tag] : {std::tuple{"Brick", 8, 8, 11}, std::tuple{"Wood", 16, 4, 22}}) {
        const br::AtlasEntry* e = textures->Find(material);
        ASSERT_NE(e, nullptr) << material;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Vector2 uv((x + 0.5f) / static_cast<float>(w), (y + 0.5f) / static_cast<float>(h));
                const Vector2 at = e->uvOffset + uv * e->uvScale;
                const auto p = atlas.At(static_cast<int>(at.x * static_cast<float>(atlas.width)),
                                        static_cast<int>(at.y * static_cast<float>(atlas.height)));
                ASSERT_EQ(p[0], x * 9) << material << " texel " << x << "," << y;
                ASSERT_EQ(p[1], y * 9) << material << " texel " << x << "," << y;
                ASSERT_EQ(p[2], tag) << material;
            }
    }
    // The untextured source samples a white patch.
    const br::AtlasEntry* r = textures->Find("Red");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->uvScale, Vector2(0.0f));
    const auto white = atlas.At(static_cast<int>(r->uvOffset.x * static_cast<float>(atlas.width)),
                                static_cast<int>(r->uvOffset.y * static_cast<float>(atlas.height)));
    EXPECT_EQ(white, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

    // One combined mesh, white material on the atlas, the colours in the vertices.
    const auto combined = CombinedRenderers();
    ASSERT_EQ(combined.size(), 1u);
    const br::Mesh* m = combined[0]->sharedMesh();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->vertexCount(), 16u);
    const br::Material* mat = combined[0]->sharedMaterial();
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->texture, "/scenes/street.combined/Combined_atlas0");
    EXPECT_EQ(mat->color, br::Color{});
    ASSERT_NE(engine->GetService<br::TextureLibrary>().Get(mat->texture), nullptr)
        << "play finds the atlas by name";
    const br::Mesh* quad = engine->GetService<br::MeshLibrary>().Get("Quad");
    const br::AtlasEntry* b = textures->Find("Brick");
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(m->uvs[i].x, b->uvOffset.x + quad->uvs[i].x * b->uvScale.x, 1e-6f);
        EXPECT_NEAR(m->uvs[i].y, b->uvOffset.y + quad->uvs[i].y * b->uvScale.y, 1e-6f);
        EXPECT_EQ(m->colors[i], br::Color{}) << "brick keeps white";
        EXPECT_EQ(m->colors[4 + i], (br::Color{0.5f, 0.5f, 0.5f, 1.0f})) << "the half-tone tint";
        EXPECT_EQ(m->colors[8 + i], (br::Color{0.0f, 1.0f, 0.0f, 1.0f})) << "wood's green";
        EXPECT_EQ(m->colors[12 + i], (br::Color{1.0f, 0.0f, 0.0f, 1.0f})) << "plain red";
    }
}

TEST_F(CombineTest, PlacementIsBakedAndMirroredPartsStillFaceOut) {
    br::GameObject* street = engine->CreateObject("Street");
    street->transform().SetPosition({100, 0, 0});
    br::MeshRenderer* plain =
        Part("Plain", "Cube", "Red", {1, 2, 3}, &street->transform());  // world positions
    br::MeshRenderer* turned = Part("Turned", "Cube", "Red", {-4, 0, 0}, &street->transform());
    turned->transform().SetRotation(br::EulerDegrees(0, 90, 0));
    turned->transform().SetLocalScale({-1, 2, 1});  // flipped left to right, as a mirrored block
    MakeCombiners();
    // The combined object stands somewhere else: vertices are baked into its own space.
    br::GameObject* holder = engine->CreateObject("Holder");
    holder->transform().SetPosition({0, 0, 5});
    meshes->combinedObject = holder;
    Combine({&plain->gameObject(), &turned->gameObject()});

    const auto combined = CombinedRenderers();
    ASSERT_EQ(combined.size(), 1u);
    const br::Mesh& m = *combined[0]->sharedMesh();
    const br::Mesh& cube = *engine->GetService<br::MeshLibrary>().Get("Cube");
    ASSERT_EQ(m.vertexCount(), 2 * cube.vertexCount());
    const br::Transform& at = combined[0]->transform();
    for (std::size_t part = 0; part < 2; ++part) {
        const br::Transform& src = (part == 0 ? plain : turned)->transform();
        for (std::size_t i = 0; i < cube.vertexCount(); ++i) {
            const Vector3 want = src.TransformPoint(cube.positions[i]);
            const Vector3 got = at.TransformPoint(m.positions[part * cube.vertexCount() + i]);
            ASSERT_NEAR(glm::distance(got, want), 0.0f, 1e-4f) << "part " << part << " vertex " << i;
        }
    }
    // Every triangle winds counter-clockwise about its outward normal (away from its cube's centre).
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        const Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
                      c = m.positions[m.indices[t + 2]];
        const Vector3 centre = t < cube.indices.size() ? Vector3(1, 2, -2) : Vector3(-4, 0, -5);
        const Vector3 n = glm::cross(b - a, c - a);
        EXPECT_GT(glm::dot(n, (a + b + c) / 3.0f - centre), 0.0f) << "triangle " << t / 3;
        EXPECT_GT(glm::dot(n, m.normals[m.indices[t]]), 0.0f) << "normal of triangle " << t / 3;
    }
}

TEST_F(CombineTest, TilingTexturesAndDifferentLooksKeepMaterialsOfTheirOwn) {
    auto tiled = std::make_unique<br::Mesh>();
    tiled->positions = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}};
    tiled->uvs = {{0, 0}, {0, 3}, {3, 3}};  // the texture repeats three times
    tiled->indices = {0, 1, 2};
    ASSERT_TRUE(engine->GetService<br::MeshLibrary>().Add("Tiled", std::move(tiled)));
    br::MeshRenderer* floor = Part("Floor", "Tiled", "Tiles");
    br::MeshRenderer* brick = Part("Brick", "Quad", "Brick", {3, 0, 0});
    br::MeshRenderer* glow = Part("Sign", "Quad", "Glow", {6, 0, 0});
    MakeCombiners();
    Combine({&floor->gameObject(), &brick->gameObject(), &glow->gameObject()});

    const br::AtlasEntry* t = textures->Find("Tiles");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->uvOffset, Vector2(0.0f));
    EXPECT_EQ(t->uvScale, Vector2(1.0f));
    const auto* tilesMat = engine->resources().Load<br::Material>(t->combinedMaterial);
    ASSERT_NE(tilesMat, nullptr);
    EXPECT_EQ(tilesMat->texture, "tiles") << "a tiling texture is drawn from its own file";
    EXPECT_NE(textures->Find("Brick")->combinedMaterial, t->combinedMaterial);
    const auto* glowMat = engine->resources().Load<br::Material>(textures->Find("Glow")->combinedMaterial);
    ASSERT_NE(glowMat, nullptr);
    EXPECT_TRUE(glowMat->unlit) << "an unlit source gets an unlit combined material of its own";
    EXPECT_NE(textures->Find("Glow")->combinedMaterial, textures->Find("Brick")->combinedMaterial);
    EXPECT_EQ(CombinedRenderers().size(), 3u);

    // A part the atlases were not made for that tiles an atlas texture keeps its own material.
    br::MeshRenderer* late = Part("LateBrickFloor", "Tiled", "Brick", {9, 0, 0});
    std::string error;
    ASSERT_TRUE(meshes->AddDeleteGameObjects({&late->gameObject()}, {}, true, error)) << error;
    ASSERT_TRUE(meshes->Apply(out, error)) << error;
    const auto after = CombinedRenderers();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3]->material.name, "Brick");
    EXPECT_EQ(after[3]->sharedMesh()->uvs[2], Vector2(3.0f))
        << "its texture coordinates are left as they were";
    // The atlas holds the brick and the white patch, never the tiles (blue channel 33).
    const br::RgbaImage atlas = Atlas(0);
    for (std::size_t i = 0; i < atlas.pixels.size(); i += 4)
        ASSERT_NE(atlas.pixels[i + 2], 33) << "pixel " << i / 4;
}

TEST_F(CombineTest, SourcesSwitchOffRunsDoNotDoubleAndRemovedOnesDrawAgain) {
    br::MeshRenderer* a = Part("A", "Cube", "Red", {0, 0, 0});
    br::MeshRenderer* b = Part("B", "Cube", "Blue", {2, 0, 0});
    br::MeshRenderer* glass = Part("Window", "Cube", "Glass", {4, 0, 0});
    MakeCombiners();
    const std::vector<br::GameObject*> all = {&a->gameObject(), &b->gameObject(), &glass->gameObject()};
    Combine(all);
    EXPECT_FALSE(a->enabled());
    EXPECT_FALSE(b->enabled());
    EXPECT_TRUE(glass->enabled()) << "transparent parts are left out and keep drawing";
    ASSERT_EQ(meshes->objectsInCombined.size(), 2u);
    const std::size_t vertices = CombinedRenderers()[0]->sharedMesh()->vertexCount();
    const std::string glb = ReadFile(out.folder / "Combined_0.glb");
    const std::string png = ReadFile(out.folder / "Combined_atlas0.png");
    const std::string mat = ReadFile(out.folder / "Combined_mat0.json");
    EXPECT_EQ(vertices, 48u);

    // Again: same list, same mesh, byte for byte the same files.
    Combine(all);
    ASSERT_EQ(meshes->objectsInCombined.size(), 2u);
    ASSERT_EQ(CombinedRenderers().size(), 1u);
    EXPECT_EQ(CombinedRenderers()[0]->sharedMesh()->vertexCount(), vertices);
    EXPECT_EQ(ReadFile(out.folder / "Combined_0.glb"), glb);
    EXPECT_EQ(ReadFile(out.folder / "Combined_atlas0.png"), png);
    EXPECT_EQ(ReadFile(out.folder / "Combined_mat0.json"), mat);

    // The result is never combined into itself, by either combiner.
    br::GameObject* result = &CombinedRenderers()[0]->gameObject();
    Combine({&a->gameObject(), &b->gameObject(), result});
    EXPECT_EQ(meshes->objectsInCombined.size(), 2u);
    EXPECT_EQ(textures->entries.size(), 2u);
    EXPECT_EQ(CombinedRenderers()[0]->sharedMesh()->vertexCount(), vertices);
    EXPECT_TRUE(CombinedRenderers()[0]->enabled());

    // B leaves the combined mesh: it draws itself again and the mesh shrinks.
    std::string error;
    ASSERT_TRUE(meshes->AddDeleteGameObjects({}, {&b->gameObject()}, true, error)) << error;
    ASSERT_TRUE(meshes->Apply(out, error)) << error;
    EXPECT_TRUE(b->enabled());
    EXPECT_FALSE(a->enabled());
    EXPECT_EQ(CombinedRenderers()[0]->sharedMesh()->vertexCount(), 24u);

    // The last one leaves: nothing combined is drawn any more, and its file goes.
    ASSERT_TRUE(meshes->AddDeleteGameObjects({}, {&a->gameObject()}, true, error)) << error;
    ASSERT_TRUE(meshes->Apply(out, error)) << error;
    EXPECT_TRUE(a->enabled());
    EXPECT_TRUE(CombinedRenderers().empty());
    EXPECT_FALSE(std::filesystem::exists(out.folder / "Combined_0.glb"));
}

TEST_F(CombineTest, CellsSplitALongStreetAndLargeMeshesKeepAllTheirVertices) {
    // Three spheres of about 30 000 vertices each: more than 16-bit indices can reach.
    ASSERT_TRUE(engine->GetService<br::MeshLibrary>().Add("Dense", br::Mesh::MakeSphere(1.0f, 200, 150)));
    std::vector<br::GameObject*> parts;
    for (int i = 0; i < 3; ++i)
        parts.push_back(&Part("Dense" + std::to_string(i), "Dense", "Red", {i * 3.0f, 0, 0})->gameObject());
    for (int i = 0; i < 3; ++i)
        parts.push_back(&Part("Far" + std::to_string(i), "Cube", "Red", {50.0f + i, 0, 0})->gameObject());
    MakeCombiners();
    meshes->cellSize = 40.0f;
    Combine(parts);
    std::string error;

    const auto combined = CombinedRenderers();
    ASSERT_EQ(combined.size(), 2u) << "one mesh for x 0..40, one for x 40..80";
    const br::Mesh& dense = *combined[0]->sharedMesh();
    const std::size_t sphere = engine->GetService<br::MeshLibrary>().Get("Dense")->vertexCount();
    ASSERT_EQ(dense.vertexCount(), 3 * sphere);
    EXPECT_GT(*std::max_element(dense.indices.begin(), dense.indices.end()), 65535u);
    EXPECT_EQ(combined[1]->sharedMesh()->vertexCount(), 72u);

    // One mesh fewer: the extra renderer and its file go, the other files stay.
    meshes->cellSize = 0.0f;
    ASSERT_TRUE(meshes->Apply(out, error)) << error;
    ASSERT_EQ(CombinedRenderers().size(), 1u);
    EXPECT_EQ(CombinedRenderers()[0]->sharedMesh()->vertexCount(), 3 * sphere + 72u);
    EXPECT_FALSE(std::filesystem::exists(out.folder / "Combined_1.glb"));
    EXPECT_TRUE(std::filesystem::exists(out.folder / "Combined_0.glb"));
    EXPECT_TRUE(std::filesystem::exists(out.folder / "Combined_mat0.json"))
        << "the texture combiner's files stay";
    meshes->cellSize = 40.0f;
    ASSERT_TRUE(meshes->Apply(out, error)) << error;
    Step();  // the removed renderer is gone at the end of the frame
    ASSERT_EQ(meshes->combinedObject->transform().childCount(), 2);

    // The file reads back as exactly the mesh that was built.
    const auto loaded = br::Mesh::LoadGltf(out.folder / "Combined_0.glb", error);
    ASSERT_NE(loaded, nullptr) << error;
    ASSERT_EQ(loaded->vertexCount(), dense.vertexCount());
    EXPECT_EQ(loaded->indices, dense.indices);
    for (std::size_t i = 0; i < dense.vertexCount(); i += 997) {
        EXPECT_EQ(loaded->positions[i], dense.positions[i]) << i;
        EXPECT_LT(glm::distance(loaded->normals[i], dense.normals[i]), 1e-6f) << i;
        EXPECT_EQ(loaded->uvs[i], dense.uvs[i]) << i;
        EXPECT_EQ(loaded->colors[i], dense.colors[i]) << i;
    }
}

TEST_F(CombineTest, BadInputIsRefusedWithTheReasonAndChangesNothing) {
    br::MeshRenderer* good = Part("Good", "Cube", "Red");
    br::MeshRenderer* holes = Part("Holed", "Cube", "Holes", {2, 0, 0});
    MakeCombiners();
    std::string error;

    // A texture that cannot be read.
    textures->objectsToCombine = {&good->gameObject(), &holes->gameObject()};
    EXPECT_FALSE(textures->CreateAtlases(out, error));
    EXPECT_NE(error.find("material \"Holes\""), std::string::npos) << error;
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_TRUE(textures->entries.empty());
    EXPECT_FALSE(std::filesystem::exists(out.folder)) << "nothing written";

    // A mesh that cannot be loaded: the list and the renderers stay as they were.
    holes->mesh = "NoSuchMesh";
    error.clear();
    EXPECT_FALSE(meshes->AddDeleteGameObjects({&good->gameObject(), &holes->gameObject()}, {}, true, error));
    EXPECT_NE(error.find("object \"Holed\""), std::string::npos) << error;
    EXPECT_NE(error.find("NoSuchMesh"), std::string::npos) << error;
    EXPECT_TRUE(meshes->objectsInCombined.empty());
    EXPECT_TRUE(good->enabled());

    // Settings out of range and a name that is not a file name.
    textures->objectsToCombine = {&good->gameObject()};
    textures->atlasSize = 0;
    EXPECT_FALSE(textures->CreateAtlases(out, error));
    EXPECT_NE(error.find("atlasSize"), std::string::npos) << error;
    meshes->outputName = "../Escape";
    EXPECT_FALSE(meshes->Apply(out, error));
    EXPECT_NE(error.find("outputName"), std::string::npos) << error;

    // A scene outside the content folder has nowhere play could find its combined meshes.
    br::CombineOutput elsewhere;
    EXPECT_FALSE(br::CombineOutput::BesideScene(*engine, dataDir.path() / "level.json", elsewhere, error));
    EXPECT_NE(error.find("not under the content folder"), std::string::npos) << error;

    // Content-relative names cannot climb out of the content folder.
    EXPECT_EQ(engine->resources().LoadAssetOrError("/../assets/Red", nullptr, error), nullptr);
    EXPECT_NE(error.find("not a valid path"), std::string::npos) << error;
    EXPECT_EQ(engine->GetService<br::MeshLibrary>().GetOrError("/../x", error), nullptr);
}

TEST_F(CombineTest, ACombinedSceneLoadsInPlayWithTheCombinedObjectDrawingAndTheSourcesOff) {
    br::GameObject* street = engine->CreateObject("Street");
    Part("House", "Cube", "Brick", {0, 0, 0}, &street->transform());
    Part("Shop", "Cube", "Wood", {3, 0, 0}, &street->transform());
    MakeCombiners();
    Combine({&street->transform().GetChild(0)->gameObject(), &street->transform().GetChild(1)->gameObject()});
    std::ofstream(sceneFile)
        << br::serial::WriteScene(engine->scenes().activeScene(), &engine->resources()).dump(2);

    MakeEngine(content);  // a fresh run, as play would start
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(sceneFile, &error)) << error;
    Step();
    for (const char* source : {"Street/House", "Street/Shop"}) {
        br::GameObject* go = engine->Find(source);
        ASSERT_NE(go, nullptr) << source;
        EXPECT_FALSE(go->GetComponent<br::MeshRenderer>()->enabled()) << source;
    }
    br::GameObject* combined = engine->Find("Combined/Combined_0");
    ASSERT_NE(combined, nullptr);
    auto* r = combined->GetComponent<br::MeshRenderer>();
    EXPECT_TRUE(r->isActiveAndEnabled());
    EXPECT_EQ(r->mesh, "/scenes/street.combined/Combined_0");
    ASSERT_NE(r->sharedMesh(), nullptr);
    EXPECT_EQ(r->sharedMesh()->vertexCount(), 48u);
    ASSERT_NE(r->sharedMaterial(), nullptr);
    EXPECT_NE(engine->GetService<br::TextureLibrary>().Get(r->sharedMaterial()->texture), nullptr);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << testing::PrintToString(log.Texts());
}

// ---- in a window --------------------------------------------------------------------------------

using WindowedCombineTest = Windowed<CombineTest>;

TEST_F(WindowedCombineTest, AStreetOfFortyPartsDrawsInOneCallOnceCombined) {
    br::GameObject* cam = engine->CreateObject("Camera");
    cam->transform().SetPosition({-8, 14, 0});
    cam->transform().SetRotation(br::EulerDegrees(45, 90, 0));
    cam->AddComponent<br::Camera>();
    // Ten house shapes, four materials (two textured, two plain colours), in two rows along +X.
    auto& library = engine->GetService<br::MeshLibrary>();
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(library.Add("House" + std::to_string(k),
                                br::Mesh::MakeBox({1.2f, 1.0f + 0.2f * static_cast<float>(k), 1.2f})));
    const char* materials[4] = {"Red", "Brick", "Blue", "Wood"};
    br::GameObject* street = engine->CreateObject("Street");
    std::vector<br::GameObject*> parts;
    for (int i = 0; i < 40; ++i) {
        const Vector3 at(static_cast<float>(i / 2) * 1.5f, 0.0f, i % 2 == 0 ? -2.0f : 2.0f);
        parts.push_back(&Part("Part" + std::to_string(i), "House" + std::to_string(i % 10), materials[i % 4],
                              at, &street->transform())
                             ->gameObject());
    }
    const br::RgbaImage before = Frame("street_parts");
    const int callsBefore = renderer->lastFrame().drawCalls;
    EXPECT_EQ(callsBefore, 20) << "each pair of shape and material is a run of its own";

    MakeCombiners();
    Combine(parts);
    const br::RgbaImage after = Frame("street_combined");
    EXPECT_EQ(renderer->lastFrame().drawCalls, 1);
    EXPECT_EQ(renderer->lastFrame().meshRenderers, 1);
    EXPECT_EQ(renderer->lastFrame().triangles, 40 * 12);
    // The picture keeps its colours: the tops of red, brick, blue and wood parts, before and after.
    // Textured parts are compared near the camera, where no mip level mixes atlas neighbours' rows.
    for (int i : {0, 1, 2, 3, 8, 10}) {
        const Vector3 top = parts[static_cast<std::size_t>(i)]->transform().position() +
                            Vector3(0, 0.5f + 0.1f * static_cast<float>(i % 10), 0);
        const auto a = PixelAtWorld(before, top), b = PixelAtWorld(after, top);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(c)], 8)
                << "part " << i << " channel " << c;
    }
}

}  // namespace
}  // namespace test
