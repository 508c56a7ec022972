// Transform hierarchy: world and local placement, re-parenting that keeps either, sibling order,
// lookups by name and path, component searches through the hierarchy and the loaded scenes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "support/engine_fixture.h"
#include "support/test_components.h"

namespace test {
namespace {

void ExpectNear(const br::Vector3& a, const br::Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

using TransformTest = EngineTest;

TEST_F(TransformTest, WorldPlacementComposesThroughParents) {
    br::GameObject* p = engine->CreateObject("P");
    p->transform().SetLocalPosition({10, 0, 0});
    p->transform().SetLocalRotation(br::EulerDegrees(0, 90, 0));
    p->transform().SetLocalScale({2, 2, 2});
    br::GameObject* c = engine->CreateObject("C", &p->transform());
    c->transform().SetLocalPosition({0, 0, 1});
    // 90 degrees about +Y turns local +Z into world +X; scale 2 doubles the offset.
    ExpectNear(c->transform().position(), {12, 0, 0});
    ExpectNear(c->transform().forward(), {1, 0, 0});
    ExpectNear(c->transform().lossyScale(), {2, 2, 2});

    c->transform().SetPosition({10, 4, 0});
    ExpectNear(c->transform().localPosition(), {0, 2, 0});
    ExpectNear(c->transform().InverseTransformPoint({10, 4, 0}), {0, 0, 0});
}

TEST_F(TransformTest, WorldValuesFollowEveryChangeAboveAndStampsMarkOnlyRealChanges) {
    br::GameObject* a = engine->CreateObject("A");
    br::GameObject* b = engine->CreateObject("B", &a->transform());
    br::GameObject* c = engine->CreateObject("C", &b->transform());
    br::GameObject* other = engine->CreateObject("Other");
    other->transform().SetLocalPosition({0, 0, 100});
    b->transform().SetLocalPosition({1, 0, 0});
    c->transform().SetLocalPosition({0, 1, 0});
    br::Transform& t = c->transform();
    ExpectNear(t.position(), {1, 1, 0});  // worked out once, and kept
    const auto expectTurn = [&](const br::Quaternion& q) {
        EXPECT_NEAR(std::abs(glm::dot(t.rotation(), q)), 1.0f, 1e-5f);
    };
    expectTurn(br::Quaternion(1, 0, 0, 0));

    // Each change above the child shows at once, whichever link it is on.
    a->transform().SetLocalPosition({10, 0, 0});
    ExpectNear(t.position(), {11, 1, 0});
    a->transform().SetLocalRotation(br::EulerDegrees(0, 0, 90));
    ExpectNear(t.position(), {9, 1, 0});
    expectTurn(br::EulerDegrees(0, 0, 90));
    c->transform().SetLocalRotation(br::EulerDegrees(0, 30, 0));
    expectTurn(br::EulerDegrees(0, 0, 90) * br::EulerDegrees(0, 30, 0));
    b->transform().SetLocalRotation(br::EulerDegrees(40, 0, 0));
    expectTurn(br::EulerDegrees(0, 0, 90) * br::EulerDegrees(40, 0, 0) * br::EulerDegrees(0, 30, 0));
    b->transform().SetLocalRotation(br::Quaternion(1, 0, 0, 0));
    c->transform().SetLocalRotation(br::Quaternion(1, 0, 0, 0));
    b->transform().SetLocalScale({3, 3, 3});
    ExpectNear(t.position(), {7, 1, 0});
    ASSERT_TRUE(b->transform().SetParent(&other->transform(), false));
    ExpectNear(t.position(), {1, 3, 100});
    expectTurn(br::Quaternion(1, 0, 0, 0));  // the turn above it went with the old parent
    ExpectNear(t.TransformPoint({0, 0, 1}), {1, 3, 103});

    // Writing what a transform already holds is no change; a real one marks every child.
    const std::uint64_t stamp = t.lastChange();
    other->transform().SetLocalPosition({0, 0, 100});
    t.SetLocalPosition(t.localPosition());
    b->transform().SetLocalScale({3, 3, 3});
    b->transform().SetParent(&other->transform());
    EXPECT_EQ(t.lastChange(), stamp);
    other->transform().SetLocalPosition({0, 0, 101});
    EXPECT_GT(t.lastChange(), stamp);
    EXPECT_LT(a->transform().lastChange(), t.lastChange()) << "a change below leaves the parents alone";
}

TEST_F(TransformTest, ReparentingKeepsTheWorldOrTheLocalPlacement) {
    br::GameObject* a = engine->CreateObject("A");
    a->transform().SetLocalPosition({5, 0, 0});
    br::GameObject* b = engine->CreateObject("B");
    b->transform().SetLocalPosition({1, 1, 1});

    ASSERT_TRUE(b->transform().SetParent(&a->transform(), true));
    ExpectNear(b->transform().position(), {1, 1, 1});
    ExpectNear(b->transform().localPosition(), {-4, 1, 1});

    ASSERT_TRUE(b->transform().SetParent(nullptr, false));
    ExpectNear(b->transform().position(), {-4, 1, 1});
    ASSERT_TRUE(b->transform().SetParent(&a->transform(), false));
    ExpectNear(b->transform().position(), {1, 1, 1});

    // No object may become its own ancestor.
    EXPECT_FALSE(a->transform().SetParent(&b->transform()));
    EXPECT_EQ(a->transform().parent(), nullptr);
}

TEST_F(TransformTest, SiblingOrderAndPathLookups) {
    br::GameObject* root = engine->CreateObject("Root");
    br::GameObject* x = engine->CreateObject("X", &root->transform());
    br::GameObject* y = engine->CreateObject("Y", &root->transform());
    br::GameObject* z = engine->CreateObject("Z", &root->transform());
    engine->CreateObject("Deep", &y->transform());
    z->transform().SetSiblingIndex(0);
    EXPECT_EQ(root->transform().GetChild(0), &z->transform());
    EXPECT_EQ(x->transform().GetSiblingIndex(), 1);
    x->transform().SetAsLastSibling();
    EXPECT_EQ(root->transform().GetChild(2), &x->transform());

    EXPECT_EQ(root->transform().Find("Y/Deep")->gameObject().name(), "Deep");
    EXPECT_EQ(root->transform().Find("Y/Nope"), nullptr);
    EXPECT_EQ(engine->Find("Root/Y/Deep")->name(), "Deep");
    EXPECT_EQ(engine->Find("Deep")->name(), "Deep");
    y->SetActive(false);
    EXPECT_EQ(engine->Find("Deep"), nullptr) << "plain lookups see active objects only";
    EXPECT_NE(engine->FindIncludingInactive("Deep"), nullptr);
}

TEST_F(TransformTest, ComponentSearchesRespectActivity) {
    RegisterTestTypes();
    br::GameObject* root = engine->CreateObject("Root");
    br::GameObject* child = engine->CreateObject("Child", &root->transform());
    Linker* l = child->AddComponent<Linker>();
    EXPECT_EQ(root->GetComponentInChildren<Linker>(), l);
    EXPECT_EQ(child->GetComponentInParent<Linker>(), l);
    EXPECT_EQ(engine->FindObjectOfType<Linker>(), l);

    child->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Linker>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<Linker>(true), l);
    EXPECT_EQ(engine->FindObjectOfType<Linker>(), nullptr);
    EXPECT_EQ(engine->FindObjectOfType<Linker>(true), l);
    EXPECT_EQ(engine->FindObjectsOfType<br::Component>(true).size(), 1u);

    child->SetActive(true);
    l->SetEnabled(false);
    EXPECT_EQ(engine->FindObjectOfType<Linker>(), nullptr) << "a disabled component counts as inactive";
}

struct Marker : br::Component {};
struct RedMarker : Marker {};
struct BlueMarker : Marker {};

std::vector<std::string> Names(const std::vector<Marker*>& found) {
    std::vector<std::string> out;
    for (const Marker* m : found) out.push_back(m->name());
    return out;
}

TEST_F(TransformTest, TypeLookupsFollowTheHierarchyNotCreationOrder) {
    // Made in one order, arranged in another: lookups report depth-first sibling order, derived
    // types of several kinds together.
    br::GameObject* b = engine->CreateObject("B");
    b->AddComponent<BlueMarker>();
    br::GameObject* a = engine->CreateObject("A");
    a->AddComponent<RedMarker>();
    br::GameObject* a2 = engine->CreateObject("A2", &a->transform());
    a2->AddComponent<BlueMarker>();
    br::GameObject* a1 = engine->CreateObject("A1", &a->transform());
    a1->AddComponent<Marker>();
    a1->AddComponent<RedMarker>();
    a->transform().SetSiblingIndex(0);
    a1->transform().SetSiblingIndex(0);
    using Names_ = std::vector<std::string>;
    EXPECT_EQ(Names(engine->FindObjectsOfType<Marker>()), (Names_{"A", "A1", "A1", "A2", "B"}));
    EXPECT_EQ(engine->FindObjectOfType<Marker>()->name(), "A");
    EXPECT_EQ(engine->FindObjectOfType<BlueMarker>()->name(), "A2");

    // Moving a subtree moves its place; inactive and destroyed ones drop out.
    a2->transform().SetParent(nullptr);
    b->transform().SetParent(&a1->transform());
    EXPECT_EQ(Names(engine->FindObjectsOfType<Marker>()), (Names_{"A", "A1", "A1", "B", "A2"}));
    EXPECT_EQ(engine->FindObjectOfType<BlueMarker>()->name(), "B");
    a1->SetActive(false);
    EXPECT_EQ(Names(engine->FindObjectsOfType<Marker>()), (Names_{"A", "A2"}));
    EXPECT_EQ(Names(engine->FindObjectsOfType<Marker>(true)), (Names_{"A", "A1", "A1", "B", "A2"}));
    engine->Destroy(a1);
    engine->Frame(0.02f);
    EXPECT_EQ(Names(engine->FindObjectsOfType<Marker>(true)), (Names_{"A", "A2"}));
    EXPECT_EQ(engine->FindObjectOfType<BlueMarker>(true)->name(), "A2");

    // A list the caller keeps is refilled, not appended to.
    std::vector<Marker*> kept;
    engine->FindObjectsOfType(kept);
    engine->FindObjectsOfType(kept);
    EXPECT_EQ(Names(kept), (Names_{"A", "A2"}));
}

TEST_F(TransformTest, EulerDegreesRoundTrip) {
    const br::Vector3 cases[] = {{0, 0, 0}, {30, 45, 60}, {10, 200, 350}, {80, 10, 0}};
    for (const auto& e : cases) {
        const br::Quaternion q = br::EulerDegrees(e);
        const br::Quaternion back = br::EulerDegrees(br::ToEulerDegrees(q));
        EXPECT_NEAR(std::abs(glm::dot(q, back)), 1.0f, 1e-4f) << e.x << "," << e.y << "," << e.z;
    }
}

// Turning about X alone takes a shorter way than the general Euler turn; the result must be the
// same to the bit, signed zeros included, for every angle (wheels spin by it every frame, and the
// simulation's replays compare rotations exactly). A start rotation with every sign is used, and
// the angles span every exponent and sign, with the edge values (zeros, tiny, huge, inf, NaN).
TEST_F(TransformTest, RotateAboutXAloneMatchesTheGeneralTurnBitForBit) {
    br::GameObject* o = engine->CreateObject("Spinner");
    br::Transform& t = o->transform();
    const br::Quaternion starts[] = {br::Quaternion(1, 0, 0, 0), br::EulerDegrees(-31.5f, 77.0f, -140.25f),
                                     br::Quaternion(-0.5f, 0.5f, -0.5f, 0.5f)};
    std::vector<float> angles = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-45f, 90.0f, -90.0f, 180.0f, 360.0f, 720.0f,
                                 3.4e38f, -3.4e38f, std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    std::uint32_t seed = 12345u;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Spread over many magnitudes: a random exponent between 2^-20 and 2^15, either sign.
        const float mant = static_cast<float>(seed >> 8) / 16777216.0f;
        const int e = static_cast<int>((seed >> 3) % 36) - 20;
        angles.push_back(std::ldexp(1.0f + mant, e) * ((seed & 1u) ? -1.0f : 1.0f));
    }
    for (int i = -3600; i <= 3600; ++i) angles.push_back(static_cast<float>(i) * 0.1f);
    auto bits = [](const br::Quaternion& q) {
        std::array<std::uint32_t, 4> b;
        std::memcpy(b.data(), &q, sizeof b);
        return b;
    };
    int mismatches = 0;
    for (const br::Quaternion& start : starts) {
        for (float a : angles) {
            t.SetLocalRotation(start);
            const br::Quaternion expected = br::UnitRotation(t.localRotation() * br::EulerDegrees(a, 0.0f, 0.0f));
            t.Rotate(br::Vector3(a, 0.0f, 0.0f));
            if (bits(t.localRotation()) != bits(expected) && ++mismatches <= 5) ADD_FAILURE() << "angle " << a;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // A negative zero on another axis is a turn of its own (it changes zeros' signs): the general way.
    t.SetLocalRotation(starts[1]);
    const br::Quaternion expected = br::UnitRotation(t.localRotation() * br::EulerDegrees(25.0f, -0.0f, 0.0f));
    t.Rotate(br::Vector3(25.0f, -0.0f, 0.0f));
    EXPECT_EQ(bits(t.localRotation()), bits(expected));
}

}  // namespace
}  // namespace test
