// Street blocks: the trigger cube, the placement step, the draw order of the templates (the second
// block is always the second template, the rest without replacement in cycles) and the ring of
// prevObj links.
#include <algorithm>
#include <set>

#include "world/street.h"
#include "world_fixture.h"

namespace {

using world_test::WorldTest;

class StreetTest : public WorldTest {
protected:
    // A manager over the named templates; its street is laid at the next frame's first-enable step.
    RepeaterManager* Manager(std::vector<std::string> templates, int count) {
        auto* m = engine->CreateObject("Street")->AddComponent<RepeaterManager>();
        m->repeatersCount = count;
        for (const auto& t : templates) m->defaultRepeaters.emplace_back(Template(t));
        return m;
    }
    // Template names of the assembled blocks, from the copies' names ("BlockA(Clone)").
    static std::vector<std::string> Names(const RepeaterManager& m) {
        std::vector<std::string> out;
        for (const auto& r : m.repeaters) out.push_back(r->name().substr(0, r->name().find('(')));
        return out;
    }
};

TEST_F(StreetTest, AddColliderMakesTheTriggerCubeAtTheOffsetAndReusesABoxOnTheObject) {
    br::GameObject* go = engine->CreateObject("Block");
    auto* existing = go->AddComponent<br::BoxCollider>();
    auto* block = go->AddComponent<ObjectRepeater>();
    block->distanceToRepeat = 12.0f;
    block->offset = br::Vector3(0.0f, 1.0f, 0.0f);
    Step();  // the first enable adds the trigger

    ASSERT_EQ(block->trigger.Get(), existing);
    EXPECT_EQ(go->GetComponents<br::BoxCollider>().size(), 1u);
    EXPECT_EQ(existing->size(), br::Vector3(12.0f));
    EXPECT_EQ(existing->center(), br::Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(existing->isTrigger());

    br::GameObject* bare = engine->CreateObject("Bare");
    auto* other = bare->AddComponent<ObjectRepeater>();
    other->distanceToRepeat = 4.0f;
    other->AddCollider();
    ASSERT_TRUE(other->trigger);
    EXPECT_EQ(other->trigger->size(), br::Vector3(4.0f));
}

TEST_F(StreetTest, EachBlockStandsThePreviousLengthPlusOffsetFurtherAlongX) {
    struct Case {
        float length, offsetX, expectedStep;
    };
    for (const Case c : {Case{10, 0, 10}, Case{10, 2, 12}, Case{20, -5, 15}}) {
        SCOPED_TRACE(c.length);
        br::GameObject* a = engine->CreateObject("A");
        a->transform().SetPosition(br::Vector3(3.0f, 1.0f, 2.0f));
        auto* first = a->AddComponent<ObjectRepeater>();
        first->distanceToRepeat = c.length;
        first->offset.x = c.offsetX;
        auto* second = engine->CreateObject("B")->AddComponent<ObjectRepeater>();
        second->distanceToRepeat = 99.0f;  // the step is the previous block's, never its own
        second->prevObj = first;
        second->SetNextPos();
        EXPECT_EQ(second->transform().position(), br::Vector3(3.0f + c.expectedStep, 1.0f, 2.0f));
    }
}

TEST_F(StreetTest, SecondBlockIsTheSecondTemplateAndTheRestAreDrawnWithoutReplacement) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        engine->random().Seed(seed);
        RepeaterManager* m = Manager({"BlockA", "BlockB", "BlockC"}, 4);
        Step();
        const auto names = Names(*m);
        ASSERT_EQ(names.size(), 4u);
        EXPECT_EQ(names[1], "BlockB");
        EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.end()), (std::set<std::string>{"BlockA", "BlockC"}));
        // Placement: block 0 keeps the template's position (5, 0, 0); each next one the full
        // length of the previous further along X; startPoses record them.
        float x = 5.0f;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(m->repeaters[i]->transform().position().x, x);
            EXPECT_EQ(m->startPoses[i], m->repeaters[i]->transform().position());
            x += m->repeaters[i]->distanceToRepeat;
        }
        // The links close into a ring.
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(m->repeaters[i]->prevObj.Get(), m->repeaters[i - 1].Get());
        EXPECT_EQ(m->repeaters[0]->prevObj.Get(), m->repeaters[3].Get());
        // The templates themselves are untouched.
        EXPECT_EQ(m->defaultRepeaters.size(), 3u);
        engine->Destroy(&m->gameObject());
    }
}

TEST_F(StreetTest, AFifthBlockStartsANewCycleOverAllTemplates) {
    std::set<std::string> fifth;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        engine->random().Seed(seed);
        RepeaterManager* m = Manager({"BlockA", "BlockB", "BlockC"}, 5);
        Step();
        ASSERT_EQ(m->repeaters.size(), 5u);
        fifth.insert(Names(*m)[4]);
    }
    // BlockB was used up by the second block: only a refilled list can give it again.
    EXPECT_EQ(fifth, (std::set<std::string>{"BlockA", "BlockB", "BlockC"}));
}

TEST_F(StreetTest, ShortStreetsAndSingleTemplates) {
    for (int count : {1, 0, -3}) {
        SCOPED_TRACE(count);
        RepeaterManager* m = Manager({"BlockA", "BlockB"}, count);
        Step();
        ASSERT_EQ(m->repeaters.size(), 1u);
        EXPECT_EQ(m->repeaters[0]->prevObj.Get(), m->repeaters[0].Get());
    }
    // One template and three blocks: the only block there is, three times, end to end.
    RepeaterManager* m = Manager({"BlockC"}, 3);
    Step();
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"BlockC", "BlockC", "BlockC"}));
    EXPECT_FLOAT_EQ(m->repeaters[2]->transform().position().x, 65.0f);
}

TEST_F(StreetTest, EmptyListsBuildNothingAndWrongTemplatesAreNamed) {
    RepeaterManager* empty = Manager({}, 4);
    RepeaterManager* wrong = Manager({"NotABlock", "BlockA", "BlockB"}, 2);
    Step();
    EXPECT_TRUE(empty->repeaters.empty());
    EXPECT_EQ(Names(*wrong), (std::vector<std::string>{Names(*wrong)[0], "BlockB"}));
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                            "RepeaterManager \"Street\": template \"NotABlock\" has no ObjectRepeater; skipped"));
}

TEST_F(StreetTest, RestartPutsMovedBlocksBackAndTheAssembledBlocksGetTheirTriggers) {
    RepeaterManager* m = Manager({"BlockA", "BlockB", "BlockC"}, 3);
    Step(2);
    ASSERT_EQ(RepeaterManager::instance, m);
    for (const auto& r : m->repeaters) {
        ASSERT_TRUE(r->trigger);
        EXPECT_EQ(r->trigger->size(), br::Vector3(r->distanceToRepeat));
        r->transform().SetPosition(br::Vector3(-100.0f));
    }
    m->Restart();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(m->repeaters[i]->transform().position(), m->startPoses[i]);
    m->SetCurrentRepeaterIndexToMax();
    EXPECT_EQ(m->currentRepeaterIndex, 2);
}

}  // namespace
