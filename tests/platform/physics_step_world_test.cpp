// The physics world's own step passes (StepWorld, and its near callback) against Bullet's: the
// same bodies stepped in both, through rest, sleep, wake-ups, placements, zeros of either sign and
// kinematic bodies that stand and move, must hold the same bits after every step; and the passes
// must have been passed over where they can be, or the comparison would show nothing.
#define BRAINRUN_BUILDING_PHYSICS
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/physics_internal.h"

namespace test {
namespace {

using br::phys::BodyRec;

// One world of each kind with the same scene: a ground box, dynamic boxes and a capsule dropped on
// it (one turned, one damped, one thrown down and swept), a kinematic box with a motion state.
struct Scene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::vector<std::unique_ptr<BodyRec>> records;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    btBoxShape groundShape{btVector3(20, 1, 20)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    btCapsuleShape capsuleShape{0.4f, 1.2f};
    std::unique_ptr<btRigidBody> ground;
    std::vector<btRigidBody*> bodies;  // dynamic ones first, then the kinematic one

    explicit Scene(bool own) {
        if (own) {
            dispatcher.setNearCallback(&br::phys::NearCallback);
            world = std::make_unique<br::phys::StepWorld>(&dispatcher, &broadphase, &solver, &config, records);
        } else {
            world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
        }
        world->setGravity(btVector3(0, -9.81f, 0));
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, &groundShape);
        ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
        world->addRigidBody(ground.get());
        const btQuaternion turned(btVector3(0, 1, 0), 0.7f);
        Add(&boxShape, btTransform(btQuaternion::getIdentity(), btVector3(-3, 0.6f, 0)), false);
        Add(&boxShape, btTransform(turned, btVector3(0, 0.6f, 0)), false);
        Add(&capsuleShape, btTransform(btQuaternion::getIdentity(), btVector3(3, 1.05f, 0)), false);
        Add(&boxShape, btTransform(btQuaternion::getIdentity(), btVector3(-6, 0.5f, 4)), false, 0.6f);
        // Thrown down at the ground with a motion threshold, as ragdoll parts have: swept ahead.
        Add(&boxShape, btTransform(btQuaternion::getIdentity(), btVector3(0, 8, -5)), false);
        bodies.back()->setCcdMotionThreshold(0.1f);
        bodies.back()->setCcdSweptSphereRadius(0.3f);
        bodies.back()->setLinearVelocity(btVector3(0, -60, 0));
        Add(&boxShape, btTransform(turned, btVector3(6, 3, 4)), true);
    }
    ~Scene() {
        for (btRigidBody* b : bodies) world->removeRigidBody(b);
        world->removeRigidBody(ground.get());
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void Add(btCollisionShape* shape, const btTransform& pose, bool kinematic, float damping = 0.0f) {
        auto rec = std::make_unique<BodyRec>();
        rec->motion = std::make_unique<br::phys::PoseState>();
        rec->motion->pose = pose;
        btVector3 inertia(0, 0, 0);
        if (!kinematic) shape->calculateLocalInertia(1.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(kinematic ? 0.0f : 1.0f, kinematic ? rec->motion.get() : nullptr,
                                                      shape, inertia);
        info.m_startWorldTransform = pose;
        info.m_linearDamping = damping;
        info.m_angularDamping = damping;
        rec->body = std::make_unique<btRigidBody>(info);
        btRigidBody& b = *rec->body;
        b.setUserIndex(br::phys::kObjectBody);
        b.setUserIndex2(static_cast<int>(records.size()));
        if (kinematic) {
            b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            b.forceActivationState(DISABLE_DEACTIVATION);
        }
        world->addRigidBody(&b);
        bodies.push_back(&b);
        records.push_back(std::move(rec));
    }
    btRigidBody& kinematic() { return *bodies.back(); }
    BodyRec& record(std::size_t i) { return *records[i]; }
};

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every field either pass reads or writes, and what the rest of the step made of them.
void ExpectSame(const btRigidBody& a, const btRigidBody& b, const std::string& where) {
    EXPECT_TRUE(SameBits(a.getWorldTransform(), b.getWorldTransform())) << where;
    EXPECT_TRUE(SameBits(a.getInterpolationWorldTransform(), b.getInterpolationWorldTransform())) << where;
    EXPECT_TRUE(SameBits(a.getLinearVelocity(), b.getLinearVelocity())) << where;
    EXPECT_TRUE(SameBits(a.getAngularVelocity(), b.getAngularVelocity())) << where;
    EXPECT_TRUE(SameBits(a.getInterpolationLinearVelocity(), b.getInterpolationLinearVelocity())) << where;
    EXPECT_TRUE(SameBits(a.getInterpolationAngularVelocity(), b.getInterpolationAngularVelocity())) << where;
    EXPECT_EQ(a.getActivationState(), b.getActivationState()) << where;
}

TEST(PhysicsStepWorldTest, StepsToTheSameBitsAsBulletWhilePassingOverBodiesAtRest) {
    Scene bullet(false), own(true);
    const float dt = 1.0f / 60.0f;
    auto& stepWorld = static_cast<br::phys::StepWorld&>(*own.world);
    std::uint64_t skippedWhileMoving = 0;
    for (int step = 0; step < 600; ++step) {
        const br::phys::StepWorld::Skips before = stepWorld.skips();
        for (Scene* s : {&bullet, &own}) {
            btRigidBody& first = *s->bodies[0];
            btRigidBody& second = *s->bodies[1];
            btRigidBody& capsule = *s->bodies[2];
            btRigidBody& kin = s->kinematic();
            btTransform pose = s->record(5).motion->pose;
            switch (step) {
            case 200:  // a sleeping body woken by a push
                first.activate(true);
                first.applyCentralImpulse(btVector3(0.5f, 2, 0));
                break;
            case 260:  // a sleeping body placed elsewhere, as a sync places it
                second.setWorldTransform(btTransform(btQuaternion(btVector3(0, 1, 0), 0.2f), btVector3(1, 0.6f, 2)));
                second.setInterpolationWorldTransform(second.getWorldTransform());
                break;
            case 300:  // negative zeros in a resting body's velocities, its origin with a negative zero
                capsule.setLinearVelocity(btVector3(-0.0f, 0.0f, -0.0f));
                capsule.setAngularVelocity(btVector3(0.0f, -0.0f, 0.0f));
                capsule.setWorldTransform(btTransform(capsule.getWorldTransform().getBasis(),
                                                      btVector3(3, capsule.getWorldTransform().getOrigin().y(), -0.0f)));
                break;
            case 320:  // the interpolation transform written behind the pass's back
                capsule.setInterpolationWorldTransform(btTransform(btQuaternion(btVector3(1, 0, 0), 0.3f), btVector3(9, 9, 9)));
                break;
            case 100:  // the standing kinematic body moves, then stands again elsewhere
            case 101:
            case 102:
                pose.setOrigin(pose.getOrigin() + btVector3(0.1f, 0, 0));
                pose.setRotation(pose.getRotation() * btQuaternion(btVector3(0, 1, 0), 0.05f));
                s->record(5).motion->pose = pose;
                break;
            case 400:  // a placement: the interpolation transform set to the new pose
                pose.setOrigin(btVector3(-8, 3, -4));
                s->record(5).motion->pose = pose;
                kin.setInterpolationWorldTransform(pose);
                break;
            default:
                break;
            }
            s->world->stepSimulation(dt, 0, dt);
        }
        for (std::size_t i = 0; i < bullet.bodies.size(); ++i)
            ExpectSame(*bullet.bodies[i], *own.bodies[i], "step " + std::to_string(step) + ", body " + std::to_string(i));
        if (HasFailure()) return;
        // The kinematic body moving is never passed over; the dynamic ones all asleep (and the
        // kinematic one standing) are, every one of them in every step.
        const br::phys::StepWorld::Skips& after = stepWorld.skips();
        if (step >= 100 && step <= 102) skippedWhileMoving += after.kinematicSaves - before.kinematicSaves;
        if (step >= 560) {
            for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(own.bodies[i]->getActivationState(), ISLAND_SLEEPING) << i;
            EXPECT_EQ(after.predictions - before.predictions, 5u) << "step " << step;
            EXPECT_EQ(after.kinematicSaves - before.kinematicSaves, 1u) << "step " << step;
        }
    }
    EXPECT_EQ(skippedWhileMoving, 0u);
}

}  // namespace
}  // namespace test
