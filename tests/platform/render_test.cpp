// The renderer: camera projection maths, glTF meshes, materials and textures, the renderer
// components (headless), and drawing into a real window with screenshots judged by simple
// measures (colours where the camera says things are, never pixel-exact).
//
// Windowed tests need a display (CI runs them under Xvfb); without one they are skipped with the
// reason. Set BRAINRUN_TEST_SCREENSHOTS to a folder to keep their pictures for a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

#include "platform/system/ads_sdk.h"
#include "platform/render/camera.h"
#include "platform/assets/image.h"
#include "platform/render/material.h"
#include "platform/assets/mesh.h"
#include "platform/animation/particles.h"
#include "platform/render/pose_lod.h"
#include "platform/render/render.h"
#include "platform/assets/texture.h"
#include "platform/ui/ui.h"
#include "platform/render/window.h"
#include "support/engine_fixture.h"
#include "support/run_program.h"
#include "support/windowed_fixture.h"

namespace test {
namespace {

using br::Vector2;
using br::Vector3;

// The folder comes from a macro that the build sets. The fixture loads its engine from here, and
// the launcher test passes the same folder to the real program, so a change to these assets
// reaches both.
std::filesystem::path RenderContent() { return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "render" / "content"; }

// Compares axis by axis, so the tolerance bounds each coordinate and not the distance between the
// points. The checks are non-fatal: one call can report several wrong axes and the test goes on.
void ExpectNear(const Vector3& got, const Vector3& want, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// gtest builds a new fixture object for each test, so the engine made in SetUp, and with it the
// mesh library, cameras and objects, does not carry over from one test to the next. The helpers
// create real engine objects, and tests then change them through the returned component pointers.
class RenderTest : public EngineTest {
protected:
    void SetUp() override { MakeEngine(RenderContent()); }

    // The angles are in degrees and the field of view is the vertical one. The object gets no tag,
    // so Camera::main() finds it only by the fallback to the first enabled camera unless the test
    // sets the tag itself.
    br::Camera* MakeCamera(const std::string& name, const Vector3& position, const Vector3& euler, float fov = 60.0f) {
        br::GameObject* go = engine->CreateObject(name);
        go->transform().SetPosition(position);
        go->transform().SetRotation(br::EulerDegrees(euler));
        auto* c = go->AddComponent<br::Camera>();
        c->fieldOfView = fov;
        return c;
    }

    // The component type is a parameter so that the same steps build plain and skinned renderers.
    // The position is set after the object has its parent. An empty mesh or material name skips
    // that setter, and a failed one is recorded without stopping, so the caller gets a valid
    // component either way.
    template <class R = br::MeshRenderer>
    R* MakeRenderer(const std::string& name, const std::string& mesh, const std::string& material,
                    const Vector3& position = Vector3(0.0f), br::Transform* parent = nullptr) {
        br::GameObject* go = engine->CreateObject(name, parent);
        go->transform().SetPosition(position);
        auto* r = go->AddComponent<R>();
        if (!mesh.empty()) {
            EXPECT_TRUE(r->SetMesh(mesh)) << mesh;
        }
        if (!material.empty()) {
            EXPECT_TRUE(r->SetMaterial(material)) << material;
        }
        return r;
    }

    // Fetches the engine's one mesh service, the same library renderers resolve their mesh names
    // in. That is why a test can compare a renderer's sharedMesh() with a lookup here by pointer.
    br::MeshLibrary& meshes() { return engine->GetService<br::MeshLibrary>(); }
};

// ---- camera maths, headless -------------------------------------------------------------------

TEST_F(RenderTest, WorldPointsLandOnKnownPixelsAndRaysLeadBack) {
    // 90 degrees vertically on the 540 x 960 headless screen: at 10 units ahead the view is 20
    // units tall and 11.25 wide.
    struct Case {
        const char* what;
        Vector3 cameraEuler;
        Vector3 world;
        Vector3 screen;  // x, y pixels from the bottom-left; z depth
    };
    // With a 90 degree lens the half height at depth 10 is 10 * tan(45) = 10, and the half width
    // is 10 * 540 / 960 = 5.625. For the corner case, -2.8125 is half way to the left edge, giving
    // x = 270 - 135 = 135, and -5 is half way down, giving y = 480 - 240 = 240.
    const Case cases[] = {
        {"straight ahead is the centre", {0, 0, 0}, {0, 0, 10}, {270, 480, 10}},
        {"local right is the right edge", {0, 0, 0}, {5.625f, 0, 10}, {540, 480, 10}},
        {"up is the top edge", {0, 0, 0}, {0, 10, 10}, {270, 960, 10}},
        {"a corner", {0, 0, 0}, {-2.8125f, -5, 10}, {135, 240, 10}},
        // Turned to look down the street (+X): the street's -Z side is on the screen's right,
        // which is what steering by a drag to the right expects.
        {"looking along +X, -Z is right", {0, 90, 0}, {10, 0, -5.625f}, {540, 480, 10}},
        {"pitched down 45 degrees", {45, 0, 0}, {0, -10, 10}, {270, 480, 14.1421f}},
        {"behind the camera has negative depth", {0, 0, 0}, {0, 0, -4}, {270, 480, -4}},
    };
    // One camera at the origin serves the whole table; the loop changes nothing but its rotation,
    // so a result left over from the previous case would show up as a wrong pixel.
    br::Camera* camera = MakeCamera("Camera", {0, 0, 0}, {0, 0, 0}, 90.0f);
    for (const Case& c : cases) {
        camera->transform().SetRotation(br::EulerDegrees(c.cameraEuler));
        ExpectNear(camera->WorldToScreenPoint(c.world), c.screen, 1e-2f, c.what);
        // A point behind the camera still has a pixel and a negative depth, but the ray through
        // that pixel runs forwards and can't reach it, so the way back is checked for positive
        // depths alone.
        if (c.screen.z <= 0.0f) continue;
        // The ray through that pixel passes through the point, and the point at its depth is it.
        const br::Ray ray = camera->ScreenPointToRay(Vector2(c.screen));
        // The direction is taken from the ray's own origin, which lies on the near plane and not
        // at the camera. Both agree because camera, near-plane point and target are on one line in
        // a perspective view.
        const Vector3 toPoint = c.world - ray.origin;
        ExpectNear(glm::normalize(toPoint), ray.direction, 1e-4f, c.what);
        EXPECT_NEAR(glm::dot(ray.origin - camera->transform().position(), camera->transform().forward()),
                    camera->nearClipPlane, 1e-4f)
            << c.what << ": the ray starts on the near plane";
        // ScreenToWorldPoint reads z as the depth along the camera's forward axis, the same number
        // WorldToScreenPoint puts there, so the two are inverses. In the pitched case that depth
        // is sqrt(200) = 14.1421.
        ExpectNear(camera->ScreenToWorldPoint(c.screen), c.world, 1e-3f, c.what);
    }
}

TEST_F(RenderTest, ProjectionFollowsTheScreenSizeAndTheCameraPlacement) {
    // The camera is off the origin, turned about two axes and has an uneven lens angle, so a
    // swapped matrix order or a wrong sign can't cancel out as it could for a camera looking
    // straight along an axis.
    br::Camera* camera = MakeCamera("Camera", {3, 2, -5}, {20, -30, 0}, 55.0f);
    for (const br::Screen screen : {br::Screen{540, 960}, br::Screen{1080, 1920}, br::Screen{960, 540}}) {
        // The screen is replaced while the camera lives. The projection has to take the width and
        // height at the time of the question, including the change from a tall to a wide shape.
        engine->screen() = screen;
        for (Vector2 pixel : {Vector2(10, 10), Vector2(screen.width * 0.5f, screen.height * 0.25f),
                              Vector2(screen.width - 1.0f, screen.height - 1.0f)}) {
            const br::Ray ray = camera->ScreenPointToRay(pixel);
            // The distance 37 is arbitrary: whatever point is taken along the ray must project
            // back to the pixel the ray came from.
            const Vector3 back = camera->WorldToScreenPoint(ray.GetPoint(37.0f));
            EXPECT_NEAR(back.x, pixel.x, 1e-2f) << screen.width << "x" << screen.height;
            EXPECT_NEAR(back.y, pixel.y, 1e-2f) << screen.width << "x" << screen.height;
        }
        // The drawing matrices agree with the conversion.
        const Vector3 p(4, 1, 9);
        // This repeats by hand what the graphics card does with the matrices: project, divide by
        // w, then map -1..1 to 0..1 and scale by the screen size. If it drifted from
        // WorldToScreenPoint, pictures and pointer picking would disagree.
        const br::Vector4 clip = camera->projectionMatrix() * camera->worldToCameraMatrix() * br::Vector4(p, 1.0f);
        const Vector3 s = camera->WorldToScreenPoint(p);
        EXPECT_NEAR((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(screen.width), s.x, 1e-2f);
        EXPECT_NEAR((clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(screen.height), s.y, 1e-2f);
    }
}

// The view test keeps its planes between calls: every change of place, turn, lens or screen
// shape between two questions shows in the answer.
TEST_F(RenderTest, TheViewTestFollowsEveryChangeOfTheCamera) {
    engine->screen() = br::Screen{540, 960};
    br::Camera* camera = MakeCamera("Camera", {0, 0, 0}, {0, 0, 0});
    br::Transform& t = camera->transform();
    // At depth 10 a 60 degree lens sees 5.77 up and down. On the 540 x 960 screen that is 3.25 to
    // either side, so x = 5 with radius 0.5 is outside. At 960 x 540 it becomes 10.26 and the same
    // sphere is inside.
    const Vector3 ahead(0, 0, 10), aside(5, 0, 10);  // aside: outside a tall 60-degree view, inside a wide one
    EXPECT_TRUE(camera->MaySee(ahead, 0.5f));
    EXPECT_FALSE(camera->MaySee(aside, 0.5f));
    // From here one thing changes before each question, and the questions in between matter: they
    // make the camera store planes that the next change must make out of date.
    t.SetPosition({100, 0, 0});
    EXPECT_FALSE(camera->MaySee(ahead, 0.5f)) << "moved away";
    t.SetPosition({0, 0, 0});
    t.SetRotation(br::EulerDegrees(0, 180, 0));
    EXPECT_FALSE(camera->MaySee(ahead, 0.5f)) << "turned away";
    t.SetRotation(br::EulerDegrees(0, 0, 0));
    EXPECT_TRUE(camera->MaySee(ahead, 0.5f)) << "turned back";
    engine->screen() = br::Screen{960, 540};
    EXPECT_TRUE(camera->MaySee(aside, 0.5f)) << "a wide screen";
    // 20 degrees leaves 10 * tan(10) * 960 / 540 = 3.13 to either side at depth 10, so the sphere
    // at x = 5 is outside again although the screen is still wide.
    camera->fieldOfView = 20.0f;
    EXPECT_FALSE(camera->MaySee(aside, 0.5f)) << "a narrow lens";
    camera->farClipPlane = 5.0f;
    EXPECT_FALSE(camera->MaySee(ahead, 0.5f)) << "a near far plane";
}

// Walks one pair of cameras through the ways the choice can change: tag, component switch, object
// switch and destruction. main() is asked again after each, so an answer remembered from before
// would fail.
TEST_F(RenderTest, MainCameraIsTheTaggedOneElseTheFirstEnabled) {
    EXPECT_EQ(br::Camera::main(), nullptr);
    br::Camera* first = MakeCamera("First", {0, 0, 0}, {0, 0, 0});
    br::Camera* second = MakeCamera("Second", {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(br::Camera::main(), first);
    // The tag is a plain field written with no notice to anyone, so main() has to look at its
    // present value. The tagged camera wins although it was made later.
    second->gameObject().tag = "MainCamera";
    EXPECT_EQ(br::Camera::main(), second);
    second->SetEnabled(false);
    EXPECT_EQ(br::Camera::main(), first);
    // The second camera is off as a component and the first through its object. Both count as not
    // enabled, which leaves no camera and a null result that callers must expect.
    first->gameObject().SetActive(false);
    EXPECT_EQ(br::Camera::main(), nullptr);
    second->SetEnabled(true);
    EXPECT_EQ(br::Camera::main(), second);
    engine->Destroy(&second->gameObject());
    // The destroyed camera is required to be gone after the next Step; nothing is asked of main()
    // between Destroy and Step.
    Step();
    EXPECT_EQ(br::Camera::main(), nullptr);
}

TEST_F(RenderTest, AnimatorsArePosedAsOftenAsTheMainCameraSeesThem) {
    br::CameraPoseLod lod(*engine);
    auto* animator = engine->CreateObject("Character")->AddComponent<br::Animator>();
    lod.BeginStep();
    EXPECT_EQ(lod.PoseInterval(*animator), 1) << "no camera: every frame";
    engine->screen() = br::Screen{540, 960};
    MakeCamera("Camera", {0, 1, 0}, {0, 0, 0})->gameObject().tag = "MainCamera";  // looking along +Z
    // A new step is begun after the camera appears and before the next question. The loop below
    // then moves the animator without another BeginStep, so the interval must follow the
    // animator's current position within one step.
    lod.BeginStep();
    // The interval counts frames from one pose to the next: 1 at 10 units away, 2 at 45 and 4 at
    // 200. Zero stands for out of sight. At depth 10 this view is just 3.25 wide to either side,
    // so x = 80 is far outside it.
    const struct {
        Vector3 at;
        int interval;
    } cases[] = {
        {{0, 0, 10}, 1},   {{0, 0, 45}, 2},  {{0, 0, 200}, 4},
        {{0, 0, -10}, 0},  // behind the camera
        {{80, 0, 10}, 0},  // beside the view
        {{0, 0, -1.0f}, 1},  // just behind, but its sphere reaches into the view
    };
    for (const auto& c : cases) {
        animator->transform().SetPosition(c.at);
        EXPECT_EQ(lod.PoseInterval(*animator), c.interval) << c.at.x << ", " << c.at.z;
    }
}

// ---- meshes -----------------------------------------------------------------------------------

// Every triangle of a convex mesh around `centre` winds counter-clockwise about its outward normal.
void ExpectOutwardWinding(const br::Mesh& m, const Vector3& centre, const std::string& what) {
    // Bad triangles are counted first and reported once, so a mesh that is inside out gives one
    // failure with a number and not one line per triangle.
    int inward = 0;
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        const Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
        const Vector3 n = glm::cross(b - a, c - a);
        // A triangle with no area has no usable normal, and its dot product of about zero would
        // count as inward, so it is left out.
        if (glm::length(n) < 1e-8f) continue;
        // The vector from the centre to the triangle's middle points outwards on a convex body, so
        // a normal on that side gives a positive product. The test is meaningful only for convex
        // shapes with the centre strictly inside or, for a flat one, off its plane.
        if (glm::dot(n, (a + b + c) / 3.0f - centre) <= 0.0f) ++inward;
    }
    EXPECT_EQ(inward, 0) << what;
}

// Follows one small triangle through the loader and checks that the change of axes reaches
// positions, index order and bounds together; doing it for one and not the others would leave
// faces inside out or culling wrong.
TEST_F(RenderTest, GltfAttributesArriveInEngineAxes) {
    std::string error;
    const br::Mesh* m = meshes().GetOrError("Marker", error);
    ASSERT_NE(m, nullptr) << error;
    ASSERT_EQ(m->vertexCount(), 3u);
    // glTF's right (-X) becomes the engine's right (+X): x is negated, the parent's move is baked.
    ExpectNear(m->positions[0], {-1, 0, 5}, 1e-6f, "vertex 0");
    ExpectNear(m->positions[1], {0, 1, 5}, 1e-6f, "vertex 1");
    ExpectNear(m->positions[2], {0, 0, 6}, 1e-6f, "vertex 2");
    ExpectNear(m->normals[0], {0, 0, 1}, 1e-6f, "normal");
    // ...and the mirror turns the triangle over, so its winding is reversed.
    EXPECT_EQ(m->indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_NEAR(m->uvs[1].x, 1.0f, 1e-6f);
    EXPECT_NEAR(m->uvs[2].y, 1.0f, 1e-6f);
    EXPECT_EQ(m->colors[0], (br::Color{1, 0, 0, 1}));
    // The alpha is 128 steps of a byte scaled by 255, about 0.50196. The tolerance is tight enough
    // to tell that from a plain 0.5.
    EXPECT_NEAR(m->colors[2].a, 128.0f / 255.0f, 1e-6f);
    // The bounds must be taken after x is negated. Taken before, they would run from 0 to 1 in x
    // and not from -1 to 0, and the object would be culled by the wrong box.
    ExpectNear(m->boundsMin, {-1, 0, 5}, 1e-6f, "bounds");
    ExpectNear(m->boundsMax, {0, 1, 6}, 1e-6f, "bounds");
    EXPECT_FALSE(m->isSkinned());
}

TEST_F(RenderTest, BinaryGltfAndBuiltInShapesFaceOutwards) {
    std::string error;
    const br::Mesh* box = meshes().GetOrError("Box", error);
    ASSERT_NE(box, nullptr) << error;
    // A box has eight corners but needs 24 vertices: four for each of six faces, since a corner
    // has a different normal on each face it touches. Two triangles a face give the 12.
    EXPECT_EQ(box->vertexCount(), 24u);
    EXPECT_EQ(box->triangleCount(), 12u);
    ExpectNear(box->boundsMin, Vector3(-0.5f), 1e-6f, "box bounds");
    ExpectNear(box->boundsMax, Vector3(0.5f), 1e-6f, "box bounds");
    ExpectOutwardWinding(*box, Vector3(0.0f), "Box.glb");
    for (const char* name : {"Cube", "Sphere", "Cylinder"}) {
        const br::Mesh* m = meshes().GetOrError(name, error);
        ASSERT_NE(m, nullptr) << error;
        ExpectOutwardWinding(*m, Vector3(0.0f), name);
        // Stored normals agree with the winding.
        for (std::size_t i = 0; i < m->vertexCount(); ++i)
            ASSERT_GT(glm::dot(m->normals[i], m->positions[i]), 0.0f) << name << " vertex " << i;
    }
    const br::Mesh* plane = meshes().GetOrError("Plane", error);
    ASSERT_NE(plane, nullptr) << error;
    // The centre is put one unit below the plane. With a centre on the plane itself the product
    // would be zero and each triangle would count as inward; from below, outwards means up.
    ExpectOutwardWinding(*plane, Vector3(0, -1, 0), "Plane");
    ExpectNear(plane->boundsMax, {5, 0, 5}, 1e-6f, "Plane");
    // The plane's picture reads upright from above: its top row (v = 0) at +Z, left column at -X.
    for (std::size_t i = 0; i < plane->vertexCount(); ++i) {
        // The exact comparison with 0 and 1 works because the plane has vertices at its edges
        // alone. Subdividing it would put vertices inside, with coordinates between the two, and
        // this loop would have to change.
        EXPECT_EQ(plane->uvs[i].x, plane->positions[i].x < 0 ? 0.0f : 1.0f);
        EXPECT_EQ(plane->uvs[i].y, plane->positions[i].z > 0 ? 0.0f : 1.0f);
    }
}

TEST_F(RenderTest, SkinnedGltfKeepsJointsAndPropsFollowTheirJoint) {
    std::string error;
    const br::Mesh* m = meshes().GetOrError("Strip", error);
    ASSERT_NE(m, nullptr) << error;
    ASSERT_TRUE(m->isSkinned());
    EXPECT_EQ(m->jointNames, (std::vector<std::string>{"Base", "Tip"}));
    ASSERT_EQ(m->inverseBindMatrices.size(), 2u);
    // Tip rests one unit up, so its inverse bind matrix must carry (0, 1, 0) to the joint's own
    // origin. Wrong handling of the mirrored axis or of the matrix layout would tend to show here
    // before any skinning is done.
    ExpectNear(Vector3(m->inverseBindMatrices[1] * br::Vector4(0, 1, 0, 1)), Vector3(0.0f), 1e-6f, "Tip bind");
    ASSERT_EQ(m->vertexCount(), 9u);  // six strip vertices, three of the hat
    // Vertex 2 is shared by both joints, with half its weight on the first. It is the place where
    // the strip bends smoothly, so losing an influence on loading would tear it.
    EXPECT_EQ(m->joints[2][0], 0);
    EXPECT_EQ(m->joints[2][1], 1);
    EXPECT_NEAR(m->weights[2][0], 0.5f, 1e-6f);
    // The hat has no skin of its own: it hangs fully on Tip, placed where it rests in the file.
    for (std::size_t i = 6; i < 9; ++i) {
        EXPECT_EQ(m->joints[i][0], 1) << i;
        EXPECT_EQ(m->weights[i], br::Vector4(1, 0, 0, 0)) << i;
        EXPECT_GT(m->positions[i].y, 2.4f) << i;
        EXPECT_LT(m->positions[i].x, 0.0f) << i;  // x mirrored
    }
}

TEST_F(RenderTest, BrokenMeshFilesAndNamesAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        // Parts are matched and not whole messages, so wording may change as long as the file, the
        // place in it and the offending number are still named.
        std::vector<std::string> message;  // parts the error must contain
    };
    const Case cases[] = {
        {"BadIndex", {"BadIndex.gltf", "primitive 0", "index 7", "3 vertices"}},
        {"Lines", {"Lines.gltf", "mode 1", "only triangles"}},
        {"Overrun", {"Overrun.gltf", "POSITION", "300 elements do not fit"}},
        {"NoPosition", {"NoPosition.gltf", "no POSITION"}},
        {"Garbage", {"Garbage.glb", "not a readable glTF file"}},
        {"Nowhere", {"Mesh \"Nowhere\" not found", "meshes/Nowhere.glb"}},
        {"../Box", {"not a mesh name"}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(meshes().GetOrError(c.name, error), nullptr) << c.name;
        for (const std::string& part : c.message) EXPECT_NE(error.find(part), std::string::npos) << c.name << ": " << error;
    }
    // Through a renderer: one error line naming the object, and the mesh it had stays.
    br::MeshRenderer* r = MakeRenderer("Crate", "Box", "");
    // Clearing makes the counts below start at zero, whatever the direct lookups above have
    // written.
    log.Clear();
    // A failed SetMesh leaves the name in the field and the resolved mesh as they were. If the
    // field alone changed, the next sharedMesh() would look up the bad name and the object would
    // vanish.
    EXPECT_FALSE(r->SetMesh("Lines"));
    EXPECT_EQ(r->mesh, "Box");
    ASSERT_NE(r->sharedMesh(), nullptr);
    EXPECT_EQ(r->sharedMesh()->name, "Box");
    ASSERT_EQ(log.Texts(br::log::Level::Error).size(), 1u);
    // rfind with position 0 can match at the very start alone, so this is a starts-with test: the
    // line has to open with the object's name.
    EXPECT_EQ(log.Texts(br::log::Level::Error)[0].rfind("Object \"Crate\": MeshRenderer: Mesh \"Lines\": ", 0), 0u)
        << log.Texts(br::log::Level::Error)[0];
    // Setting the field directly is followed too; a bad name there draws nothing and says so once.
    r->mesh = "Nowhere";
    EXPECT_EQ(r->sharedMesh(), nullptr);
    EXPECT_EQ(r->sharedMesh(), nullptr);
    // Two lines in total: one from the refused SetMesh and one from the first read of the bad
    // field. The second read must add none, or a renderer drawn each frame would flood the log.
    EXPECT_EQ(log.Texts(br::log::Level::Error).size(), 2u);
    // The failure isn't sticky: a good name written to the field is resolved on the next read.
    r->mesh = "Cube";
    ASSERT_NE(r->sharedMesh(), nullptr);
    EXPECT_EQ(r->sharedMesh()->name, "Cube");
}

TEST_F(RenderTest, MeshesMadeInCodeJoinTheLibraryOnce) {
    EXPECT_TRUE(meshes().Add("Made", br::Mesh::MakeBox(Vector3(2.0f))));
    EXPECT_FALSE(meshes().Add("Made", br::Mesh::MakeBox(Vector3(1.0f))));
    std::string error;
    ASSERT_NE(meshes().GetOrError("Made", error), nullptr);
    // A box of size 2 reaches 1 from its centre and a box of size 1 reaches 0.5. Seeing 1 shows
    // that the refused second Add left the first mesh in place, so pointers that renderers hold
    // stay good.
    EXPECT_EQ(meshes().Get("Made")->boundsMax, Vector3(1.0f));

    auto bad = std::make_unique<br::Mesh>();
    bad->positions = {{0, 0, 0}, {1, 0, 0}};
    // Two vertices allow the indices 0 and 1, so the third entry is one too far. The check belongs
    // at Add, because past that point the index would be used to read vertex memory.
    bad->indices = {0, 1, 2};
    EXPECT_FALSE(meshes().Add("Bad", std::move(bad)));
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             "Mesh \"Bad\" made in code: index 2 (entry 2) is past the last of 2 vertices"))
        << testing::PrintToString(log.Texts());
    EXPECT_EQ(meshes().GetOrError("Bad", error), nullptr);
}

// ---- materials, textures, components in scenes ------------------------------------------------

TEST_F(RenderTest, MaterialsAndTexturesLoadByNameAndBadOnesSayWhy) {
    auto* red = engine->resources().Load<br::Material>("Red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->color, (br::Color{0.9f, 0.1f, 0.1f, 1.0f}));
    EXPECT_TRUE(red->flatShading);
    auto* glass = engine->resources().Load<br::Material>("Glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->blend, br::BlendMode::Transparent);

    std::string error;
    // The material's field is spelt color, and the error has to quote the word colour. A name that
    // doesn't match is thus reported by name and the asset refused, where ignoring it would leave
    // a default colour in place.
    EXPECT_EQ(engine->resources().LoadAssetOrError("Misspelt", &br::TypeOf<br::Material>(), error), nullptr);
    EXPECT_NE(error.find("colour"), std::string::npos) << error;

    auto& textures = engine->GetService<br::TextureLibrary>();
    const br::Texture* split = textures.Get("Split");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->image.width, 4);
    // Pixel (0, 0) is the top left of the picture and rows count downwards. The yellow corner here
    // and the blue one at (3, 3) are the same two colours the textured quad is later checked for
    // on the screen.
    EXPECT_EQ(split->image.At(0, 0), (std::array<std::uint8_t, 4>{255, 220, 0, 255}));
    EXPECT_EQ(split->image.At(3, 3), (std::array<std::uint8_t, 4>{0, 60, 255, 255}));
    EXPECT_EQ(textures.GetFileOrError("textures/Broken.png", error), nullptr);
    EXPECT_NE(error.find("Broken.png: not a readable picture"), std::string::npos) << error;
    // A file that is absent and one that can't be decoded give different messages, so a content
    // author can tell a wrong path from a damaged picture.
    EXPECT_EQ(textures.GetFileOrError("textures/Missing.png", error), nullptr);
    EXPECT_NE(error.find("Missing.png not found"), std::string::npos) << error;
}

TEST_F(RenderTest, PicturesSurviveAPngRoundTrip) {
    br::RgbaImage image;
    image.width = 3;
    image.height = 2;
    // Six pixels of four bytes in two rows. The second row has the alphas 40, 80 and 120 with
    // small colour values, so a writer that dropped alpha or multiplied colours by it would not
    // give the same bytes back.
    image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const auto file = dataDir.path() / "round.png";
    std::string error;
    ASSERT_TRUE(image.WritePng(file, error)) << error;
    br::RgbaImage back;
    ASSERT_TRUE(br::RgbaImage::Load(file, back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);
    // Flip turns the rows upside down and keeps the order within a row: the first pixel of the
    // second row, with alpha 40, arrives at (0, 0).
    image.Flip();
    EXPECT_EQ(image.At(0, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    EXPECT_FALSE(br::RgbaImage().WritePng(file, error));
    // WritePng does not create missing folders; it returns false with a reason. The launcher's
    // exit code for a screenshot that can't be written is tested with the same kind of path.
    EXPECT_FALSE(image.WritePng(dataDir.path() / "no" / "such" / "folder.png", error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
}

TEST_F(RenderTest, SceneFilesCarryRenderersAndRefuseUnknownMaterials) {
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(RenderContent() / "scenes" / "box.json", &error)) << error;
    Step();
    br::GameObject* box = engine->Find("Box");
    ASSERT_NE(box, nullptr);
    auto* r = box->GetComponent<br::MeshRenderer>();
    ASSERT_NE(r, nullptr);
    // Compared by pointer: renderer and library must share one mesh object. Drawing many objects
    // in one instanced call relies on equal meshes being recognisable as the same.
    EXPECT_EQ(r->sharedMesh(), meshes().Get("Box"));
    ASSERT_NE(r->sharedMaterial(), nullptr);
    EXPECT_EQ(r->sharedMaterial()->name(), "Red");
    EXPECT_TRUE(r->blobShadow);
    ASSERT_NE(br::Camera::main(), nullptr);
    EXPECT_EQ(br::Camera::main()->gameObject().name(), "Main Camera");

    const std::string bad = R"({"name": "Bad", "objects": [{"name": "Rock", "components": [
        {"type": "MeshRenderer", "fields": {"mesh": "Cube", "material": "Granite"}}]}]})";
    // An unknown material refuses the whole scene and the error names both the object and the
    // field. Loading must find this out before it touches the running scene, since Box is still
    // expected afterwards.
    EXPECT_FALSE(engine->LoadSceneText(bad, "bad.json", &error));
    EXPECT_NE(error.find("Rock"), std::string::npos) << error;
    EXPECT_NE(error.find("material"), std::string::npos) << error;
    EXPECT_NE(engine->Find("Box"), nullptr) << "the loaded scene stays";

    // A bad mesh name is not fatal for the scene, but said at once, naming the object.
    log.Clear();
    const std::string odd = R"({"name": "Odd", "objects": [{"name": "Rock", "components": [
        {"type": "MeshRenderer", "fields": {"mesh": "Boulder"}}]}]})";
    // In contrast to the material, a mesh that can't be found lets the load succeed. The message
    // is expected straight after loading, with no Step or drawing in between to bring it out.
    ASSERT_TRUE(engine->LoadSceneText(odd, "odd.json", &error)) << error;
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             "Object \"Rock\": MeshRenderer: Mesh \"Boulder\" not found: no file " +
                                 (RenderContent() / "meshes" / "Boulder.glb").string() + " or .gltf"))
        << testing::PrintToString(log.Texts());
}

TEST_F(RenderTest, SkinnedRendererFindsItsBonesByNameAndFollowsThem) {
    br::GameObject* character = engine->CreateObject("Character");
    // The mesh object is made before its bones exist, so bones can't be bound for good when the
    // mesh is set; they must be found when they are first needed.
    auto* body = MakeRenderer<br::SkinnedMeshRenderer>("Body", "Strip", "Magenta", Vector3(0.0f), &character->transform());
    br::GameObject* base = engine->CreateObject("Base", &character->transform());
    br::GameObject* tip = engine->CreateObject("Tip", &base->transform());
    // Tip is placed where the inverse bind matrix says it rests. Bone transform times inverse bind
    // then cancels out, which is what makes the identity check below hold.
    tip->transform().SetLocalPosition({0, 1, 0});
    // The bones sit beside the mesh object, under the same parent: found there.
    ASSERT_EQ(body->bones().size(), 2u);
    EXPECT_EQ(body->bones()[0].Get(), base);
    EXPECT_EQ(body->bones()[1].Get(), tip);
    EXPECT_EQ(body->missingBoneCount(), 0);

    // In the bind pose every skin matrix is the identity.
    std::vector<br::Matrix4> skin;
    body->ComputeSkinMatrices(skin);
    for (const br::Matrix4& m : skin) ExpectNear(Vector3(m * br::Vector4(0.3f, 1.7f, 0, 1)), {0.3f, 1.7f, 0}, 1e-5f);

    // Bending Tip by 90 degrees about Z swings the top row over to the side; moving the whole
    // character moves nothing in the mesh's own space.
    tip->transform().SetLocalRotation(br::EulerDegrees(0, 0, 90));
    // The matrices are relative to the mesh object, which moves along with its parent. If the
    // character's own move leaked in, it would be applied twice once the object's world matrix is
    // used for drawing.
    character->transform().SetPosition({5, 0, 2});
    body->ComputeSkinMatrices(skin);
    const br::Mesh* m = body->sharedMesh();
    // Does on the processor what skinning means: up to four joint matrices are applied to the
    // resting vertex and the results are blended by weight. Unused slots have weight zero and add
    // nothing.
    auto skinned = [&](std::size_t v) {
        br::Vector4 p(0.0f);
        for (int k = 0; k < 4; ++k) p += m->weights[v][k] * (skin[m->joints[v][static_cast<std::size_t>(k)]] *
                                                            br::Vector4(m->positions[v], 1.0f));
        return Vector3(p);
    };
    ExpectNear(skinned(0), m->positions[0], 1e-5f, "the bottom row stays");
    // A top vertex (x, 2) is (x, 1) seen from Tip. A quarter turn about Z makes that (-1, x), and
    // adding Tip's height of 1 gives (-1, 1 + x).
    ExpectNear(skinned(4), {-1.0f, 1.0f + m->positions[4].x, 0}, 1e-5f, "the top row swings to -X");

    // A bone that is not there: reported once, its joint stays in the bind pose.
    log.Clear();
    tip->SetName("Tail");
    // A rename alone isn't relied upon to be noticed, so the binding is asked for again
    // explicitly.
    body->RebindBones();
    EXPECT_EQ(body->missingBoneCount(), 1);
    EXPECT_TRUE(log.Contains(br::log::Level::Warning,
                             "Object \"Body\": SkinnedMeshRenderer: no bone named \"Tip\" for mesh \"Strip\"; those "
                             "joints stay in their bind pose"))
        << testing::PrintToString(log.Texts());
    body->ComputeSkinMatrices(skin);
    // Tip's object is still bent by 90 degrees under its new name, yet the matrix is the identity.
    // The joint has really let go of the object and is not using its last known pose.
    ExpectNear(Vector3(skin[1] * br::Vector4(1, 2, 3, 1)), {1, 2, 3}, 1e-6f);
    // A root bone narrows the search to its subtree.
    tip->SetName("Tip");
    // Writing the field is enough to bind again, with no call to RebindBones. The search includes
    // the root itself, so Tip is found, while Base is its parent and therefore outside.
    body->rootBone = tip;
    EXPECT_EQ(body->bones()[0].Get(), nullptr);
    EXPECT_EQ(body->bones()[1].Get(), tip);
}

// ---- drawing in a window ----------------------------------------------------------------------

struct Rgb {
    // Plain ints and not bytes, so that differences between channels can go negative without
    // wrapping.
    int r, g, b;
};

// The pattern of the tests below is to build a scene, call Frame for a picture, then judge single
// pixels and read the counters of that frame from renderer->lastFrame(). Counters must be read
// before the next Frame, which replaces them.
class WindowedRenderTest : public Windowed<RenderTest> {
protected:
    // The colour at a screen point (origin bottom-left).
    static Rgb At(const br::RgbaImage& shot, Vector2 screen) {
        // Screen points count up from the bottom and picture rows down from the top. On a 960 high
        // picture y = 0 is row 959 and y = 480 is row 479. The point must lie inside the picture.
        const auto p = shot.At(static_cast<int>(screen.x), shot.height - 1 - static_cast<int>(screen.y));
        return {p[0], p[1], p[2]};
    }
    // The point is projected with the main camera as it is now, so read a picture before moving
    // the camera. There is no depth test either: the result is the colour of whatever is in front
    // of that point.
    Rgb AtWorld(const br::RgbaImage& shot, const Vector3& world) {
        return At(shot, Vector2(br::Camera::main()->WorldToScreenPoint(world)));
    }
    static bool Near(Rgb c, Rgb want, int tolerance = 6) {
        return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
               std::abs(c.b - want.b) <= tolerance;
    }
    static std::string Str(Rgb c) {
        return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
    }
    // Uses ratios and not fixed values, because lighting changes how bright a red face is but not
    // which channel leads.
    static bool Reddish(Rgb c) { return c.r > 80 && c.r > 2 * c.g && c.r > 2 * c.b; }
    // A still particle effect of `count` particles at one point, drawn with the world or over the UI.
    br::ParticleSystem* Emitter(const char* name, Vector3 at, br::Color color, int count, bool overUi = false) {
        // Still and predictable: no speed, a 10 second life and an emitting radius of 0.01, so the
        // particles lie practically on top of one another. playOnAwake is off so that nothing but
        // the Emit call adds any, and Emit comes last so that they are born with these settings.
        br::GameObject* go = engine->CreateObject(name);
        go->transform().SetPosition(at);
        auto* ps = go->AddComponent<br::ParticleSystem>();
        ps->playOnAwake = false;
        ps->startSpeed = 0.0f;
        ps->startSize = 1.5f;
        ps->startLifetime = 10.0f;
        ps->startColor = color;
        ps->shape = br::ParticleShape::Sphere;
        ps->shapeRadius = 0.01f;
        ps->drawOverUi = overUi;
        ps->Emit(count);
        return ps;
    }
    // Green has to lead both other channels by 30. The sky has a green of 204 as well but a
    // stronger blue, so it does not pass for ground.
    static bool Greenish(Rgb c) { return c.g > 80 && c.g > c.r + 30 && c.g > c.b + 30; }
};

TEST_F(WindowedRenderTest, DrawsTheSceneAsTheCameraSeesIt) {
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(RenderContent() / "scenes" / "box.json", &error)) << error;
    const br::RgbaImage shot = Frame("box_scene");
    EXPECT_EQ(shot.width, 540);
    EXPECT_EQ(shot.height, 960);

    // The box at the origin, where the camera's projection puts it; lit faces differ in shade.
    const Rgb top = AtWorld(shot, {0, 0.5f, 0.1f});
    const Rgb front = AtWorld(shot, {0, 0, -0.5f});
    EXPECT_TRUE(Reddish(top)) << Str(top);
    EXPECT_TRUE(Reddish(front)) << Str(front);
    // The top and the side towards the camera have the same material, so a difference of more than
    // 8 steps can come from the light alone.
    EXPECT_GT(std::abs(top.r - front.r), 8) << "flat shading gives faces their own shade";
    // Green ground around it, the sky colour above the horizon, nothing red away from the box.
    const Rgb ground = AtWorld(shot, {2.5f, -0.5f, 1.5f});
    EXPECT_TRUE(Greenish(ground)) << Str(ground);
    EXPECT_TRUE(Near(At(shot, {20, 950}), {128, 204, 255})) << Str(At(shot, {20, 950}));
    EXPECT_FALSE(Reddish(AtWorld(shot, {1.5f, 0, 0})));

    // The ground and the box (one batch each) and the box's shadow.
    EXPECT_EQ(renderer->lastFrame().batches, 2);
    EXPECT_EQ(renderer->lastFrame().blobShadows, 1);
    // Two batches and one shadow make three calls. The log is checked too, since a shader or
    // texture problem might still leave a plausible picture.
    EXPECT_EQ(renderer->lastFrame().drawCalls, 3);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << testing::PrintToString(log.Texts());
}

TEST_F(WindowedRenderTest, SameMeshAndMaterialShareOneInstancedDraw) {
    MakeCamera("Camera", {0, 12, -14}, {40, 0, 0});
    std::vector<br::MeshRenderer*> boxes;
    // Seven columns of five boxes give 35, stored so that index = (x + 3) * 5 + (z + 2). Box 7 is
    // x = -2, z = 0, its neighbour 8 is x = -2, z = 1, and 34 is the far right corner.
    for (int x = -3; x <= 3; ++x)
        for (int z = -2; z <= 2; ++z) boxes.push_back(MakeRenderer("Box", "Box", "Red", Vector3(x * 1.6f, 0, z * 1.6f)));
    // Swapped at run time: these leave the red batch for a green one.
    for (int i : {0, 7, 20}) ASSERT_TRUE(boxes[static_cast<std::size_t>(i)]->SetMaterial("Green"));
    boxes[34]->SetEnabled(false);
    // One behind the camera is culled, one on an inactive object is not considered at all.
    MakeRenderer("Behind", "Box", "Red", {0, 12, -30});
    // It stands exactly where box 17 is, so the picture can't give it away if it is drawn; the
    // counters below would.
    MakeRenderer("Hidden", "Box", "Red", {0, 0, 0})->gameObject().SetActive(false);

    const br::RgbaImage shot = Frame("instanced_boxes");
    const br::RenderStats& s = renderer->lastFrame();
    EXPECT_EQ(s.batches, 2);
    EXPECT_EQ(s.drawCalls, 2);
    // 35 boxes less the disabled one. The culled box has a counter of its own and is not in this
    // one, and the 34 are split into 31 red and 3 green, each colour one draw.
    EXPECT_EQ(s.meshRenderers, 34);
    EXPECT_EQ(s.culled, 1);
    EXPECT_EQ(s.triangles, 34 * 12);
    // Half a unit up from the centre is the middle of the top face, which this camera, looking
    // down at 40 degrees, sees clear of the neighbouring boxes.
    const Rgb swapped = AtWorld(shot, boxes[7]->transform().position() + Vector3(0, 0.5f, 0));
    const Rgb kept = AtWorld(shot, boxes[8]->transform().position() + Vector3(0, 0.5f, 0));
    EXPECT_TRUE(Greenish(swapped)) << Str(swapped);
    EXPECT_TRUE(Reddish(kept)) << Str(kept);
    EXPECT_FALSE(Reddish(AtWorld(shot, boxes[34]->transform().position() + Vector3(0, 0.5f, 0))))
        << "a disabled renderer is not drawn";
}

TEST_F(WindowedRenderTest, ObjectsMirroredByTheirScaleStayFrontFacing) {
    // One-sided quads seen from above: one as made, one flipped left to right by a negative scale
    // (as a level designer mirrors a street block). Both must show their front.
    MakeCamera("Camera", {0, 4, 0}, {90, 0, 0});
    MakeRenderer("Plain", "Quad", "Green", {-0.8f, 0, 0});
    MakeRenderer("Mirrored", "Quad", "Green", {0.8f, 0, 0})->transform().SetLocalScale({-1, 1, 1});
    const br::RgbaImage shot = Frame("mirrored_quads");
    EXPECT_TRUE(Greenish(AtWorld(shot, {-0.8f, 0, 0}))) << Str(AtWorld(shot, {-0.8f, 0, 0}));
    EXPECT_TRUE(Greenish(AtWorld(shot, {0.8f, 0, 0}))) << Str(AtWorld(shot, {0.8f, 0, 0}));
    // Compared exactly: the normal of the mirrored quad has to stay on the upper side. With a
    // normal flipped along with the winding it would be drawn, but shaded differently.
    EXPECT_EQ(AtWorld(shot, {-0.8f, 0, 0}).g, AtWorld(shot, {0.8f, 0, 0}).g) << "lit alike";
    EXPECT_EQ(renderer->lastFrame().batches, 2) << "mirrored instances draw in a run of their own";
}

TEST_F(WindowedRenderTest, SkinnedMeshBendsWithItsBonesOnTheGpu) {
    MakeCamera("Camera", {0, 1, -5}, {0, 0, 0});
    br::GameObject* character = engine->CreateObject("Character");
    MakeRenderer<br::SkinnedMeshRenderer>("Body", "Strip", "Magenta", Vector3(0.0f), &character->transform());
    br::GameObject* base = engine->CreateObject("Base", &character->transform());
    br::GameObject* tip = engine->CreateObject("Tip", &base->transform());
    tip->transform().SetLocalPosition({0, 1, 0});

    const Rgb magenta{255, 0, 255};
    const br::RgbaImage straight = Frame("skinned_straight");
    EXPECT_TRUE(Near(AtWorld(straight, {0, 1.8f, 0}), magenta)) << Str(AtWorld(straight, {0, 1.8f, 0}));
    // The spot where the bent half will lie is checked while it is still empty. Without this, the
    // later check could pass on something that was there all along.
    EXPECT_FALSE(Near(AtWorld(straight, {-0.7f, 1.0f, 0}), magenta));
    EXPECT_EQ(renderer->lastFrame().skinnedRenderers, 1);

    tip->transform().SetLocalRotation(br::EulerDegrees(0, 0, 90));
    const br::RgbaImage bent = Frame("skinned_bent");
    EXPECT_FALSE(Near(AtWorld(bent, {0, 1.8f, 0}), magenta)) << Str(AtWorld(bent, {0, 1.8f, 0}));
    EXPECT_TRUE(Near(AtWorld(bent, {-0.7f, 1.0f, 0}), magenta)) << Str(AtWorld(bent, {-0.7f, 1.0f, 0}));
    EXPECT_TRUE(Near(AtWorld(bent, {0, 0.4f, 0}), magenta)) << "the part on Base stays";
}

TEST_F(WindowedRenderTest, CharactersOfOneMeshAndMaterialAreOneDrawEachInItsOwnPose) {
    MakeCamera("Camera", {0, 1, -9}, {0, 0, 0});
    // Three of one kind, bent three ways.
    const float xs[] = {-1.3f, 0.0f, 1.3f};
    // Positive angles swing a tip towards -X and negative ones towards +X, so the outer two bend
    // away from the middle one and no strip covers a point tested for another.
    const float bends[] = {90.0f, 0.0f, -90.0f};
    for (int i = 0; i < 3; ++i) {
        br::GameObject* character = engine->CreateObject("Character");
        character->transform().SetLocalPosition({xs[i], 0, 0});
        MakeRenderer<br::SkinnedMeshRenderer>("Body", "Strip", "Magenta", Vector3(0.0f), &character->transform());
        br::GameObject* base = engine->CreateObject("Base", &character->transform());
        br::GameObject* tip = engine->CreateObject("Tip", &base->transform());
        tip->transform().SetLocalPosition({0, 1, 0});
        tip->transform().SetLocalRotation(br::EulerDegrees(0, 0, bends[i]));
    }
    const br::RgbaImage shot = Frame("skinned_crowd");
    const br::RenderStats& s = renderer->lastFrame();
    EXPECT_EQ(s.skinnedRenderers, 3);
    // One call for three poses means each instance has to pick its own set of bone matrices. If
    // they all read the first set, the three would bend the same way and the checks below would
    // fail.
    EXPECT_EQ(s.drawCalls, 1);

    const Rgb magenta{255, 0, 255};
    // Upright only where the tip is not bent; each bent tip lies to its own side.
    EXPECT_FALSE(Near(AtWorld(shot, {xs[0], 1.8f, 0}), magenta));
    EXPECT_TRUE(Near(AtWorld(shot, {xs[1], 1.8f, 0}), magenta)) << Str(AtWorld(shot, {xs[1], 1.8f, 0}));
    EXPECT_FALSE(Near(AtWorld(shot, {xs[2], 1.8f, 0}), magenta));
    EXPECT_TRUE(Near(AtWorld(shot, {xs[0] - 0.7f, 1.0f, 0}), magenta)) << Str(AtWorld(shot, {xs[0] - 0.7f, 1.0f, 0}));
    EXPECT_TRUE(Near(AtWorld(shot, {xs[2] + 0.7f, 1.0f, 0}), magenta)) << Str(AtWorld(shot, {xs[2] + 0.7f, 1.0f, 0}));
    for (float x : xs) EXPECT_TRUE(Near(AtWorld(shot, {x, 0.4f, 0}), magenta)) << "each placed at its own spot";
}

TEST_F(WindowedRenderTest, BlobShadowDarkensTheGroundUnderItsObject) {
    // The pitch is atan(6 / 4) = 56.31 degrees, which aims the camera at the origin. That line of
    // sight passes about 0.83 from the ball's centre, so the ground under the ball can be seen
    // past it.
    MakeCamera("Camera", {0, 6, -4}, {56.31f, 0, 0});
    MakeRenderer("Ground", "Plane", "Green");
    br::MeshRenderer* ball = MakeRenderer("Ball", "Sphere", "Red", {0, 1.5f, 0});
    ball->blobShadow = true;
    ball->blobShadowSize = 2.0f;

    const br::RgbaImage shot = Frame("blob_shadow");
    const Rgb under = AtWorld(shot, {0, 0, 0});
    const Rgb open = AtWorld(shot, {1.8f, 0, 0});
    EXPECT_TRUE(Greenish(open)) << Str(open);
    // The same green ground 1.8 units to the side is the measure, so the test needs no fixed
    // shade: the spot under the ball must be at least 15 percent darker.
    EXPECT_LT(under.g, open.g * 0.85) << Str(under) << " vs " << Str(open);
    EXPECT_EQ(renderer->lastFrame().blobShadows, 1);

    // Lifted high above the ground the shadow fades out.
    ball->transform().SetPosition({0, 6.5f, 2.5f});
    const br::RgbaImage high = Frame("blob_shadow_high");
    EXPECT_TRUE(Near(AtWorld(high, {0, 0, 0}), AtWorld(high, {1.8f, 0, 0}), 3));
}

TEST_F(WindowedRenderTest, TexturesAndTransparentMaterials) {
    // Looking straight down at a textured quad: the picture's top half (yellow) at the top.
    MakeCamera("Camera", {0, 3, 0}, {90, 0, 0});
    // Pitched down by 90 degrees, the camera has +Z at the top of the screen. The quad is doubled
    // in size so that points 0.6 from its middle are still on it.
    br::MeshRenderer* quad = MakeRenderer("Sign", "Quad", "Yellow");
    quad->transform().SetLocalScale(Vector3(2.0f));
    br::RgbaImage shot = Frame("textured_quad");
    const Rgb upper = AtWorld(shot, {0, 0, 0.6f});
    const Rgb lower = AtWorld(shot, {0, 0, -0.6f});
    EXPECT_TRUE(Near(upper, {255, 220, 0}, 10)) << Str(upper);
    EXPECT_TRUE(Near(lower, {0, 60, 255}, 10)) << Str(lower);

    // A glass ball in front of a red box lets the red through, tinted.
    quad->SetEnabled(false);
    br::Camera* cam = br::Camera::main();
    cam->transform().SetPosition({0, 0, -6});
    cam->transform().SetRotation(br::IdentityRotation());
    MakeRenderer("Box", "Box", "Red", {0, 0, 0});
    shot = Frame("box_alone");
    // Taken before the bubble exists, as the measure for the next picture. Camera and box stay
    // put, so what changes at this pixel is due to the glass.
    const Rgb alone = AtWorld(shot, {0, 0, -0.5f});
    br::MeshRenderer* glass = MakeRenderer("Bubble", "Sphere", "Glass", {0, 0, -2});
    shot = Frame("box_behind_glass");
    // The same world point is read again. It now lies behind the bubble at z = -2, so its pixel
    // shows the glass blended over the box: more blue from the tint, with red still coming
    // through.
    const Rgb through = AtWorld(shot, {0, 0, -0.5f});
    EXPECT_TRUE(Reddish(alone)) << Str(alone);
    EXPECT_GT(through.b, alone.b + 30) << Str(through) << " vs " << Str(alone);
    EXPECT_GT(through.r, 60) << "the box still shows: " << Str(through);
    glass->SetEnabled(false);

    // A material naming a texture that is not there draws untextured and says so once.
    log.Clear();
    MakeRenderer("Odd", "Box", "NoTexture", {2, 0, 0});
    Frame("missing_texture");
    // Drawn twice on purpose. The count of one below shows that the failed lookup is remembered
    // and not tried and reported again each frame.
    Frame("missing_texture");
    EXPECT_EQ(log.Count("Texture \"textures/Missing.png\": " + (RenderContent() / "textures/Missing.png").string() +
                        " not found"),
              1)
        << testing::PrintToString(log.Texts());
}

TEST_F(WindowedRenderTest, FogFadesDistantThingsIntoItsColour) {
    MakeCamera("Camera", {0, 0, 0}, {0, 0, 0});
    auto* settings = engine->CreateObject("Settings")->AddComponent<br::RenderSettings>();
    settings->fog = true;
    settings->fogColor = br::Color{1, 1, 1, 1};
    settings->fogStartDistance = 5.0f;
    settings->fogEndDistance = 20.0f;
    // The material is built in code and handed over to the resources under a name. That has to
    // happen before the renderer that asks for ClearRed is made.
    auto clear = std::make_unique<br::Material>();
    clear->color = br::Color{0.9f, 0.1f, 0.1f, 1};
    clear->fog = false;
    engine->resources().AddAsset("ClearRed", std::move(clear));

    // The front faces are at depths 3.5, 11 and 28, with fog from 5 to 20: before it, 6 of its 15
    // units in, and past its end. The cubes are moved apart sideways and in height so that none
    // hides another's sample point.
    MakeRenderer("Near", "Cube", "Red", {0.6f, -1.3f, 4});
    MakeRenderer("Mid", "Cube", "Red", {0, 0, 12.5f})->transform().SetLocalScale(Vector3(3.0f));
    MakeRenderer("Far", "Cube", "Red", {-6, 3, 30})->transform().SetLocalScale(Vector3(4.0f));
    MakeRenderer("Clear", "Cube", "ClearRed", {6, 3, 30})->transform().SetLocalScale(Vector3(4.0f));
    const br::RgbaImage shot = Frame("fog");
    const Rgb nearColour = AtWorld(shot, {0.6f, -1.3f, 3.5f});
    const Rgb mid = AtWorld(shot, {0, 0, 11});
    const Rgb far = AtWorld(shot, {-6, 3, 28});
    const Rgb clearColour = AtWorld(shot, {6, 3, 28});
    EXPECT_TRUE(Reddish(nearColour)) << Str(nearColour);
    // Fog adds white, so it is the green channel that rises on a red cube. Red still has to lead,
    // which shows that the fog is partial at this depth.
    EXPECT_GT(mid.g, nearColour.g + 60) << "half way into the fog: " << Str(mid);
    EXPECT_GT(mid.r, mid.g) << Str(mid);
    EXPECT_TRUE(Near(far, {255, 255, 255}, 3)) << "past the fog's end: " << Str(far);
    // Same size and depth as the fogged cube on the other side, so the material's own fog switch
    // is what makes the difference.
    EXPECT_TRUE(Reddish(clearColour)) << "a material without fog: " << Str(clearColour);
}

TEST_F(WindowedRenderTest, ParticlesDrawAsSoftDiscsInOneCall) {
    MakeCamera("Camera", {0, 1, -5}, {0, 0, 0});
    // A size of 1.5 means a radius of 0.75. The samples at 0, 0.6 and 0.9 are thus the middle,
    // four fifths of the way out and just beyond the disc.
    Emitter("Puff", {0, 1, 0}, br::Color{1, 1, 0, 1}, 1);
    Emitter("Confetti", {0, -1.5f, 0}, br::Color{1, 0, 1, 1}, 30);

    const br::RgbaImage shot = Frame("particles");
    const Rgb centre = AtWorld(shot, {0, 1, 0});
    EXPECT_TRUE(Near(centre, {255, 255, 0}, 12)) << Str(centre);
    // A soft disc: full in the middle, fading towards its rim, nothing beyond it.
    const Rgb nearRim = AtWorld(shot, {0.6f, 1, 0});
    // The sky has a red of 135 and the disc 255, so the bounds 150 and 230 stand for a coverage of
    // roughly 13 to 79 percent: a hard edge or a disc that has already ended would fall outside
    // them.
    EXPECT_LT(nearRim.r, 230) << Str(nearRim);
    EXPECT_GT(nearRim.r, 150) << Str(nearRim);
    EXPECT_TRUE(Near(AtWorld(shot, {0.9f, 1, 0}), {135, 204, 245}, 12)) << Str(AtWorld(shot, {0.9f, 1, 0}));
    EXPECT_TRUE(Near(AtWorld(shot, {0, -1.5f, 0}), {255, 0, 255}, 12)) << Str(AtWorld(shot, {0, -1.5f, 0}));
    // Two systems with different colours and 31 particles still share the call, so the colour has
    // to travel with each particle and not be set per draw.
    EXPECT_EQ(renderer->lastFrame().drawCalls, 1) << "every particle of the frame in one draw";
}

TEST_F(WindowedRenderTest, DrawsTheUiOverTheWorld) {
    MakeCamera("Camera", {0, 1, -5}, {0, 0, 0});
    MakeRenderer("Box", "Box", "Red", {0, 1, 0});
    br::GameObject* canvas = engine->CreateObject("Canvas");
    canvas->AddComponent<br::Canvas>();
    // Makes an object under the canvas with its position and size set, and returns the object so
    // that the caller adds the image or text that is to be drawn. Nothing shows until that is
    // done.
    auto box = [&](const char* name, Vector2 position, Vector2 size) {
        br::GameObject* go = engine->CreateObject(name, &canvas->transform());
        auto* rt = go->AddComponent<br::RectTransform>();
        rt->anchoredPosition = position;
        rt->sizeDelta = size;
        return go;
    };
    // A plain blue rectangle over the box, a half-filled bar, a nine-sliced panel and a text.
    box("Cover", {0, 0}, {200, 200})->AddComponent<br::Image>()->color = br::Color{0, 0, 1, 1};
    auto* bar = box("Bar", {0, -600}, {800, 100})->AddComponent<br::Image>();
    bar->color = br::Color{1, 1, 0, 1};
    bar->fillMethod = br::FillMethod::Horizontal;
    bar->fillAmount = 0.5f;
    auto* panel = box("Panel", {0, 600}, {600, 300})->AddComponent<br::Image>();
    ASSERT_TRUE(panel->SetSprite("Panel"));
    panel->sliced = true;
    br::GameObject* label = box("Label", {0, 300}, {900, 200});
    auto* text = label->AddComponent<br::Text>();
    text->text = "BRAINS";
    text->fontSize = 150;
    text->alignment = br::TextAnchor::MiddleCenter;

    const br::RgbaImage shot = Frame("ui_over_world");
    EXPECT_TRUE(Near(At(shot, {270, 480}), {0, 0, 255}, 2)) << "the UI covers the world";
    // This point is 0.45 above the box's middle at depth 4.5, which is about 83 pixels above the
    // centre of the screen and so clear of the blue cover.
    EXPECT_TRUE(Reddish(AtWorld(shot, {0, 1.45f, -0.5f}))) << "the box shows beside the cover";
    // ScreenRect gives pixels counted from the bottom left, the same way At takes them, so
    // rectangles and samples need no conversion. A quarter of the width is in the filled half of
    // the bar, three quarters in the empty one.
    const br::UiRect barRect = br::ScreenRect(bar->gameObject());
    EXPECT_TRUE(Near(At(shot, {barRect.x + barRect.width * 0.25f, barRect.center().y}), {255, 255, 0}, 2));
    // The tolerance is wide because this is a negative check: even a dimmed yellow in the empty
    // half has to fail.
    EXPECT_FALSE(Near(At(shot, {barRect.x + barRect.width * 0.75f, barRect.center().y}), {255, 255, 0}, 40))
        << "the bar is half filled";
    const br::UiRect p = br::ScreenRect(panel->gameObject());
    EXPECT_TRUE(Near(At(shot, p.center()), {255, 255, 255}, 2)) << Str(At(shot, p.center()));
    // The frame keeps its thickness (2 sprite pixels = 1 screen pixel here) while the middle stretches.
    EXPECT_TRUE(Near(At(shot, {p.x + 0.5f, p.center().y}), {40, 40, 40}, 12)) << Str(At(shot, {p.x + 0.5f, p.center().y}));
    // Three pixels in is already past the frame. Stretching the sprite as a whole would widen its
    // dark border to well beyond this point.
    EXPECT_TRUE(Near(At(shot, {p.x + 3.0f, p.center().y}), {255, 255, 255}, 2)) << Str(At(shot, {p.x + 3.0f, p.center().y}));
    // The text leaves white ink on the sky.
    const br::UiRect t = br::ScreenRect(*label);
    // Counts nearly white pixels, so the exact glyph shapes don't matter. The label's rectangle
    // doesn't touch the panel, whose white middle would otherwise be counted as ink.
    int ink = 0;
    for (int y = static_cast<int>(t.y); y < static_cast<int>(t.yMax()); ++y)
        for (int x = static_cast<int>(t.x); x < static_cast<int>(t.xMax()); ++x)
            if (Near(At(shot, Vector2(static_cast<float>(x), static_cast<float>(y))), {255, 255, 255}, 20)) ++ink;
    EXPECT_GT(ink, 300) << "glyph pixels";
    EXPECT_EQ(renderer->lastFrame().uiItems, 4);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << testing::PrintToString(log.Texts());
}

TEST_F(WindowedRenderTest, ParticlesMarkedOverTheUiShowInFrontOfItsPanels) {
    MakeCamera("Camera", {0, 1, -5}, {0, 0, 0});
    br::GameObject* canvas = engine->CreateObject("Canvas");
    canvas->AddComponent<br::Canvas>();
    br::GameObject* cover = engine->CreateObject("Cover", &canvas->transform());
    auto* rt = cover->AddComponent<br::RectTransform>();
    // Far larger than the screen, so the cover hides the whole world and a yellow pixel can come
    // from particles drawn after it.
    rt->sizeDelta = {2000, 3000};
    cover->AddComponent<br::Image>()->color = br::Color{0, 0, 1, 1};
    // The last argument sends the confetti over the UI; the dust leaves it at false and is the
    // counterpart that must stay hidden.
    Emitter("Confetti", {0, 2, 0}, br::Color{1, 1, 0, 1}, 1, true);
    Emitter("Dust", {0, 0, 0}, br::Color{1, 0, 0, 1}, 1);
    // A box between the camera and the confetti: its depth would hide the confetti in a pass that
    // kept the world's depth.
    MakeRenderer("Wall", "Box", "Red", {0, 2, -1});

    const br::RgbaImage shot = Frame("particles_over_ui");
    EXPECT_TRUE(Near(AtWorld(shot, {0, 2, 0}), {255, 255, 0}, 12)) << Str(AtWorld(shot, {0, 2, 0}));
    EXPECT_TRUE(Near(AtWorld(shot, {0, 0, 0}), {0, 0, 255}, 2)) << "a world particle stays behind the UI: "
                                                                  << Str(AtWorld(shot, {0, 0, 0}));
    // The two particle systems can't share a call here, as one is drawn before the UI and the
    // other after it.
    EXPECT_EQ(renderer->lastFrame().drawCalls, 4) << "the wall, the world's particles, the UI, the particles over it";
}

TEST_F(WindowedRenderTest, TheAdvertisementBannerStripsTheBottomWhileShown) {
    MakeCamera("Camera", {0, 1, -5}, {0, 0, 0});
    auto& ads = engine->GetService<br::AdsSdk>();
    ads.CreateBanner("banner", br::BannerPosition::BottomCenter);
    const Rgb sky{135, 204, 245};
    // Creating a banner and showing it are separate steps, and the strip must not take up the
    // bottom of the screen in between.
    EXPECT_TRUE(Near(At(Frame("banner_hidden"), {270, 3}), sky)) << "created, not shown yet";
    ads.ShowBanner("banner");
    const br::RgbaImage shot = Frame("banner_shown");
    EXPECT_TRUE(Near(At(shot, {270, 2}), {31, 31, 36})) << Str(At(shot, {270, 2}));
    EXPECT_TRUE(Near(At(shot, {270, 30}), {82, 84, 97})) << Str(At(shot, {270, 30}));
    // Two shades of the strip are seen at heights 2 and 30 and the sky again at 80, so its upper
    // edge lies somewhere between 30 and 80 pixels.
    EXPECT_TRUE(Near(At(shot, {270, 80}), sky)) << Str(At(shot, {270, 80}));
    // The scene has no meshes, particles or canvas, so the one call is the banner, drawn without
    // needing any of them.
    EXPECT_EQ(renderer->lastFrame().drawCalls, 1);
    ads.DestroyBanner("banner");
    EXPECT_TRUE(Near(At(Frame("banner_gone"), {270, 3}), sky));
}

TEST_F(WindowedRenderTest, WindowSizeIsTheScreenAndThePointerCountsFromTheBottom) {
    // The engine's screen is measured in drawable pixels. On displays where a window's size is
    // given in other units, using that size would shift projection and pointer positions against
    // the picture.
    EXPECT_EQ(engine->screen().width, window->drawableWidth());
    EXPECT_EQ(engine->screen().height, window->drawableHeight());
    EXPECT_EQ(engine->input().source(), window->pointer().get());
    // The window's pointer reports a press and release in one poll, then holds nothing.
    window->pointer()->Press({10, 20});
    // Press and release both arrive before the Step that polls them. A fast tap must still be
    // reported as down and up in that one step, with the later position, and not be lost because
    // nothing is held at the end.
    window->pointer()->Release({12, 22});
    Step();
    EXPECT_TRUE(engine->input().PointerDown());
    EXPECT_TRUE(engine->input().PointerUp());
    EXPECT_FALSE(engine->input().PointerHeld());
    EXPECT_EQ(engine->input().PointerPosition(), Vector2(12, 22));
    // Down lasts for one step; it must be gone at the next poll without any new event.
    Step();
    EXPECT_FALSE(engine->input().PointerDown());
    window->pointer()->Press({5, 5});
    // A cancelled press ends like a release: Up is reported, so code that waits for the end of a
    // drag is not left hanging.
    window->pointer()->Cancel();
    Step();
    EXPECT_FALSE(engine->input().PointerHeld());
    EXPECT_TRUE(engine->input().PointerUp());
    window->Detach();
    // After Detach the engine must no longer read the window's pointer, since its input would
    // otherwise depend on an object that goes away with the window.
    EXPECT_NE(engine->input().source(), window->pointer().get());
}

// Runs the real program as a child process, so options, start-up, drawing and exit code are
// covered together. It is a plain TEST, as no engine is needed on this side.
TEST(WindowedLauncherTest, ScreenshotOptionWritesTheLastFrame) {
    {
        std::string error;
        // A window is opened just to learn whether this machine can. The inner block closes it
        // again before the child starts and keeps its error string apart from the one used below.
        auto probe = br::Window::Open(br::WindowOptions{}, error);
        if (!probe) GTEST_SKIP() << "no window can be opened here: " << error;
    }
    TempDir dir;
    const auto shot = dir.path() / "last.png";
    const std::string command = std::string(BRAINRUN_BINARY) + " --content-dir " + RenderContent().string() +
                                " --data-dir " + dir.path().string() + " --frames 5 --screenshot " + shot.string();
    const ProgramRun run = RunProgram(command);
    const std::string& output = run.output;
    // Checked before the picture is loaded, with the program's output attached, so a failed start
    // is reported as that and not as a missing file.
    ASSERT_EQ(run.exitCode, 0) << output;
    br::RgbaImage image;
    std::string error;
    ASSERT_TRUE(br::RgbaImage::Load(shot, image, error)) << error;
    EXPECT_EQ(image.width, 540);
    EXPECT_EQ(image.height, 960);
    // The scene's camera looks at the red box from above and behind: it fills the middle.
    const auto centre = image.At(270, 480);
    // This reads the picture directly, so rows count from the top, unlike the window tests' At.
    // The middle must be clearly red: green less than half of it, whatever the shade.
    EXPECT_GT(centre[0], 100) << output;
    EXPECT_LT(centre[1], centre[0] / 2) << output;
    // Row 10 is near the upper edge, above the horizon. Blue alone is checked, as the sky is the
    // one thing in this scene with that channel full.
    const auto sky = image.At(20, 10);
    EXPECT_NEAR(sky[2], 255, 6) << output;

    // A screenshot that cannot be written fails the run with the reason.
    const std::string bad = std::string(BRAINRUN_BINARY) + " --content-dir " + RenderContent().string() +
                            " --data-dir " + dir.path().string() + " --frames 1 --screenshot " +
                            (dir.path() / "none" / "x.png").string();
    // The folder "none" does not exist. The frame itself can be drawn, so the exit code of 1 has
    // to come from the failed write, which lets scripts that collect pictures notice it.
    const ProgramRun failed = RunProgram(bad);
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find("cannot write the screenshot"), std::string::npos) << failed.output;
}

}  // namespace
}  // namespace test
