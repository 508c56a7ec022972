// The engine's authoring mode: scenes are loaded, copied, edited and destroyed without any game
// code running, and copies remember the template they came from.
#include <gtest/gtest.h>

#include "platform/objects/engine.h"
#include "support/temp_dir.h"
#include "support/test_components.h"

namespace {

TEST(AuthoringModeTest, NoLifecycleCallRunsAndCopiesKeepTheirTemplate) {
    test::RegisterTestTypes();
    test::TempDir data;
    br::EngineOptions o;
    o.contentDir = data.path() / "content";
    o.dataDir = data.path() / "data";
    o.authoring = true;
    br::Engine engine(o);
    test::Trace().clear();

    std::string error;
    ASSERT_TRUE(engine.LoadSceneText(R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}],
                                       "children": [{"name": "B", "components": [{"type": "Recorder"}]}]}]})",
                                     "a.json", &error))
        << error;
    br::GameObject* a = engine.Find("A");
    ASSERT_NE(a, nullptr);
    a->AddComponent<test::Recorder>();
    a->SetActive(false);
    a->SetActive(true);

    // A template made in code: its copy and a copy of that copy name it, as do their children.
    br::GameObject* templ = engine.CreateObject("T");
    engine.CreateObject("Child", &templ->transform());
    engine.resources().AddTemplate("T", templ);
    br::GameObject* copy = engine.Instantiate(*templ);
    br::GameObject* copyOfCopy = engine.Instantiate(*copy);
    EXPECT_EQ(copy->sourceTemplate(), "T");
    EXPECT_EQ(copyOfCopy->sourceTemplate(), "T");
    EXPECT_EQ(copyOfCopy->name(), "T(Clone)(Clone)");
    EXPECT_EQ(engine.Instantiate(*a)->sourceTemplate(), "");

    engine.DestroyImmediate(a);
    EXPECT_EQ(engine.Find("A"), nullptr);
    EXPECT_EQ(engine.Find("A/B"), nullptr);
    EXPECT_TRUE(test::Trace().empty()) << test::Trace().front();
}

}  // namespace
