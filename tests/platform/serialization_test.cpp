// Scene, template and asset files: every field kind read and written, template copies with their
// references remapped into the copy, and broken files refused with one precise message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/objects/serialization.h"
#include "support/engine_fixture.h"
#include "support/test_components.h"

namespace test {
namespace {

// Scene files name components by type, as in "type": "Linker", and an unknown type is refused, so
// the test types are registered before any file is read. The trace is emptied as well, which the
// check that refused files run no callbacks depends on.
class SerializationTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterTestTypes();
        Trace().clear();
    }
};

TEST_F(SerializationTest, TemplateCopiesPointIntoTheCopy) {
    br::GameObject* tpl = engine->resources().LoadTemplate("Bullet");
    ASSERT_NE(tpl, nullptr);
    EXPECT_TRUE(tpl->IsTemplate());
    EXPECT_FALSE(tpl->activeInHierarchy());
    EXPECT_EQ(engine->FindObjectOfType<Linker>(true), nullptr) << "templates are not part of any scene";

    br::GameObject* copy = engine->Instantiate(*tpl, br::Vector3(3, 0, 0), br::IdentityRotation());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Bullet(Clone)");
    EXPECT_EQ(copy->layer(), br::Layers::NameToLayer("People"));
    EXPECT_TRUE(copy->activeInHierarchy());
    br::GameObject* muzzle = &copy->transform().Find("Muzzle")->gameObject();
    Linker* root = copy->GetComponent<Linker>();
    Linker* inner = muzzle->GetComponent<Linker>();
    EXPECT_EQ(root->count, 3);
    // Compared by address with the copy's own child: a reference still pointing into the template
    // would have the right name but fail here.
    EXPECT_EQ(root->target.Get(), muzzle);
    // The two components refer to each other, so whichever is created first refers to one that
    // does not exist yet. Both directions must still end up inside the copy.
    EXPECT_EQ(root->peer.Get(), inner);
    EXPECT_EQ(inner->peer.Get(), root);
    ASSERT_TRUE(root->config);
    EXPECT_FLOAT_EQ(root->config->speed, 2.5f);
    EXPECT_EQ(root->config.Get(), engine->resources().Load<TestConfig>("Tuning")) << "assets are shared";
    // The root was placed at (3, 0, 0) without rotation, so the child's offset is simply added to
    // it: x stays 3 and y becomes 0 + 0.5.
    EXPECT_FLOAT_EQ(muzzle->transform().position().x, 3.0f);
    EXPECT_FLOAT_EQ(muzzle->transform().position().y, 0.5f);

    // Copying the copy works the same way and leaves the template alone.
    root->count = 9;
    // The source is now the changed copy, so the new object gets count 9 while the template keeps
    // 3. The name grows by one more suffix for the same reason.
    br::GameObject* second = engine->Instantiate(*copy);
    EXPECT_EQ(second->name(), "Bullet(Clone)(Clone)");
    EXPECT_EQ(second->GetComponent<Linker>()->count, 9);
    EXPECT_EQ(tpl->GetComponent<Linker>()->count, 3);
    EXPECT_EQ(second->GetComponent<Linker>()->target.Get(), &second->transform().Find("Muzzle")->gameObject());
}

TEST_F(SerializationTest, ReferencesOutsideACopiedSubtreeAreKept) {
    br::GameObject* outside = engine->CreateObject("Outside");
    br::GameObject* original = engine->CreateObject("Original");
    Linker* l = original->AddComponent<Linker>();
    l->target = outside;
    // One entry lies outside the copied subtree and one is its root, so a single list needs both
    // treatments: the first entry stays as it is, the second is redirected to the copy.
    l->targets = {outside, original};
    br::GameObject* copy = engine->Instantiate(*original);
    Linker* c = copy->GetComponent<Linker>();
    EXPECT_EQ(c->target.Get(), outside);
    ASSERT_EQ(c->targets.size(), 2u);
    EXPECT_EQ(c->targets[0].Get(), outside);
    EXPECT_EQ(c->targets[1].Get(), copy);
}

TEST_F(SerializationTest, EveryFieldKindSurvivesAWriteAndARead) {
    const std::string text = R"({
      "name": "Kinds",
      "objects": [
        {"name": "A", "id": 1, "layer": 8, "tag": "Player", "position": [1, 2, 3], "euler": [0, 90, 0],
         "components": [{"type": "Linker", "id": 2, "fields": {
            "count": -4, "speed": 0.1, "flag": true, "label": "he said \"hi\"", "offset": [0.5, 0, -1],
            "turn": [0, 0, 0, 1], "tint": [1, 0.5, 0.25, 1], "mood": 1, "target": {"ref": 3},
            "peer": {"ref": 2}, "targets": [{"ref": 1}, null], "spots": [{"where": [1, 1, 1], "weight": 2}],
            "config": "Tuning"}}],
         "children": [{"name": "B", "id": 3, "active": false}]}
      ]
    })";
    // Objects and components share one set of ids: 3 is object B, which comes later in the text
    // than the reference to it, and 2 is the Linker that holds the reference. References can
    // therefore be resolved only once all ids are known.
    ASSERT_TRUE(engine->LoadSceneText(text, "kinds.json"));
    br::GameObject* a = engine->Find("A");
    ASSERT_NE(a, nullptr);
    Linker* l = a->GetComponent<Linker>();
    EXPECT_EQ(l->count, -4);
    EXPECT_FLOAT_EQ(l->speed, 0.1f);
    EXPECT_TRUE(l->flag);
    EXPECT_EQ(l->label, "he said \"hi\"");
    EXPECT_EQ(l->mood, Mood::Angry);
    EXPECT_EQ(l->target.Get(), &a->transform().GetChild(0)->gameObject());
    EXPECT_EQ(l->peer.Get(), l);
    // A null entry keeps its place in the list as an empty reference instead of being dropped.
    EXPECT_FALSE(l->targets[1]);
    EXPECT_FLOAT_EQ(l->spots.at(0).weight, 2.0f);
    EXPECT_EQ(a->tag, "Player");
    EXPECT_FALSE(l->target->activeSelf());

    const br::Json first = br::serial::WriteScene(engine->scenes().activeScene(), &engine->resources());
    // The nearest float to 0.1 is about 0.100000001490116 when widened to double, so the writer
    // has to shorten it to the digits that identify the float.
    EXPECT_EQ(first["objects"][0]["components"][0]["fields"]["speed"].dump(), "0.1") << "floats print short";
    // This load replaces the scene, so the pointers taken from the first one must not be used
    // after it; the object and its component are looked up again below.
    ASSERT_TRUE(engine->LoadSceneText(first.dump(2), "kinds-again.json"));
    const br::Json second = br::serial::WriteScene(engine->scenes().activeScene(), &engine->resources());
    EXPECT_EQ(first.dump(2), second.dump(2)) << "writing what was read gives the same bytes";

    // A copy is what writing and reading back would give: the copy written out is the original
    // written out (ids inside the tree line up; only the root's name differs). The field kinds
    // above include nested records, lists of references and references to the tree itself; the
    // quaternion is left off unit length so that normalising it shows.
    a = engine->Find("A");
    ASSERT_NE(a, nullptr);
    l = a->GetComponent<Linker>();
    // The scalar part comes first in this constructor. The length is 2, so normalising gives (1,
    // 0, 0, 0), the identity expected of the copy below.
    l->turn = br::Quaternion(2.0f, 0.0f, 0.0f, 0.0f);
    // None of 0.1, 1e-7 and 0.3 is exact as a float, so a copy that rounded them on the way would
    // print differently.
    l->spots.push_back({br::Vector3(0.1f, -2.0f, 1e-7f), 0.3f});
    br::GameObject* copy = engine->Instantiate(*a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetComponent<Linker>()->turn, br::IdentityRotation());
    // Each tree is written with its own context, so ids given out for one do not carry over into
    // the other and the two texts can be compared.
    br::WriteContext forOriginal(br::WriteContext::Mode::Copy, &engine->resources());
    br::WriteContext forCopy(br::WriteContext::Mode::Copy, &engine->resources());
    br::Json original = br::serial::WriteObjects({a}, forOriginal, &engine->resources());
    br::Json copied = br::serial::WriteObjects({copy}, forCopy, &engine->resources());
    // The original still holds the quaternion of length 2 while the copy holds the normalised one.
    // That difference is intended and checked above, so it is evened out before the texts are
    // compared.
    original[0]["components"][0]["fields"]["turn"] = copied[0]["components"][0]["fields"]["turn"];
    copied[0]["name"] = original[0]["name"];
    EXPECT_EQ(original.dump(2), copied.dump(2));
}

// One file that must be refused, with the exact message expected. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct Refusal {
    const char* name;
    const char* objects;  // the scene's "objects" array
    const char* message;  // expected message after "bad.json: "
};

// Cases print as their names in test listings and failure messages.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusedFileTest : public SerializationTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedFileTest, NamesTheFileTheObjectAndTheField) {
    // A valid scene is loaded first so that the refusal has something to leave in place. Its
    // object lists no components, so it adds nothing to the trace checked at the end.
    ASSERT_TRUE(engine->LoadSceneText(R"({"name": "Good", "objects": [{"name": "Stays"}]})", "good.json"));
    std::string error;
    const std::string text = std::string(R"({"name": "Bad", "objects": )") + GetParam().objects + "}";
    EXPECT_FALSE(engine->LoadSceneText(text, "bad.json", &error));
    // The whole text is compared, so extra wording or a second problem added to the message also
    // fails.
    EXPECT_EQ(error, std::string("bad.json: ") + GetParam().message);
    EXPECT_EQ(log.Count(error), 1) << "one message, in the log";
    EXPECT_NE(engine->Find("Stays"), nullptr) << "the loaded scene stays";
    // Every case has a root object named P, including those where the error lies in a child or in
    // a later object, so objects read before the error must be gone too.
    EXPECT_EQ(engine->Find("P"), nullptr) << "nothing of the refused file is left";
    EXPECT_TRUE(Trace().empty()) << "no callback ran on a refused file";
}

// Each case breaks one rule. The message names the object that holds the error, such as child Q
// and not its parent P, and gives nested values as a path, such as spots[0].weight. A repeated id
// is reported on the second object using it, here R.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFileTest,
    ::testing::Values(
        Refusal{"UnknownComponent", R"([{"name": "P", "components": [{"type": "Rocket"}]}])",
                R"(object "P": unknown component "Rocket")"},
        Refusal{"UnknownField", R"([{"name": "P", "components": [{"type": "Linker", "fields": {"sped": 1}}]}])",
                R"(object "P", component "Linker", field "sped": unknown field)"},
        Refusal{"WrongType", R"([{"name": "P", "components": [{"type": "Linker", "fields": {"count": 1.5}}]}])",
                R"(object "P", component "Linker", field "count": expected an integer, got a number)"},
        Refusal{"NestedWrongType",
                R"([{"name": "P", "components": [{"type": "Linker", "fields": {"spots": [{"weight": "x"}]}}]}])",
                R"(object "P", component "Linker", field "spots[0].weight": expected a number, got a string)"},
        Refusal{"DanglingReference",
                R"([{"name": "P", "children": [{"name": "Q", "components": [{"type": "Linker", "fields": {"target": {"ref": 99}}}]}]}])",
                R"(object "Q", component "Linker", field "target": reference to id 99 matches no object or component in the file)"},
        Refusal{"ReferenceOfTheWrongType",
                R"([{"name": "P", "id": 1, "components": [{"type": "Linker", "fields": {"peer": {"ref": 1}}}]}])",
                R"(object "P", component "Linker", field "peer": id 1 is not of the field's type)"},
        Refusal{"UnknownLayer", R"([{"name": "P", "layer": "Lava"}])", R"(object "P": unknown layer "Lava")"},
        Refusal{"UnknownObjectKey", R"([{"name": "P", "colour": 1}])", R"(object "P": unknown key "colour")"},
        Refusal{"DuplicateId", R"([{"name": "P", "id": 1}, {"name": "R", "id": 1}])", R"(object "R": id 1 is used twice)"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST_F(SerializationTest, AMissingAssetNamesItsFile) {
    std::string error;
    EXPECT_FALSE(engine->LoadSceneText(
        R"({"objects": [{"name": "P", "components": [{"type": "Linker", "fields": {"config": "Nope"}}]}]})", "bad.json",
        &error));
    const std::string file = (FixtureContent() / "assets" / "Nope.json").string();
    // The message runs from the outside in: the scene file, the object, component and field, then
    // the asset's name, its own path and the reason. A reader can thus tell the file that refers
    // to the asset from the one that could not be read.
    EXPECT_EQ(error, "bad.json: object \"P\", component \"Linker\", field \"config\": asset \"Nope\": " + file +
                         ": cannot be read");
}

TEST_F(SerializationTest, TemplatesAndAssetsAreLoadedOnceAndBadNamesAreRefused) {
    // Equal addresses show that the second call returns the template already loaded and does not
    // build another.
    EXPECT_EQ(engine->resources().LoadTemplate("Bullet"), engine->resources().LoadTemplate("Bullet"));
    // The name is refused for its form, because its leading dots would lead out of the template
    // folder; the result is null and the reason goes to the log.
    EXPECT_EQ(engine->resources().LoadTemplate("../scenes/first"), nullptr);
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "template name \"../scenes/first\" is not a valid name"));
    // A missing asset gives null, and the failed load does not keep the next one from succeeding.
    EXPECT_EQ(engine->resources().Load<TestConfig>("Missing"), nullptr);
    EXPECT_EQ(engine->resources().Load<TestConfig>("Tuning")->names, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace test
