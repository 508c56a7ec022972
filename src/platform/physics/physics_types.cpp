// physics_types.cpp -- registers the physics facility's component types with the scene files.
#include "platform/physics/physics.h"
#include "platform/physics/ragdoll.h"
#include "platform/objects/reflect_json.h"

namespace br {

void RegisterPhysicsTypes() {
    RegisterComponent<Rigidbody>("Rigidbody");
    RegisterComponent<BoxCollider>("BoxCollider");
    RegisterComponent<SphereCollider>("SphereCollider");
    RegisterComponent<CapsuleCollider>("CapsuleCollider");
    RegisterComponent<MeshCollider>("MeshCollider");
    RegisterComponent<RagdollRig>("RagdollRig");
    RegisterComponent<RagdollFall>("RagdollFall");
}

}  // namespace br
