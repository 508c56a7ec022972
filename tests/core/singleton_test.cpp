// The singleton base: lookup, creation, the "Too many (" failure, the template
// attribute, the activation events, SetParent and the quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/singleton.h"
#include "core_fixture.h"

// Outside any anonymous namespace, so that their full names are plain.
namespace probe {

// Plain singleton that most tests use. The namespace is part of the name given to a created
// object, probe.SingletonProbe, while the error messages say just SingletonProbe.
class SingletonProbe : public Singleton<SingletonProbe> {
public:
    int value = 0;
};

// Declaring this static function makes Instance copy the named template instead of building an
// empty object.
class TemplatedProbe : public Singleton<TemplatedProbe> {
public:
    static TemplateAttribute GetTemplateAttribute() { return TemplateAttribute("SingletonTemplate"); }
};

// Names a template that cannot be found, to drive Instance into its fallback.
class BrokenTemplateProbe : public Singleton<BrokenTemplateProbe> {
public:
    static TemplateAttribute GetTemplateAttribute() { return TemplateAttribute("NoSuchTemplate"); }
};

}  // namespace probe

// Lies in the global namespace, so the object made for it has a name without a prefix.
class TopLevelProbe : public Singleton<TopLevelProbe> {};

namespace core_test {
namespace {

using probe::SingletonProbe;

class SingletonTest : public CoreTest {};

TEST_F(SingletonTest, ASceneWithTheComponentGivesItAndNoObjectIsCreated) {
    SingletonProbe* placed = engine->CreateObject("Controller")->AddComponent<SingletonProbe>();
    // Taken after the component is placed, so any object that Instance added would change the
    // count.
    const std::size_t objects = engine->scenes().activeScene().objectCount();
    // Adding the component does not register it; the first read of Instance does, and the second
    // read returns the same one.
    EXPECT_FALSE(SingletonProbe::IsAwake());
    EXPECT_EQ(SingletonProbe::Instance(), placed);
    EXPECT_EQ(SingletonProbe::Instance(), placed);
    EXPECT_TRUE(SingletonProbe::IsAwake());
    EXPECT_EQ(engine->scenes().activeScene().objectCount(), objects);
}

TEST_F(SingletonTest, WithoutTheComponentAnObjectNamedAfterTheFullClassNameIsCreated) {
    SingletonProbe* made = SingletonProbe::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->gameObject().name(), "probe.SingletonProbe");
    EXPECT_EQ(made->gameObject().transform().parent(), nullptr);
    EXPECT_EQ(TopLevelProbe::Instance()->gameObject().name(), "TopLevelProbe");
}

// Before creating anything, Instance looks for an object with the full class name, with or without
// the (Clone) suffix, and adds the component to it.
TEST_F(SingletonTest, AnObjectOfTheClassNameOrItsCloneNameGetsTheComponent) {
    br::GameObject* clone = engine->CreateObject("probe.SingletonProbe(Clone)");
    SingletonProbe* found = SingletonProbe::Instance();
    EXPECT_EQ(&found->gameObject(), clone);
    EXPECT_EQ(clone->GetComponents<SingletonProbe>().size(), 1u);

    // A new engine removes the clone and its component, which Instance would otherwise find before
    // the object made next.
    MakeEngine(CoreContent());
    br::GameObject* named = engine->CreateObject("probe.SingletonProbe");
    EXPECT_EQ(&SingletonProbe::Instance()->gameObject(), named);
}

// The first read logs the error and throws, but it also registers the first component found. The
// second read therefore returns that one without counting again, which is why the message is
// logged once.
TEST_F(SingletonTest, TwoComponentsFailTheFirstReadAndTheFirstFoundServesAfterwards) {
    SingletonProbe* first = engine->CreateObject("A")->AddComponent<SingletonProbe>();
    engine->CreateObject("B")->AddComponent<SingletonProbe>();
    try {
        SingletonProbe::Instance();
        // Reached when the read did not throw, which fails the test.
        FAIL() << "no error";
    } catch (const SingletonError& e) {
        EXPECT_EQ(std::string(e.what()), "Too many (2) prefab singletons of type: SingletonProbe");
    }
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "Singleton: there are 2 of SingletonProbe"));
    EXPECT_EQ(SingletonProbe::Instance(), first);
    EXPECT_EQ(log.Count("Singleton: there are 2 of SingletonProbe"), 1);
}

TEST_F(SingletonTest, ADestroyedInstanceIsFoundAnewAtTheNextRead) {
    SingletonProbe* first = SingletonProbe::Instance();
    engine->Destroy(&first->gameObject());
    // Destroy is carried out in this step, and the registration goes with the component. Comparing
    // the two pointers later would prove nothing, since a freed address can be handed out again.
    Step();
    EXPECT_FALSE(SingletonProbe::IsAwake());
    SingletonProbe* second = SingletonProbe::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(SingletonProbe::IsAwake());
}

TEST_F(SingletonTest, AnExplicitWriteRegistersTheGivenComponent) {
    engine->CreateObject("A")->AddComponent<SingletonProbe>();
    SingletonProbe* chosen = engine->CreateObject("B")->AddComponent<SingletonProbe>();
    // With two components in the scene, a first read would throw. Registering one beforehand makes
    // Instance return it, although A was created first.
    SingletonProbe::SetInstance(chosen);
    EXPECT_EQ(SingletonProbe::Instance(), chosen);  // no count check once registered
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(SingletonTest, TheTemplateAttributeCopiesTheNamedTemplate) {
    probe::TemplatedProbe* made = probe::TemplatedProbe::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->gameObject().name(), "SingletonTemplate(Clone)");
    // Finding the child shows that the template's contents were copied and not just its name.
    EXPECT_NE(made->gameObject().transform().Find("Panel"), nullptr);
}

// A missing template is not fatal: Instance logs one error and goes on to create an object named
// after the class, as it does without a template.
TEST_F(SingletonTest, AFailingTemplateIsLoggedAndAnEmptyObjectTakesItsPlace) {
    probe::BrokenTemplateProbe* made = probe::BrokenTemplateProbe::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->gameObject().name(), "probe.BrokenTemplateProbe");
    const auto errors = log.Texts(br::log::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    const std::string prefix = "could not instantiate prefab even though prefab attribute was set: ";
    // A match at position 0 means that the message starts with the prefix.
    EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("NoSuchTemplate"), std::string::npos);
    EXPECT_NE(errors[0].find("\nat Singleton<BrokenTemplateProbe>::Instance"), std::string::npos);
}

// The two events differ in the case of their first letter. onActivated also passes the component's
// type and is told first, so each change adds a pair such as on:probe, On.
TEST_F(SingletonTest, EnablingAndDisablingTellBothEvents) {
    std::vector<std::string> seen;
    const auto a = SingletonProbe::onActivated.Add([&](bool on, const br::TypeInfo& type) {
        seen.push_back(std::string(on ? "on:" : "off:") + (&type == &br::TypeOf<SingletonProbe>() ? "probe" : "?"));
    });
    const auto b = SingletonProbe::OnActivated.Add([&](bool on) { seen.push_back(on ? "On" : "Off"); });
    // The object is active, so adding the component enables it at once and gives the first pair.
    SingletonProbe* s = engine->CreateObject("S")->AddComponent<SingletonProbe>();
    s->SetEnabled(false);
    s->SetEnabled(true);
    // The events are static and outlive the test, while the handlers hold a reference to the local
    // list. Left in place, they would write to a destroyed vector at the next activation.
    SingletonProbe::onActivated.Remove(a);
    SingletonProbe::OnActivated.Remove(b);
    EXPECT_EQ(seen, (std::vector<std::string>{"on:probe", "On", "off:probe", "Off", "on:probe", "On"}));
}

TEST_F(SingletonTest, ActivateShowsTheInstanceAndAttachesItKeepingItsWorldPlacement) {
    SingletonProbe* s = engine->CreateObject("S")->AddComponent<SingletonProbe>();
    // Registers the component while its object is still active, so Activate below already has an
    // instance to show.
    SingletonProbe::Instance();
    s->transform().SetPosition(br::Vector3(1, 2, 3));
    s->gameObject().SetActive(false);
    br::GameObject* parent = engine->CreateObject("Parent");
    parent->transform().SetPosition(br::Vector3(10, 0, 0));
    EXPECT_EQ(SingletonProbe::Activate(parent), s);
    EXPECT_TRUE(s->gameObject().activeInHierarchy());
    EXPECT_EQ(s->transform().parent(), &parent->transform());
    // The world x stays 1 under a parent at 10, so the local x has to become -9.
    EXPECT_FLOAT_EQ(s->transform().position().x, 1.0f);
}

TEST_F(SingletonTest, SetParentCreatesAMissingParentAtTheTopLevelAndKeepsTheLocalPlacement) {
    SingletonProbe* s = engine->CreateObject("S")->AddComponent<SingletonProbe>();
    s->transform().SetLocalPosition(br::Vector3(0, 1, 0));
    // No name means the top level, with no parent at all.
    s->SetParent(std::nullopt);
    EXPECT_EQ(s->transform().parent(), nullptr);
    s->SetParent("Canvas");
    br::GameObject* canvas = engine->Find("Canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->transform().parent(), nullptr);
    EXPECT_EQ(s->transform().parent(), &canvas->transform());
    EXPECT_FLOAT_EQ(s->transform().localPosition().y, 1.0f);

    br::GameObject* existing = engine->CreateObject("Existing");
    existing->transform().SetPosition(br::Vector3(5, 0, 0));
    s->SetParent("Existing");
    EXPECT_EQ(s->transform().parent(), &existing->transform());
    EXPECT_FLOAT_EQ(s->transform().localPosition().y, 1.0f);
    // Unlike Activate, SetParent keeps the local position, so the object moves with its new
    // parent: local x 0 under a parent at 5 gives world x 5.
    EXPECT_FLOAT_EQ(s->transform().position().x, 5.0f);
}

TEST_F(SingletonTest, CloseWindowAndDestroyRemovesTheObject) {
    SingletonProbe* s = SingletonProbe::Instance();
    s->CloseWindowAndDestroy();
    // The object is removed in this step, so the search by name comes after it.
    Step();
    EXPECT_EQ(engine->Find("probe.SingletonProbe"), nullptr);
}

// IsAwake reports the registration and not whether a component exists: it is false after the quit
// although the scene still holds one.
TEST_F(SingletonTest, QuittingClearsTheInstance) {
    SingletonProbe* s = SingletonProbe::Instance();
    engine->Quit();
    EXPECT_FALSE(SingletonProbe::IsAwake());
    EXPECT_EQ(SingletonProbe::Instance(), s);  // found again while the scene still holds it
}

}  // namespace
}  // namespace core_test
