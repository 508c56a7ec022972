// MeshCombinerSetup: the search for objects to combine (inactive subtrees skipped, ignored
// objects' children searched, depth-first order, nothing found), and the three authoring
// commands run by name as the authoring tool runs them, through to a scene loaded in play.
#include <gtest/gtest.h>

#include <fstream>

#include "game/register.h"
#include "platform/base/log.h"
#include "platform/render/mesh_combine.h"
#include "platform/render/render.h"
#include "platform/objects/serialization.h"
#include "support/engine_fixture.h"
#include "world/authoring/authoring_commands.h"
#include "world/authoring/mesh_combiner_setup.h"

namespace test {
namespace {

// Builds small object trees and checks which objects MeshCombinerSetup gathers and what its
// commands do with them. SetUp writes two materials, starts an engine over a temporary content
// folder and wires one setup component to a texture combiner and a mesh combiner. Tests add
// objects with Node, name the roots on `setup`, then either call the search directly or use Run,
// which finds a command by name. The texture command comes before the mesh command, and the
// gathered list persists between them until it is cleared.
class MeshCombinerSetupTest : public EngineTest {
protected:
    void SetUp() override {
        game::RegisterGameTypes();
        authoring::RegisterAuthoringCommands();
        content = contentDir.path();
        // An ofstream does not create folders, so these must exist before the material files below
        // are written.
        for (const char* folder : {"assets", "scenes"}) std::filesystem::create_directories(content / folder);
        std::ofstream(content / "assets" / "Red.json")
            << R"({"type": "Material", "fields": {"color": [1, 0, 0, 1]}})";
        std::ofstream(content / "assets" / "Blue.json")
            << R"({"type": "Material", "fields": {"color": [0, 0, 1, 1]}})";
        MakeEngine(content);
        // Only a path at this point. The commands use it to place their output, and the last test
        // is the one that writes the scene there.
        sceneFile = content / "scenes" / "level05.json";
        br::GameObject* go = engine->CreateObject("MeshCombiner");
        setup = go->AddComponent<MeshCombinerSetup>();
        setup->textureCombiner = go->AddComponent<br::TextureCombiner>();
        setup->meshCombiner = go->AddComponent<br::MeshCombiner>();
        // The mesh combiner reads its texture combiner through its own field, so it is linked
        // separately from the two fields on `setup`.
        setup->meshCombiner->textureCombiner = setup->textureCombiner;
    }

    // An object under `parent`; with a mesh renderer unless `mesh` is empty.
    br::GameObject* Node(const std::string& name, br::GameObject* parent, const std::string& material = "Red",
                         bool active = true) {
        br::GameObject* go = engine->CreateObject(name, parent ? &parent->transform() : nullptr);
        // An empty material string gives a bare object, used for roots and for things the search
        // must pass over.
        if (!material.empty()) {
            auto* r = go->AddComponent<br::MeshRenderer>();
            EXPECT_TRUE(r->SetMesh("Cube"));
            EXPECT_TRUE(r->SetMaterial(material));
        }
        // Siblings stand 2 units apart by their index, so the third child of a parent is at x = 4.
        go->transform().SetLocalPosition(
            {static_cast<float>(go->transform().GetSiblingIndex()) * 2.0f, 0, 0});
        go->SetActive(active);
        return go;
    }

    // Names in list order, so one comparison checks both which objects were found and the order of
    // the search.
    std::vector<std::string> Gathered() const {
        std::vector<std::string> names;
        for (const auto& ref : setup->listObjectsWithMeshOrSkinnedRenderer)
            names.push_back(ref ? ref->name() : "<missing>");
        return names;
    }

    // Goes through the command registry as the tool does, so a command that is not registered
    // fails here. An exception from the command leaves through this method, which lets callers use
    // EXPECT_THROW; the message check then does not run.
    void Run(const char* command) {
        authoring::CommandFn fn = authoring::FindCommand("MeshCombinerSetup", command);
        ASSERT_NE(fn, nullptr) << command;
        authoring::CommandContext ctx{*engine, engine->scenes().activeScene(), sceneFile, {}};
        fn(*setup, ctx);
        EXPECT_FALSE(ctx.messages.empty()) << command << " says what it did";
    }

    TempDir contentDir;
    std::filesystem::path content;
    std::filesystem::path sceneFile;
    MeshCombinerSetup* setup = nullptr;
};

TEST_F(MeshCombinerSetupTest, SearchSkipsInactiveSubtreesSearchesUnderIgnoredObjectsAndGoesDepthFirst) {
    // Root (no renderer) with three children; the second is inactive and holds a mesh under it.
    br::GameObject* root = Node("Root", nullptr, "");
    br::GameObject* first = Node("First", root);
    Node("FirstChild", first);
    br::GameObject* second = Node("Second", root, "Red", false);
    Node("UnderInactive", second);
    br::GameObject* third = Node("Third", root, "Blue");
    // An ignored, active object: not taken, but what is under it is.
    br::GameObject* ignored = Node("Ignored", third);
    Node("UnderIgnored", ignored);
    Node("Plain", third, "");  // no renderer: passed over, nothing under it
    br::GameObject* skinned = Node("Skinned", root, "");
    skinned->AddComponent<br::SkinnedMeshRenderer>();
    setup->listIgnorableObjects = {ignored};
    // This flag picks the source of roots: true uses the single `transformParentObjects`, false
    // the list `transformParentsObjects`.
    setup->isUseOneParent = true;
    setup->transformParentObjects = root;

    setup->FillListObjectsWithSkinnedMesh();
    // Root and Plain have no renderer, Second hides its whole subtree by being inactive, and
    // Ignored is left out while its child stays. Skinned counts although it has no plain mesh
    // renderer.
    EXPECT_EQ(Gathered(),
              (std::vector<std::string>{"First", "FirstChild", "Third", "UnderIgnored", "Skinned"}));
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty());

    // A list that is not empty is left as it is.
    setup->listObjectsWithMeshOrSkinnedRenderer = {third};
    setup->FillListObjectsWithSkinnedMesh();
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"Third"}));

    // A root is taken whether or not it is active; several roots are searched in order.
    br::GameObject* asleep = Node("Asleep", nullptr, "Red", false);
    Node("AsleepChild", asleep);  // the root's own children are still searched when active
    br::GameObject* other = Node("Other", nullptr, "");
    Node("OtherChild", other);
    // The search fills only an empty list, so without this clear the next call would return Third
    // again.
    setup->listObjectsWithMeshOrSkinnedRenderer.clear();
    setup->isUseOneParent = false;
    // The null entry in the middle must be skipped without ending the search, so Asleep is still
    // reached.
    setup->transformParentsObjects = {other, nullptr, asleep};
    setup->FillListObjectsWithSkinnedMesh();
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"OtherChild", "Asleep", "AsleepChild"}));
}

TEST_F(MeshCombinerSetupTest, NothingFoundLogsTheLineAndHandsTheToolkitAnEmptyList) {
    br::GameObject* root = Node("Root", nullptr, "");
    Node("Empty", root, "");
    // This object has a mesh but is inactive, so it must not count as found.
    Node("Asleep", root, "Red", false);
    setup->transformParentsObjects = {root};
    // A stale entry proves that an empty result replaces the old input instead of leaving it to be
    // combined again.
    setup->textureCombiner->objectsToCombine = {root};  // left over from an earlier run

    Run("CreatTextureCombine");
    EXPECT_EQ(log.Texts(br::log::Level::Error), std::vector<std::string>{"нет объектов с мешем"});
    EXPECT_TRUE(setup->textureCombiner->objectsToCombine.empty());
    EXPECT_TRUE(setup->textureCombiner->entries.empty());
    Run("CreatMeshCombine");
    // Each command searches again because the list is still empty, so the error is logged once per
    // command.
    EXPECT_EQ(log.Texts(br::log::Level::Error).size(), 2u);
    EXPECT_TRUE(setup->meshCombiner->objectsInCombined.empty());
    EXPECT_FALSE(setup->meshCombiner->combinedObject);
}

TEST_F(MeshCombinerSetupTest, CommandsCombineReAddOnASecondRunAndTurnTheMeshesBackOn) {
    br::GameObject* street = Node("Street", nullptr, "");
    std::vector<br::GameObject*> parts;
    for (int i = 0; i < 6; ++i)
        parts.push_back(Node("House" + std::to_string(i), street, i % 2 ? "Blue" : "Red"));
    br::GameObject* skinned = Node("Walker", street, "");
    auto* skin = skinned->AddComponent<br::SkinnedMeshRenderer>();
    setup->transformParentsObjects = {street};

    Run("CreatTextureCombine");
    // Six houses and the skinned Walker: the texture step receives everything gathered, while the
    // mesh step later takes only the six houses.
    EXPECT_EQ(setup->textureCombiner->objectsToCombine.size(), 7u);
    Run("CreatMeshCombine");
    ASSERT_TRUE(setup->meshCombiner->combinedObject);
    br::GameObject* combined = setup->meshCombiner->combinedObject.Get();
    ASSERT_EQ(combined->transform().childCount(), 1) << "red and blue differ only by colour: one mesh";
    const auto* renderer = combined->transform().GetChild(0)->gameObject().GetComponent<br::MeshRenderer>();
    // The name is built from the scene's own name, so level05.json puts its meshes under
    // level05.combined.
    EXPECT_EQ(renderer->mesh, "/scenes/level05.combined/Combined_0");
    // A cube has 24 vertices, four for each of six faces, so six houses give 144.
    EXPECT_EQ(renderer->sharedMesh()->vertexCount(), 6u * 24u);
    for (br::GameObject* p : parts) EXPECT_FALSE(p->GetComponent<br::MeshRenderer>()->enabled()) << p->name();
    EXPECT_TRUE(skin->enabled()) << "a skinned renderer is not combined and keeps drawing";
    EXPECT_TRUE(std::filesystem::exists(content / "scenes" / "level05.combined" / "Combined_0.glb"));

    // Again: the same objects are deleted and added, not added twice.
    Run("CreatMeshCombine");
    // Adding without first deleting would give 12 here and double the vertex count below.
    EXPECT_EQ(setup->meshCombiner->objectsInCombined.size(), 6u);
    // `combined` was taken before the second run, so this also relies on the combined object being
    // kept and refilled rather than replaced.
    EXPECT_EQ(combined->transform().childCount(), 1);
    EXPECT_EQ(combined->transform()
                  .GetChild(0)
                  ->gameObject()
                  .GetComponent<br::MeshRenderer>()
                  ->sharedMesh()
                  ->vertexCount(),
              6u * 24u);

    // Combining left this renderer on, so it is switched off by hand to show that TurnOnMeshes
    // covers skinned renderers as well.
    skin->SetEnabled(false);
    Run("TurnOnMeshes");
    for (br::GameObject* p : parts) EXPECT_TRUE(p->GetComponent<br::MeshRenderer>()->enabled()) << p->name();
    EXPECT_TRUE(skin->enabled());
}

TEST_F(MeshCombinerSetupTest, MissingCombinersAndScenesOutsideTheContentAreNamedErrors) {
    Node("House", nullptr);
    setup->transformParentsObjects = {engine->Find("House")};
    setup->meshCombiner = nullptr;
    // The inner catch checks the message and rethrows, so the outer macro can still check that the
    // exception has the right type.
    EXPECT_THROW(
        {
            try {
                Run("CreatMeshCombine");
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("no mesh combiner"), std::string::npos) << e.what();
                throw;
            }
        },
        std::runtime_error);
    sceneFile = dataDir.path() / "level05.json";
    // The same object is listed twice on purpose. A search would find House once and leave one
    // entry, so a size of 2 afterwards means the list was not touched.
    setup->textureCombiner->objectsToCombine = {engine->Find("House"), engine->Find("House")};
    EXPECT_THROW(Run("CreatTextureCombine"), std::runtime_error);
    EXPECT_EQ(setup->textureCombiner->objectsToCombine.size(), 2u) << "refused before anything changed";
}

TEST_F(MeshCombinerSetupTest, ASavedCombinedLevelLoadsInPlayWithOnlyTheCombinedObjectDrawing) {
    br::GameObject* street = Node("Street", nullptr, "");
    for (int i = 0; i < 4; ++i) Node("House" + std::to_string(i), street, i % 2 ? "Blue" : "Red");
    setup->transformParentsObjects = {street};
    Run("CreatTextureCombine");
    Run("CreatMeshCombine");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded below.
    std::ofstream(sceneFile)
        << br::serial::WriteScene(engine->scenes().activeScene(), &engine->resources()).dump(2);

    // Starts a fresh engine, so `setup` and `street` belong to the earlier one and must not be
    // used from here on; the component is looked up again.
    MakeEngine(content);
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(sceneFile, &error)) << error;
    Step();
    auto* loaded = engine->FindObjectOfType<MeshCombinerSetup>();
    ASSERT_NE(loaded, nullptr) << "the component loads in play";
    // The four gathered references survive saving and loading, so they still resolve to a list of
    // the same length.
    EXPECT_EQ(loaded->listObjectsWithMeshOrSkinnedRenderer.size(), 4u);
    int drawing = 0;
    for (br::MeshRenderer* r : engine->FindObjectsOfType<br::MeshRenderer>()) {
        // The four houses were saved with their renderers off, so they are passed over and only
        // the combined mesh is counted.
        if (!r->isActiveAndEnabled()) continue;
        ++drawing;
        EXPECT_EQ(r->gameObject().name(), "Combined_0");
        ASSERT_NE(r->sharedMesh(), nullptr);
        // Four cubes of 24 vertices make 96, so the mesh was read back whole from its file.
        EXPECT_EQ(r->sharedMesh()->vertexCount(), 4u * 24u);
    }
    EXPECT_EQ(drawing, 1);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << testing::PrintToString(log.Texts());
}

}  // namespace
}  // namespace test
