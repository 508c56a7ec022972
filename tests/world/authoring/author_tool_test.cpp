// brainrun-author: edits through its command line, the canonical file it writes, and its refusal of
// bad input with the scene file left as it was.
#include <sstream>

#include "authoring_fixture.h"
#include "platform/objects/scene_writer.h"
#include "support/run_program.h"
#include "tools/author_tool.h"

namespace {

using authoring_test::AuthoringTest;
using authoring_test::ReadFile;
using authoring_test::WriteFile;

// What one run of the tool gave back. The cases below pin the meaning of code: 0 is success, 2 is
// a request that is malformed in itself (and puts the usage text in err), 1 is a well-formed
// request that the scene or the content cannot satisfy.
struct Result {
    int code;
    std::string out, err;
};

// Runs the tool in process through RunAuthorTool. Only the argument strings go in, so consecutive
// commands on one scene hand their work on through the scene file alone, and a test reads that
// file or loads it into its own engine to see the effect.
class AuthorToolTest : public AuthoringTest {
protected:
    // The content folder option goes in front of whatever is passed, so even an empty args list
    // reaches the tool as two words, the option and its folder.
    Result Tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--content-dir", authoring_test::AuthoringContent().string()});
        std::ostringstream out, err;
        const int code = authoring::RunAuthorTool(args, out, err);
        return {code, out.str(), err.str()};
    }
    // The scene path goes before the command, and Tool then puts its option before that: On(file,
    // {"list"}) runs as --content-dir DIR FILE list.
    Result On(const std::filesystem::path& scene, std::vector<std::string> args) {
        args.insert(args.begin(), scene.string());
        return Tool(std::move(args));
    }
    // For steps that must succeed. The assertion returns from this helper only, so after a failure
    // the calling test still goes on to its next line.
    void Ok(const std::filesystem::path& scene, std::vector<std::string> args) {
        const Result r = On(scene, args);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    // What the tool writes for the file as it is now, read by a fresh engine.
    std::string Rewritten(const std::filesystem::path& file) {
        // A new engine keeps objects of an earlier scene out of the result. Afterwards the
        // fixture's engine holds this file's scene, and object pointers taken before the call must
        // not be used.
        MakeEngine();
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void;
        // NewScene below has the same limit.
        EXPECT_TRUE(engine->LoadSceneFile(file, &error)) << error;
        return br::WriteSceneFileText(engine->scenes().activeScene(), engine->resources());
    }
    // The new command refuses a path that already exists, so a second scene in one test needs a
    // name of its own.
    std::filesystem::path NewScene(const std::string& name = "level.json") {
        const auto file = work.path() / name;
        const Result r = On(file, {"new", "Level"});
        EXPECT_EQ(r.code, 0) << r.err;
        return file;
    }
};

TEST_F(AuthorToolTest, AComposedLevelIsWrittenCompactlyAndReadBackToTheSameBytes) {
    const auto file = NewScene();
    // The comparison is of the whole text, so indentation, key order and the final newline are all
    // part of the written form.
    EXPECT_EQ(ReadFile(file), "{\n  \"name\": \"Level\",\n  \"objects\": []\n}\n");
    const std::string batch = (work.path() / "compose.txt").string();
    // The batch also exercises its own syntax: the comment and the blank line are skipped, single
    // quotes keep a name with a space together, and --parent finds an object added by an earlier
    // line of the same batch.
    WriteFile(batch,
              "# pieces at angles whose rotations must survive the round trip\n"
              "add Road --name Left --position 0,0,-6 --euler 0,90,0\n"
              "add Fence --name Turned --euler 30,45,10\n"
              "\n"
              "add Road --parent Left --name 'Child piece' --position 1.5,0,0.1\n"
              "add Tilted\n");
    Ok(file, {"batch", batch});
    // A copy of a rotated template is just the template: its rotation is not restated.
    EXPECT_NE(ReadFile(file).find("{\n      \"template\": \"Tilted\"\n    }"), std::string::npos) << ReadFile(file);
    const std::string text = ReadFile(file);
    Result r = On(file, {"list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(file), text);  // list never writes

    // A descriptor composed with the tool, street, obstacle and camera.
    const std::string desc = (work.path() / "desc.json").string();
    // The scene is written by hand with bare components; the commands below fill in the fields.
    // Its three objects come first in the scene, which fixes the numbers expected later.
    WriteFile(desc, "{\"name\": \"D\", \"objects\": [{\"name\": \"Level\", \"components\": [{\"type\": \"GenerationLevel\"}]},"
                    " {\"name\": \"Camera\", \"components\": [{\"type\": \"CameraFollow\"}]}, {\"name\": \"Player\"}]}");
    // This has to come before the appends: with the generator on, each append runs CheckChangeCity
    // and places its block at once.
    Ok(desc, {"set", "Level", "GenerationLevel", "IsUseGenerationLevel", "true"});
    Ok(desc, {"set", "Level", "GenerationLevel", "fence", "{\"template\": \"Fence\"}"});
    Ok(desc, {"append", "Level", "GenerationLevel", "locationTemplates", "{\"template\": \"Block10\"}"});
    Ok(desc, {"append", "Level", "GenerationLevel", "locationTemplates", "{\"template\": \"Block20\"}"});
    // The second Block10 is deliberate: two blocks with the same name cannot be told apart by
    // path, so the references to them must come out as numbers.
    Ok(desc, {"append", "Level", "GenerationLevel", "locationTemplates", "{\"template\": \"Block10\"}"});
    // The command needs at least two placed locations, so it can only follow the appends.
    Ok(desc, {"run", "GenerationLevel.CreateFenceOnCenter"});
    Ok(desc, {"set", "Camera", "CameraFollow", "target", "{\"path\": \"Player\"}"});
    Ok(desc, {"run", "CameraFollow.Save"});
    const std::string composed = ReadFile(desc);

    // Placed templates stay template entries with only what differs: no expanded children.
    EXPECT_NE(composed.find("\"template\": \"Block20\""), std::string::npos) << composed;
    // The placed copy's name differs from its template's, so it is one of the differences that the
    // entry has to state.
    EXPECT_NE(composed.find("\"name\": \"Block20(Clone)\""), std::string::npos);
    EXPECT_EQ(composed.find("\"House\""), std::string::npos) << composed;
    EXPECT_EQ(composed.find("NavMeshSurface"), std::string::npos) << composed;
    // Loading and writing again reproduces both files byte for byte.
    EXPECT_EQ(Rewritten(desc), composed);
    // This file is checked last because Rewritten leaves its scene loaded, and the lookups below
    // search that engine.
    EXPECT_EQ(Rewritten(file), ReadFile(file));
    // ... and what was placed came back: placement, rotation, the child added to a placed copy.
    br::GameObject* left = engine->Find("Left");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->transform().localPosition(), br::Vector3(0.0f, 0.0f, -6.0f));
    // A quaternion and its negation are the same rotation, so the dot product may be close to 1 or
    // to -1; the absolute value accepts both.
    EXPECT_NEAR(std::abs(glm::dot(left->transform().localRotation(), br::EulerDegrees(0.0f, 90.0f, 0.0f))), 1.0f, 1e-6f);
    br::GameObject* turned = engine->Find("Turned");
    ASSERT_NE(turned, nullptr);
    EXPECT_NEAR(std::abs(glm::dot(turned->transform().localRotation(), br::EulerDegrees(30.0f, 45.0f, 10.0f))), 1.0f, 1e-6f);
    ASSERT_NE(engine->Find("Left/Child piece"), nullptr);
    // The added child keeps its own link to its template, although it hangs under a copy of the
    // same template.
    EXPECT_EQ(engine->Find("Left/Child piece")->sourceTemplate(), "Road");

    // The street came back whole: three linked blocks with their triggers; repeated names are
    // given back as numbers.
    r = On(desc, {"get", "Level", "GenerationLevel", "repeaters"});
    // Level, Camera and Player are #1 to #3, so the first Block10 is #4. Block20(Clone) occurs
    // once and is given by its path.
    EXPECT_EQ(r.out, "[{\"path\":\"#4\"},{\"path\":\"Block20(Clone)\"},{\"path\":\"#9\"}]\n") << r.err;
    r = On(desc, {"get", "#9", "ObjectRepeater", "prevObj"});
    EXPECT_EQ(r.out, "null\n");  // the blocks after the first were added by CheckChangeCity, which links none
    r = On(desc, {"get", "#9", "BoxCollider", "size"});
    EXPECT_EQ(r.out, "[10.0,10.0,10.0]\n");
    r = On(desc, {"get", "Fence(Clone)", "BoxCollider", "size"});
    EXPECT_EQ(r.out, "[0.6,1.0,12.0]\n");
    r = On(desc, {"get", "Camera", "CameraFollow", "target"});
    EXPECT_EQ(r.out, "{\"path\":\"Player\"}\n");
}

TEST_F(AuthorToolTest, AnEditThatChangesNothingLeavesTheFileAlone) {
    // A hand-written file, not in the tool's form: an edit to the same value does not rewrite it.
    const auto file = CopyScene("street.json");
    const std::string original = ReadFile(file);
    // The file already holds 3 here, so the edit succeeds with code 0 but has nothing to write.
    const Result r = On(file, {"set", "Roads", "GenerateRoad", "createCount", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("unchanged"), std::string::npos);
    EXPECT_EQ(ReadFile(file), original);
    // A real edit writes the canonical form, which then stays put.
    Ok(file, {"set", "Roads", "GenerateRoad", "createCount", "2"});
    // This text is the reference for the second half: it must differ from the hand-written form
    // and come out the same when loaded and written again.
    const std::string once = ReadFile(file);
    EXPECT_NE(once, original);
    EXPECT_EQ(Rewritten(file), once);
    EXPECT_NE(once.find("\"template\": \"Road\""), std::string::npos);
}

TEST_F(AuthorToolTest, ListEditsRunCheckChangeCityWhenTheGeneratorIsOn) {
    const auto file = CopyScene("street.json");
    Ok(file, {"run", "GenerationLevel.GenerateCity"});
    Result r = On(file, {"get", "Level", "GenerationLevel", "locationTemplates"});
    // After GenerateCity the template list refers to the placed objects by path or number; the
    // entries are no longer template references.
    EXPECT_EQ(r.out, "[{\"path\":\"#7\"},{\"path\":\"Block20(Clone)\"},{\"path\":\"#12\"}]\n") << r.out;
    // Removing entry 1 shortens the template list only (IsUseGenerationLevel is on, so
    // CheckChangeCity ran), and the tool says so.
    r = On(file, {"remove", "Level", "GenerationLevel", "locationTemplates", "1"});
    // The list goes from three entries to two while three blocks stay placed. That mismatch is
    // reported as a note and is not an error, so the code is still 0.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("note: the placed list is longer"), std::string::npos) << r.out;
    r = On(file, {"list"});
    EXPECT_NE(r.out.find("Block20(Clone)"), std::string::npos) << "removing an entry keeps its block";

    // Starting again from the fixture and running the same command gives the same numbering, so #7
    // and #12 from above are valid in the list set next.
    const auto fresh = CopyScene("street.json");
    Ok(fresh, {"run", "GenerationLevel.GenerateCity"});
    // Only the middle entry changes: the two outer blocks are passed back as references to
    // themselves, and a template takes the place of Block20. Unlike the removal above, this takes
    // the old block out of the scene.
    Ok(fresh, {"set", "Level", "GenerationLevel", "locationTemplates",
               "[{\"path\": \"#7\"}, {\"template\": \"Wide10\"}, {\"path\": \"#12\"}]"});
    r = On(fresh, {"list"});
    EXPECT_EQ(r.out.find("Block20(Clone)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Wide10(Clone)"), std::string::npos) << r.out;
    r = On(fresh, {"get", "Wide10(Clone)", "ObjectRepeater", "prevObj"});
    EXPECT_EQ(r.out, "null\n");  // CreateCity links nothing
    MakeEngine();
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(fresh, &error)) << error;
    // The lookup also accepts an inactive object, so the position check does not depend on whether
    // the new block is active.
    br::GameObject* last = engine->FindIncludingInactive("Wide10(Clone)");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->transform().position().x, 10.0f);
}

TEST_F(AuthorToolTest, PlacedTemplatesThatCannotBeSaidAsTemplatesAreWrittenInFull) {
    const auto file = CopyScene("street.json");
    Ok(file, {"run", "GenerationLevel.GenerateCity"});
    // Switching on the house of each Block10 changes a child of the template; a reference to a
    // template's child needs an entry for it. Both come back as they were.
    Ok(file, {"run", "GenerationLevel.FindMeshRenderer"});
    // The path names a child of a placed block, so it resolves only after GenerateCity has run.
    Ok(file, {"set", "Roads", "GenerateRoad", "leftRoad", "{\"path\": \"Block20(Clone)/Ground\"}"});
    const std::string text = ReadFile(file);
    // The opposite of the composed descriptor earlier, where House must not appear: here the child
    // differs from its template and has to be written.
    EXPECT_NE(text.find("\"House\""), std::string::npos);
    EXPECT_EQ(Rewritten(file), text);
    Result r = On(file, {"get", "Roads", "GenerateRoad", "leftRoad"});
    EXPECT_EQ(r.out, "{\"path\":\"Block20(Clone)/Ground\"}\n");
    MakeEngine();
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(file, &error)) << error;
    br::GameObject* house = engine->Find("Block10(Clone)/House");
    ASSERT_NE(house, nullptr);
    // The enabled state is read from a freshly loaded scene, so it can only have come from the
    // file.
    EXPECT_TRUE(house->components()[0]->enabled());
}

TEST_F(AuthorToolTest, BadInputIsRefusedWithAClearMessageAndTheFileUntouched) {
    const auto file = CopyScene("street.json");
    const std::string batch = (work.path() / "bad.txt").string();
    const std::string broken = (work.path() / "broken.json").string();
    WriteFile(broken, "{\"name\": \"B\", \"objects\": [{\"name\": \"X\", \"components\": [{\"type\": \"Nope\"}]}]}");
    // One refused command: its arguments, the exit code, and a piece of text that err must
    // contain. A non-empty batchText becomes the content of the batch file before the run.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
        std::string batchText = "";
    };
    // The pairs show where code 2 ends and 1 begins. The word three is not JSON (2), while the
    // quoted "three" is JSON of the wrong type (1). 1e300 fits a double but exceeds the float
    // limit of about 3.4e38 (1), while -1e999 does not even fit a double (2). A batch returns the
    // code of its failing line, named as file:line, and the valid edit before "delete Nobody" must
    // not reach the scene file.
    const std::vector<Case> cases = {
        {{"explode"}, 2, "unknown command \"explode\""},
        {{"get", "Level"}, 2, "get: expected 3 arguments, got 1"},
        {{"add", "Road", "--colour", "red"}, 2, "add: unknown option --colour"},
        {{"add", "Road", "--position", "1,2"}, 2, "--position must be X,Y,Z"},
        {{"get", "Nobody", "GenerationLevel", "fence"}, 1, "no object \"Nobody\""},
        {{"get", "#99", "GenerationLevel", "fence"}, 1, "no object #99"},
        {{"get", "Level", "CameraFollow", "target"}, 1, "object \"Level\" has no component CameraFollow"},
        {{"get", "Level", "GenerationLevel", "fences"}, 1, "has no field \"fences\""},
        {{"set", "Roads", "GenerateRoad", "createCount", "three"}, 2, "not a JSON value: three"},
        {{"set", "Roads", "GenerateRoad", "createCount", "\"three\""}, 1,
         "object \"Roads\", component \"GenerateRoad\", field \"createCount\": expected an integer, got a string"},
        {{"set", "Roads", "GenerateRoad", "leftRoad", "{\"ref\": 2}"}, 1, "references are written {\"path\""},
        {{"set", "Roads", "GenerateRoad", "leftRoad", "{\"path\": \"Nowhere\"}"}, 1, "no object \"Nowhere\""},
        {{"set", "Level", "GenerationLevel", "fence", "{\"template\": \"Missing\"}"}, 1, "Missing"},
        {{"remove", "Level", "GenerationLevel", "locationTemplates", "3"}, 1, "has 3 entries; there is no index 3"},
        {{"remove", "Level", "GenerationLevel", "locationTemplates", "-1"}, 2, "INDEX must be a whole number"},
        {{"append", "Roads", "GenerateRoad", "createCount", "1"}, 1, "is not a list"},
        {{"add", "NoSuchTemplate"}, 1, "NoSuchTemplate"},
        {{"run", "GenerationLevel.Explode"}, 2, "unknown authoring command \"GenerationLevel.Explode\""},
        {{"run", "CameraFollow.Save", "--object", "Level"}, 1, "has no component CameraFollow"},
        {{"run", "GenerationLevel.CreateFenceOnCenter"}, 1, "needs at least two placed locations; there are 0"},
        {{"new", "Again"}, 1, "already exists; not overwritten"},
        {{"set", "Camera", "CameraFollow", "lerpSpeed", "1e300"}, 1,
         "field \"lerpSpeed\": number 1e+300 is out of the float range"},
        {{"set", "Camera", "CameraFollow", "offset", "[0, 1e39, 0]"}, 1, "is out of the float range"},
        {{"set", "Camera", "CameraFollow", "lerpSpeed", "-1e999"}, 2, "not a JSON value: -1e999"},
        {{"set", "Camera", "CameraFollow", "lerpSpeed", std::string(5000, '[') + std::string(5000, ']')}, 2,
         "nested deeper than 256 levels"},
        {{"batch", batch}, 2, "bad.txt:2: set: expected 4 arguments", "list\nset Level GenerationLevel IsLet\n"},
        {{"batch", batch}, 1, "bad.txt:2: ", "set Level GenerationLevel IsLet true\ndelete Nobody\n"},
        {{"batch", batch}, 2, "bad.txt:1: new cannot be used in a batch", "new X\n"},
    };
    // Taken once for the whole table: since no case may change the file, all of them can share it
    // and their order does not matter.
    const std::string original = ReadFile(file);
    for (const Case& c : cases) {
        // Names the case in any failure message, since the checks are the same lines for every
        // row.
        SCOPED_TRACE(c.args[0] + " " + c.message);
        if (!c.batchText.empty()) WriteFile(batch, c.batchText);
        const Result r = On(file, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage:"), std::string::npos);
        }
        EXPECT_EQ(ReadFile(file), original);
    }

    // A broken scene file is refused naming the file, object and component, and stays as it was.
    const std::string brokenText = ReadFile(broken);
    // The scene is loaded before the edit is applied, so the error is about the unknown component
    // and not about the field.
    Result r = On(broken, {"set", "X", "Nope", "a", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("broken.json: object \"X\": unknown component \"Nope\""), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(broken), brokenText);
    // A scene with a number no double holds, or a folder in the scene's place.
    WriteFile(broken, "{\"name\": \"B\", \"objects\": [{\"name\": \"X\", \"position\": [0, 0, -1e999]}]}");
    // Even a command that only reads must load the scene, so it meets the same refusal. The number
    // overflows a double and is reported as invalid JSON.
    r = On(broken, {"list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("broken.json: not valid JSON ("), std::string::npos) << r.err;
    std::filesystem::create_directories(work.path() / "folder.json");
    r = On(work.path() / "folder.json", {"list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("folder.json: cannot be read (a folder)"), std::string::npos) << r.err;
    r = On(work.path() / "absent.json", {"list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("absent.json: cannot be read"), std::string::npos) << r.err;
    // A failed read must not leave an empty scene behind; only the new command creates a file.
    EXPECT_FALSE(std::filesystem::exists(work.path() / "absent.json"));
    // Only the content folder option is passed here, with neither scene nor command, which counts
    // as bad usage.
    r = Tool({});
    EXPECT_EQ(r.code, 2);
}

TEST_F(AuthorToolTest, RepeatedNamesAreReachedByNumberAndRunNeedsAUniqueComponent) {
    const auto file = NewScene();
    // Both copies take the name RoadPiece from the template, whose own name is Road; without
    // --name they share one path.
    Ok(file, {"add", "Road"});
    Ok(file, {"add", "Road"});
    Result r = On(file, {"get", "RoadPiece", "MeshRenderer", "mesh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("2 objects are at \"RoadPiece\""), std::string::npos) << r.err;
    Ok(file, {"set", "#2", "MeshRenderer", "mesh", "\"Tree\""});
    r = On(file, {"list"});
    // The columns are number, path, components and source template. #2 still counts as a Road
    // although its mesh was just changed.
    EXPECT_EQ(r.out, "#1\tRoadPiece\tMeshRenderer\tRoad\n#2\tRoadPiece\tMeshRenderer\tRoad\n");
    r = On(file, {"get", "#2", "MeshRenderer", "mesh"});
    EXPECT_EQ(r.out, "\"Tree\"\n");

    Ok(file, {"add", "Road", "--name", "A"});
    const std::string desc = (work.path() / "two.json").string();
    // Two objects carry the same component, so the command's name alone does not say which one to
    // run on.
    WriteFile(desc, "{\"name\": \"T\", \"objects\": [{\"name\": \"L1\", \"components\": [{\"type\": \"GenerationLevel\"}]},"
                    " {\"name\": \"L2\", \"components\": [{\"type\": \"GenerationLevel\"}]}]}");
    r = On(desc, {"run", "GenerationLevel.GenerateCity"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("2 GenerationLevel components (on L1, L2); choose one with --object"), std::string::npos) << r.err;
    // L2 has no fields set in the file, and generating from it still succeeds.
    Ok(desc, {"run", "GenerationLevel.GenerateCity", "--object", "L2"});
}

// Runs the built program as a process of its own, which also covers what the in-process tests
// skip: passing on the real command line and the exit code.
TEST_F(AuthorToolTest, TheBinaryListsItsCommandsAndExitsTwoOnBadArguments) {
    const std::string binary = BRAINRUN_AUTHOR_BINARY;
    // Hands the program's text to the caller and returns the exit code, so that one line can check
    // the code and the next lines can search the text.
    auto run = [](const std::string& command, std::string& output) {
        test::ProgramRun r = test::RunProgram(command);
        output = std::move(r.output);
        return r.exitCode;
    };
    std::string output;
    // The list of commands needs neither a scene nor a content folder.
    EXPECT_EQ(run(binary + " --commands", output), 0);
    for (const char* name : {"CameraFollow.Save", "GenerateRoad.CreateRoads", "GenerationLevel.CheckChangeCity",
                             "GenerationLevel.CreateFenceOnCenter", "GenerationLevel.FindMeshRenderer",
                             "GenerationLevel.GenerateCity", "GenerationLevel.NavigationBake"})
        EXPECT_NE(output.find(name), std::string::npos) << name;
    // A scene path with no command after it is a usage error; the file x.json does not have to
    // exist for that.
    EXPECT_EQ(run(binary + " " + (work.path() / "x.json").string(), output), 2);
    EXPECT_NE(output.find("usage:"), std::string::npos);
    const auto file = CopyScene("street.json");
    // The content folder is spelled out because this call does not go through Tool.
    EXPECT_EQ(run(binary + " --content-dir " + authoring_test::AuthoringContent().string() + " " + file.string() +
                      " run GenerationLevel.NavigationBake",
                  output),
              1) << output;  // nothing walkable before the street is built
    EXPECT_NE(output.find("no walkable NavMeshSurface"), std::string::npos) << output;
}

}  // namespace
