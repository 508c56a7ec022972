// The street-building operations of GenerationLevel, GenerateRoad's strips and the other
// authoring commands, on an engine in authoring mode.
#include <stdexcept>

#include "authoring_fixture.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "world/camera_follow.h"
#include "world/generate_road.h"
#include "world/generation_level.h"
#include "world/street.h"

namespace {

using authoring_test::AuthoringTest;

// Checks the street-building, road, obstacle, navigation and camera operations against a temporary
// copy of the street scene. SetUp leaves `level` with a template list but no placed blocks, so a
// test first calls GenerateCity or CheckChangeCity and then reads the street back through Xs and
// Placed. GenerateCity rewrites the template list to name the placed copies. Later edits to that
// list are what CheckChangeCity detects, so most checks compare `locationTemplates` with
// `repeaters`.
class CityTest : public AuthoringTest {
protected:
    void SetUp() override {
        AuthoringTest::SetUp();
        // NavigationBake writes beside the scene, so the scene must be a copy in the temporary
        // folder or the bake would add a file to the fixtures.
        scene = CopyScene("street.json");
        Load(scene);
        level = engine->FindObjectOfType<GenerationLevel>(true);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests use `level`
        // without checking it again.
        ASSERT_NE(level, nullptr);
    }

    // The x of every placed location, in street order.
    std::vector<float> Xs() const {
        std::vector<float> xs;
        // A missing entry becomes -999, so a comparison fails with a visible odd number instead of
        // a null dereference.
        for (const auto& r : level->repeaters) xs.push_back(r ? r->transform().position().x : -999.0f);
        return xs;
    }
    // Returns raw pointers captured at the time of the call. After a block is destroyed its old
    // pointer may only be dropped, so tests call this again or hold a br::Ref.
    std::vector<br::GameObject*> Placed() const {
        std::vector<br::GameObject*> out;
        for (const auto& r : level->repeaters) out.push_back(r ? &r->gameObject() : nullptr);
        return out;
    }
    // States the rule that holds after a successful build or update: both lists have equal length,
    // and entry i of each names the same placed object. It dereferences each placed entry, so use
    // it only when none is missing.
    void ExpectTemplateListIsPlacedList() const {
        ASSERT_EQ(level->locationTemplates.size(), level->repeaters.size());
        for (std::size_t i = 0; i < level->repeaters.size(); ++i)
            EXPECT_EQ(level->locationTemplates[i].Get(), &level->repeaters[i]->gameObject()) << "entry " << i;
    }
    // Replaces the whole template list; a nullptr name makes a missing entry. It touches no placed
    // block, so the street changes only at the next GenerateCity or CheckChangeCity.
    void SetTemplates(std::initializer_list<const char*> names) {
        level->locationTemplates.clear();
        for (const char* n : names) level->locationTemplates.emplace_back(n ? Template(n) : nullptr);
    }

    std::filesystem::path scene;
    GenerationLevel* level = nullptr;
};

TEST_F(CityTest, GenerateCityPlacesCentresByHalfLengthsAndGivesEachBlockItsTrigger) {
    level->GenerateCity();
    // Neighbouring centres are half of each length apart: 10/2 + 20/2 = 15, then 20/2 + 10/2 = 15
    // more, giving 30.
    EXPECT_EQ(Xs(), (std::vector<float>{0.0f, 15.0f, 30.0f}));
    ExpectTemplateListIsPlacedList();
    // Copies, not the templates; each linked to the one before and with its d x d x d trigger.
    const auto placed = Placed();
    EXPECT_EQ(placed[0]->name(), "Block10(Clone)");
    EXPECT_FALSE(placed[0]->IsTemplate());
    EXPECT_FALSE(level->repeaters[0]->prevObj);
    EXPECT_EQ(level->repeaters[1]->prevObj.Get(), level->repeaters[0].Get());
    EXPECT_EQ(level->repeaters[2]->prevObj.Get(), level->repeaters[1].Get());
    auto* box = placed[1]->GetComponent<br::BoxCollider>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(level->repeaters[1]->trigger.Get(), box);
    // The trigger is a cube whose side is the block's length, here 20 for Block20.
    EXPECT_EQ(box->size(), br::Vector3(20.0f));
    EXPECT_TRUE(box->isTrigger());
    // No game code ran: the descriptor's creation step did not look for a finish zone.
    EXPECT_FALSE(level->finish.WasSet());
}

TEST_F(CityTest, OffsetsAndMissingEntriesShapeTheStreet) {
    struct Case {
        const char* what;
        std::vector<const char*> templates;
        float offsetOfBlock20;
        std::vector<float> xs;
    };
    // A block's offset is added to the step after it: the third centre is 15 + 10 + 2 + 5 = 32. On
    // the last block no step follows, so the centres stay 0, 10, 25.
    const Case cases[] = {
        {"an offset x of 2 pushes every later block 2 further", {"Block10", "Block20", "Block10"}, 2.0f, {0, 15, 32}},
        {"an offset on the last block changes nothing", {"Block10", "Block10", "Block20"}, 2.0f, {0, 10, 25}},
        {"a missing middle entry closes up", {"Block10", nullptr, "Block10"}, 0.0f, {0, 10}},
        {"only missing entries: nothing is built", {nullptr, nullptr}, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GenerateCity refuses a street that is already built, so each case takes down the
        // previous one: first the objects, then both lists.
        for (br::GameObject* go : Placed()) engine->DestroyImmediate(go);
        level->repeaters.clear();
        level->locationTemplates.clear();
        for (const char* n : c.templates) level->locationTemplates.emplace_back(n ? Template(n) : nullptr);
        // This edits the shared template, not a copy. It must happen before GenerateCity copies
        // it, and each case sets it again so that the 2 from an earlier case does not carry over.
        Template("Block20")->GetComponent<ObjectRepeater>()->offset.x = c.offsetOfBlock20;
        level->GenerateCity();
        EXPECT_EQ(Xs(), c.xs);
        ExpectTemplateListIsPlacedList();
    }
}

TEST_F(CityTest, GenerateCityRefusesABuiltStreetAndATemplateThatIsNoBlock) {
    level->GenerateCity();
    const auto before = Placed();
    EXPECT_THROW(level->GenerateCity(), std::runtime_error);
    // The pointers are compared, so the refusal must keep the very same blocks, not equal
    // replacements.
    EXPECT_EQ(Placed(), before);

    for (br::GameObject* go : Placed()) engine->DestroyImmediate(go);
    level->repeaters.clear();
    // The bad entry comes second, after a valid one, so the test also shows that a partly valid
    // list records no placed block.
    SetTemplates({"Block10", "NoBlock"});
    try {
        level->GenerateCity();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("locationTemplates[1] \"NoBlock\" has no ObjectRepeater"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(level->repeaters.empty());
}

TEST_F(CityTest, CheckChangeCityFollowsEditsOfTheTemplateList) {
    level->GenerateCity();  // 10, 20, 10 at 0, 15, 30
    auto placed = Placed();

    // Appending one template adds one block after the last and leaves the others in place.
    level->locationTemplates.emplace_back(Template("Block20"));
    level->CheckChangeCity();
    // The new block stands at 30 + 10/2 + 20/2 = 45.
    EXPECT_EQ(Xs(), (std::vector<float>{0, 15, 30, 45}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Placed()[i], placed[i]);
    ExpectTemplateListIsPlacedList();

    // Replacing entry 1 destroys block 1 and puts a copy of the new template in its slot.
    placed = Placed();
    // A br::Ref turns false once its object is destroyed, which a raw pointer could not show.
    br::Ref<br::GameObject> oldOne(placed[1]);
    level->locationTemplates[1] = Template("Wide10");
    level->CheckChangeCity();
    EXPECT_FALSE(oldOne);
    EXPECT_EQ(Placed()[1]->name(), "Wide10(Clone)");
    // With a block of length 10 in slot 1 the steps are 10, 10 and 15, so the kept blocks slide
    // back from 30 to 20 and from 45 to 35.
    EXPECT_EQ(Xs(), (std::vector<float>{0, 10, 20, 35}));
    EXPECT_EQ(Placed()[2], placed[2]);

    // Making entry 2 missing (lists of equal length) destroys block 2 and closes the gap.
    placed = Placed();
    br::Ref<br::GameObject> third(placed[2]);
    level->locationTemplates[2] = nullptr;
    level->CheckChangeCity();
    EXPECT_FALSE(third);
    // The block of length 20 now follows Wide10: 10 + 5 + 10 = 25.
    EXPECT_EQ(Xs(), (std::vector<float>{0, 10, 25}));
    ExpectTemplateListIsPlacedList();

    // Destroying a block's object moves the later ones back.
    engine->DestroyImmediate(Placed()[1]);
    level->CheckChangeCity();
    EXPECT_EQ(Xs(), (std::vector<float>{0, 15}));
    ExpectTemplateListIsPlacedList();

    // An empty template list empties both lists and leaves the blocks where they are.
    placed = Placed();
    level->locationTemplates.clear();
    level->CheckChangeCity();
    EXPECT_TRUE(level->repeaters.empty());
    EXPECT_EQ(placed[1]->transform().position().x, 15.0f);

    // With an empty placed list it builds the street afresh.
    SetTemplates({"Block20", "Block10"});
    // The older blocks still stand in the scene, but only the placed list decides whether a street
    // exists, so this call builds a new one.
    level->CheckChangeCity();
    EXPECT_EQ(Xs(), (std::vector<float>{0, 15}));
}

// After the insertion every slot from 1 on differs from the placed list. Comparing slot by slot
// alone would destroy blocks that are still listed, so a block named further along must be kept
// and moved.
TEST_F(CityTest, AnEntryInsertedBeforeAPlacedBlockMovesItAlongInsteadOfLosingIt) {
    level->GenerateCity();
    const auto placed = Placed();
    level->locationTemplates.insert(level->locationTemplates.begin() + 1, br::Ref<br::GameObject>(Template("Wide10")));
    level->CheckChangeCity();
    const auto now = Placed();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0], placed[0]);
    EXPECT_EQ(now[1]->name(), "Wide10(Clone)");
    EXPECT_EQ(now[2], placed[1]);
    EXPECT_EQ(now[3], placed[2]);
    // The steps are 5 + 5, 5 + 10 and 10 + 5, giving 10, 25 and 40.
    EXPECT_EQ(Xs(), (std::vector<float>{0, 10, 25, 40}));
}

// Puts the template itself into the placed list, then asks for another block in that slot. The
// replacement would normally destroy the old occupant, but here that would take away the object
// later copies are made from.
TEST_F(CityTest, ATemplateIsNeverDestroyedEvenWhenThePlacedListNamesIt) {
    br::GameObject* templ = Template("Block20");
    level->repeaters = {br::Ref<ObjectRepeater>(templ->GetComponent<ObjectRepeater>())};
    SetTemplates({"Block10"});
    level->CheckChangeCity();
    EXPECT_EQ(Template("Block20"), templ);
    EXPECT_NE(templ->GetComponent<ObjectRepeater>(), nullptr);
    ASSERT_EQ(level->repeaters.size(), 1u);
    EXPECT_EQ(Placed()[0]->name(), "Block10(Clone)");
}

TEST_F(CityTest, TheObstacleGoesHalfwayToTheLastButOneBlock) {
    struct Case {
        std::vector<const char*> templates;
        float x;
    };
    // Two blocks: the last but one is block 0, so the obstacle stands at x = 0.
    for (const Case& c : {Case{{"Block10", "Block20"}, 0.0f}, Case{{"Block10", "Block20", "Block10"}, 7.5f}}) {
        SCOPED_TRACE(c.templates.size());
        for (br::GameObject* go : Placed()) engine->DestroyImmediate(go);
        level->repeaters.clear();
        level->locationTemplates.clear();
        for (const char* n : c.templates) level->locationTemplates.emplace_back(Template(n));
        level->GenerateCity();
        level->CreateFenceOnCenter();
        br::GameObject* fence = level->currentFence.Get();
        ASSERT_NE(fence, nullptr);
        EXPECT_FALSE(fence->IsTemplate());
        EXPECT_EQ(fence->transform().position(), br::Vector3(c.x, 0.5f, 2.0f));  // its own y and z
    }
}

TEST_F(CityTest, TheObstacleNeedsTwoBlocksAndAFence) {
    SetTemplates({"Block10"});
    level->GenerateCity();
    // Counted before the second block is added, so the later comparison proves that
    // CheckChangeCity really placed it and that the second refusal has the missing fence as its
    // cause.
    const std::size_t objects = engine->scenes().activeScene().objectCount();
    EXPECT_THROW(level->CreateFenceOnCenter(), std::runtime_error);
    level->locationTemplates.emplace_back(Template("Block10"));
    level->CheckChangeCity();
    level->fence = nullptr;
    const std::size_t withTwo = engine->scenes().activeScene().objectCount();
    EXPECT_GT(withTwo, objects);
    EXPECT_THROW(level->CreateFenceOnCenter(), std::runtime_error);
    // An equal count shows that the failed call left no half-made obstacle in the scene.
    EXPECT_EQ(engine->scenes().activeScene().objectCount(), withTwo);
    EXPECT_FALSE(level->currentFence);
}

TEST_F(CityTest, CreateRoadsAddsPiecesNamedRoadUnderTheSameParent) {
    auto* roads = engine->FindObjectOfType<GenerateRoad>(true);
    ASSERT_NE(roads, nullptr);
    br::GameObject* firstLeft = roads->leftRoad.Get();
    roads->CreateRoads();
    br::Transform& parent = roads->transform();
    // Two original strips plus three runs of two copies make 8 children. Run i puts its left piece
    // at index 2i and its right piece at 2i + 1, so run 3 fills 6 and 7.
    ASSERT_EQ(parent.childCount(), 8);
    // Left, Right, then each run's left and right copies, 5 units further along +X each time.
    for (int i = 1; i <= 3; ++i) {
        br::GameObject& left = parent.GetChild(2 * i)->gameObject();
        br::GameObject& right = parent.GetChild(2 * i + 1)->gameObject();
        EXPECT_EQ(left.name(), "Road");
        EXPECT_EQ(right.name(), "Road");
        EXPECT_EQ(left.transform().position(), br::Vector3(5.0f * i, 0.0f, -6.0f));
        EXPECT_EQ(right.transform().position(), br::Vector3(5.0f * i, 0.0f, 6.0f));
    }
    // The fields move on to the newest pieces, so `leftRoad` now names child 6 rather than the
    // strip it started from.
    EXPECT_EQ(roads->leftRoad.Get(), &parent.GetChild(6)->gameObject());
    EXPECT_NE(roads->leftRoad.Get(), firstLeft);

    roads->rightRoad = nullptr;
    EXPECT_THROW(roads->CreateRoads(), std::runtime_error);
    // The count is still 8, so the missing right strip is noticed before a left piece is added
    // alone.
    EXPECT_EQ(parent.childCount(), 8);
}

TEST_F(CityTest, FindMeshRendererSwitchesOnTheRenderersOfActiveObjectsOnly) {
    level->GenerateCity();
    br::GameObject* house = Placed()[0]->transform().Find("House") ? &Placed()[0]->transform().Find("House")->gameObject()
                                                                    : nullptr;
    ASSERT_NE(house, nullptr);
    br::GameObject* hidden = &Placed()[2]->transform().Find("House")->gameObject();
    // Both houses come from Block10, where the renderer is off. Deactivating one leaves activity
    // as the only difference between them.
    hidden->SetActive(false);
    EXPECT_FALSE(house->GetComponent<br::MeshRenderer>()->enabled());
    level->FindMeshRenderer();
    EXPECT_TRUE(house->GetComponent<br::MeshRenderer>()->enabled());
    EXPECT_FALSE(hidden->GetComponent<br::MeshRenderer>()->enabled());
}

TEST_F(CityTest, NavigationBakeWritesTheSameMeshBesideTheSceneEveryTime) {
    level->GenerateCity();
    EXPECT_TRUE(level->NavigationBake());
    const auto file = scene.parent_path() / "street.navmesh";
    const std::string first = authoring_test::ReadFile(file);
    ASSERT_FALSE(first.empty());
    // The file starts with an eight-character mark, checked here before the bytes are compared as
    // a whole.
    EXPECT_EQ(first.substr(0, 8), "BRNAVMSH");
    EXPECT_FALSE(level->NavigationBake());  // same bytes: not written again
    EXPECT_EQ(authoring_test::ReadFile(file), first);
    // The mesh loads and has floor on the street.
    br::NavigationWorld& nav = engine->GetService<br::NavigationWorld>();
    std::string error;
    ASSERT_TRUE(nav.LoadNavMesh(file, &error)) << error;
    br::Vector3 hit;
    // x = 15 is the centre of the second block, so floor must lie within 1 unit of it.
    EXPECT_TRUE(nav.SamplePosition(br::Vector3(15.0f, 0.0f, 0.0f), 1.0f, hit));

    // Nothing walkable: the bake fails and the old mesh stays.
    for (br::GameObject* go : Placed()) engine->DestroyImmediate(go);
    EXPECT_THROW(level->NavigationBake(), std::runtime_error);
    EXPECT_EQ(authoring_test::ReadFile(file), first);
}

TEST_F(CityTest, CameraSaveKeepsThePlacementRelativeToTheTargetOrNothingWithoutOne) {
    auto* camera = engine->FindObjectOfType<CameraFollow>(true);
    ASSERT_NE(camera, nullptr);
    const br::Quaternion rotation = camera->transform().rotation();
    camera->Save();
    EXPECT_EQ(camera->offset, br::Vector3(-14.0f, 11.0f, 0.0f));
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1 rather than the components with each other.
    EXPECT_NEAR(std::abs(glm::dot(camera->rotation, rotation)), 1.0f, 1e-6f);

    camera->target = nullptr;
    // Moving the camera makes a wrongly performed save visible, because it could no longer produce
    // the old offset.
    camera->transform().SetPosition(br::Vector3(1.0f, 2.0f, 3.0f));
    camera->Save();
    EXPECT_EQ(camera->offset, br::Vector3(-14.0f, 11.0f, 0.0f));
}

}  // namespace
