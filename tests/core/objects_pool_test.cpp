// The object pool: advance creation, hand-out and return, real creation on and off,
// the random fallback over the fixed scratch table, and its log text.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/objects_pool.h"
#include "core_fixture.h"

namespace core_test {
namespace {

// Each test builds its pool with MakePool and then drives it either through Step, which lets the
// first enable run Init, or through Request, which runs Init itself if that has not happened. The
// three templates come from the fixture content: bullet and shell carry a poolable component,
// plain does not.
class ObjectsPoolTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        bullet = engine->resources().LoadTemplate("PoolBullet");
        shell = engine->resources().LoadTemplate("PoolShell");
        plain = engine->resources().LoadTemplate("PlainThing");
        ASSERT_NE(bullet, nullptr);
        ASSERT_NE(shell, nullptr);
        ASSERT_NE(plain, nullptr);
    }
    // A pool made in code, configured before its first enable.
    ObjectsPool* MakePool(int count, std::vector<br::GameObject*> templates, bool disabled = false) {
        // Adding the component does not run Init yet, so the fields set below still count. Setting
        // them after a Step or a request would be too late for the copies made in advance.
        pool = engine->CreateObject("Pool")->AddComponent<ObjectsPool>();
        PoolTypeObjects type;
        type.poolType = PoolType::Bullet;
        // The count applies to each template, not to the type: 2 with two templates gives 4
        // entries.
        type.countPregenerateByTemplate = count;
        for (br::GameObject* t : templates) type.templatesForPool.emplace_back(t);
        pool->poolTypes.push_back(type);
        pool->disabledRealInstantiate = disabled;
        return pool;
    }
    br::GameObject* Request(br::GameObject* t, br::Vector3 at = br::Vector3(0.0f)) {
        // The type is Bullet for whatever template is passed. Asking for shell in a pool built
        // from bullet is how the tests reach the case where the type matches and the template does
        // not.
        return pool->InstantiateFromPool(t, at, br::IdentityRotation(), PoolType::Bullet);
    }
    static PoolProbe* Probe(br::GameObject* go) { return go ? go->GetComponent<PoolProbe>() : nullptr; }
    // Counts entries not in use, whichever template they come from.
    std::size_t FreeCount() const {
        std::size_t n = 0;
        for (const WaitPoolObject& e : pool->PoolObjects()) n += e.isUsed ? 0 : 1;
        return n;
    }

    br::GameObject* bullet = nullptr;
    br::GameObject* shell = nullptr;
    br::GameObject* plain = nullptr;
    ObjectsPool* pool = nullptr;
};

TEST_F(ObjectsPoolTest, TheFirstEnableMakesTheCopiesInAdvanceFreeAndHiddenUnderThePool) {
    MakePool(2, {bullet, shell});
    EXPECT_FALSE(pool->IsInit());
    Step();
    ASSERT_TRUE(pool->IsInit());
    const auto& entries = pool->PoolObjects();
    ASSERT_EQ(entries.size(), 4u);
    // Copies are made template by template, so with a count of 2 entries 0 and 1 come from bullet,
    // 2 and 3 from shell.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const WaitPoolObject& e = entries[i];
        EXPECT_FALSE(e.isUsed);
        EXPECT_EQ(e.sourceTemplate.Get(), i < 2 ? bullet : shell);
        EXPECT_EQ(e.poolType, PoolType::Bullet);
        br::GameObject* copy = e.lifeObject.Get();
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->activeSelf());
        EXPECT_EQ(copy->transform().parent(), &pool->transform());
        EXPECT_TRUE(Probe(copy)->IsPooledObject());
        // Init takes every copy through one Activate and one Deactivate before hiding it. Tests
        // that read these counters later have to start from 1, not 0.
        EXPECT_EQ(Probe(copy)->activations, 1);
        EXPECT_EQ(Probe(copy)->deactivations, 1);
        EXPECT_EQ(Probe(copy)->lastTemplate, e.sourceTemplate.Get());
    }
}

TEST_F(ObjectsPoolTest, AFirstRequestBeforeTheEnableRunsInitFirstAndIsServedFromItsCopies) {
    MakePool(2, {bullet});
    // No frame has run, so the pool has not been enabled. The request has to build the copies
    // itself before it can serve one.
    br::GameObject* got = Request(bullet, br::Vector3(4, 0, 1));
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(pool->IsInit());
    ASSERT_EQ(pool->PoolObjects().size(), 2u);
    EXPECT_EQ(got, pool->PoolObjects()[0].lifeObject.Get());
    EXPECT_TRUE(pool->PoolObjects()[0].isUsed);
    EXPECT_TRUE(got->activeSelf());
    PoolProbe* probe = Probe(got);
    EXPECT_EQ(probe->activations, 2);  // once in Init, once now
    EXPECT_TRUE(probe->activeWhenActivated);
    EXPECT_FLOAT_EQ(probe->positionWhenActivated.x, 4.0f);  // placed before Activate
    EXPECT_EQ(probe->lastTemplate, bullet);
    Step();  // the first enable does not run Init again
    EXPECT_EQ(pool->PoolObjects().size(), 2u);
}

TEST_F(ObjectsPoolTest, AThirdSimultaneousRequestMakesAThirdCopyThatStaysInThePool) {
    MakePool(2, {bullet});
    br::GameObject* a = Request(bullet);
    br::GameObject* b = Request(bullet);
    // Both prepared copies are in use, and real creation is on, so this request makes a new copy
    // and appends it as entry 2.
    br::GameObject* c = Request(bullet);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    ASSERT_EQ(pool->PoolObjects().size(), 3u);
    EXPECT_EQ(c, pool->PoolObjects()[2].lifeObject.Get());
    pool->DestroyFromPool(c);
    EXPECT_FALSE(c->activeSelf());
    // One, not two: a copy made on demand goes straight into use and skips the Activate and
    // Deactivate round of Init.
    EXPECT_EQ(Probe(c)->deactivations, 1);
    EXPECT_TRUE(Probe(c)->activeWhenDeactivated);  // Deactivate comes before the hiding
    Step();
    // The extra copy is not destroyed when it comes back; the pool keeps the size it has grown to.
    EXPECT_EQ(pool->PoolObjects().size(), 3u);
    EXPECT_EQ(FreeCount(), 1u);
    // The other two are still in use, so the returned copy is the sole free one and must be the
    // answer.
    EXPECT_EQ(Request(bullet), c);  // reused, not remade
}

TEST_F(ObjectsPoolTest, WithRealCreationOffAndEveryCopyInUseARequestGivesNothing) {
    MakePool(2, {bullet}, true);
    EXPECT_NE(Request(bullet), nullptr);
    EXPECT_NE(Request(bullet), nullptr);
    // Callers have to expect null here: with creation switched off, an exhausted pool neither
    // grows nor takes a copy away from its user.
    EXPECT_EQ(Request(bullet), nullptr);
    EXPECT_EQ(pool->PoolObjects().size(), 2u);
    EXPECT_TRUE(pool->disabledRealInstantiate);  // Init restored the switch
}

TEST_F(ObjectsPoolTest, WithRealCreationOffAnotherTemplateOfTheSameTypeIsHandedOut) {
    MakePool(1, {bullet}, true);
    // No copy of shell exists and none may be made, so the pool falls back on a free copy of the
    // same type, here the bullet.
    br::GameObject* got = Request(shell);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(pool->PoolObjects()[0].sourceTemplate.Get(), bullet);
    EXPECT_EQ(got, pool->PoolObjects()[0].lifeObject.Get());
    EXPECT_EQ(Probe(got)->lastTemplate, bullet);  // Activate gets the entry's own template
}

TEST_F(ObjectsPoolTest, WithRealCreationOnAnotherTemplateGetsItsOwnNewCopy) {
    MakePool(1, {bullet});
    br::GameObject* got = Request(shell);
    // The free bullet is left alone: with creation on, a matching template comes before reuse of
    // another one of the type.
    ASSERT_EQ(pool->PoolObjects().size(), 2u);
    EXPECT_EQ(pool->PoolObjects()[1].sourceTemplate.Get(), shell);
    EXPECT_EQ(got->name(), "PoolShell(Clone)");
}

TEST_F(ObjectsPoolTest, TheRandomFallbackPicksAmongAllFreeCopiesOfTheType) {
    MakePool(3, {bullet}, true);
    std::set<br::GameObject*> seen;
    // Each copy goes back before the next request, so three are free every time. If the picks are
    // even, the chance that 60 of them miss one copy is about 3 * (2/3)^60, below one in a
    // billion.
    for (int i = 0; i < 60; ++i) {
        br::GameObject* got = Request(shell);
        ASSERT_NE(got, nullptr);
        seen.insert(got);
        pool->DestroyFromPool(got);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(pool->FindFreePoolObjectIndex(PoolType::Bullet) >= 0, true);
}

TEST_F(ObjectsPoolTest, MoreFreeCopiesThanTheScratchTableHoldsStillServe) {
    // The scratch table holds fewer than 120 indices, so the search has to stop filling it at its
    // end instead of writing beyond it.
    MakePool(120, {bullet}, true);
    pool->Init();
    EXPECT_EQ(FreeCount(), 120u);
    const int index = pool->FindFreePoolObjectIndex(PoolType::Bullet);
    EXPECT_GE(index, 0);
    // All 120 entries are free and of one type, so the table fills with the lowest indices, and
    // the pick stays below its size. Free copies further back are not candidates in that search.
    EXPECT_LT(index, static_cast<int>(ObjectsPool::kScratchSize));
    EXPECT_NE(Request(shell), nullptr);
}

TEST_F(ObjectsPoolTest, ReturningAnObjectThePoolNeverMadeDestroysIt) {
    MakePool(1, {bullet});
    br::GameObject* stranger = engine->CreateObject("Stranger");
    // The pool finds no entry for this object and destroys it instead of adopting it. The removal
    // shows after the next frame.
    pool->DestroyFromPool(stranger);
    Step();
    EXPECT_EQ(engine->Find("Stranger"), nullptr);
}

TEST_F(ObjectsPoolTest, ReturningAFreeCopyAgainDoesNothing) {
    MakePool(1, {bullet});
    Step();
    br::GameObject* copy = pool->PoolObjects()[0].lifeObject.Get();
    // The copy is already free. Its count must stay at the 1 from Init, and it must not be treated
    // as unknown and destroyed.
    pool->DestroyFromPool(copy);
    Step();
    EXPECT_EQ(Probe(copy)->deactivations, 1);
    EXPECT_NE(pool->PoolObjects()[0].lifeObject.Get(), nullptr);
}

TEST_F(ObjectsPoolTest, ATemplateWithoutAPoolableComponentGivesAnUntrackedPlainCopy) {
    MakePool(1, {bullet});
    br::GameObject* got = pool->InstantiateFromPool(plain, br::Vector3(7, 0, 0), br::IdentityRotation(), PoolType::Bullet);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->name(), "PlainThing(Clone)");
    EXPECT_FLOAT_EQ(got->transform().position().x, 7.0f);
    // The plain copy stands at the top level instead of under the pool, and the entry count below
    // stays at 1, the bullet made in advance.
    EXPECT_EQ(got->transform().parent(), nullptr);
    EXPECT_EQ(pool->PoolObjects().size(), 1u);
    // As no entry knows this copy, returning it destroys it. Such objects are made anew for each
    // request.
    pool->DestroyFromPool(got);
    Step();
    EXPECT_EQ(engine->Find("PlainThing(Clone)"), nullptr);
}

TEST_F(ObjectsPoolTest, AddingATemplateToAnUnknownTypeLogsAndChangesNothing) {
    // This pool is given no types at all, so the lookup for Bullet has to fail.
    pool = engine->CreateObject("Pool")->AddComponent<ObjectsPool>();
    pool->AddObjectToPoolByType(bullet, PoolType::Bullet);
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "cant find pool with type = Bullet"));
    EXPECT_TRUE(pool->PoolObjects().empty());
}

TEST_F(ObjectsPoolTest, AddingATemplateAtRunTimeMakesItsCopiesFree) {
    MakePool(2, {bullet}, true);
    Step();
    // Init has already run, so the call makes the copies itself: 2 for shell beside the 2 for
    // bullet. It does so although real creation is off, and the switch must still be off
    // afterwards.
    pool->AddObjectToPoolByType(shell, PoolType::Bullet);
    ASSERT_EQ(pool->PoolObjects().size(), 4u);
    EXPECT_EQ(pool->poolTypes[0].templatesForPool.size(), 2u);
    EXPECT_EQ(FreeCount(), 4u);
    EXPECT_TRUE(pool->disabledRealInstantiate);
    EXPECT_EQ(pool->PoolObjects()[3].sourceTemplate.Get(), shell);
}

TEST_F(ObjectsPoolTest, APoolFromASceneFileIsReadyAfterItsFirstFrame) {
    LoadAndStep(2);  // the fixture level: two PoolBullet copies made in advance
    ObjectsPool* scenePool = engine->FindObjectOfType<ObjectsPool>();
    ASSERT_NE(scenePool, nullptr);
    EXPECT_TRUE(scenePool->IsInit());
    EXPECT_EQ(scenePool->PoolObjects().size(), 2u);
    EXPECT_EQ(PoolTypeName(PoolType::Bullet), "Bullet");
    // A value without a name is given as its number, so a log line stays readable for an
    // unexpected type.
    EXPECT_EQ(PoolTypeName(static_cast<PoolType>(4)), "4");
}

}  // namespace
}  // namespace core_test
