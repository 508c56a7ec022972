// author_tool.cpp -- brainrun-author: load a scene without running game code, edit it, run
// authoring commands, write it back canonically and only when it changed.
#include "tools/author_tool.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/objects/engine.h"
#include "platform/objects/json_text.h"
#include "platform/base/log.h"
#include "platform/objects/reflect_json.h"
#include "platform/objects/scene_writer.h"
#include "world/authoring/authoring_commands.h"
#include "world/authoring/file_write.h"
#include "world/generation_level.h"

namespace authoring {
namespace {

// Bad arguments: exit 2 with the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failed load, edit, command or write: exit 1.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Goes to the output stream for --help and to the error stream after a bad-argument message. The
// verbs, counts and options repeat what Verbs() enforces and what Session::Execute or Main carries
// out, so a change to a command touches all of these places.
const char* const kUsage =
    "usage:\n"
    "  brainrun-author [--content-dir DIR] SCENE list\n"
    "  brainrun-author [--content-dir DIR] SCENE get OBJECT COMPONENT FIELD\n"
    "  brainrun-author [--content-dir DIR] SCENE set OBJECT COMPONENT FIELD JSON\n"
    "  brainrun-author [--content-dir DIR] SCENE append OBJECT COMPONENT FIELD JSON\n"
    "  brainrun-author [--content-dir DIR] SCENE remove OBJECT COMPONENT FIELD INDEX\n"
    "  brainrun-author [--content-dir DIR] SCENE add TEMPLATE [--name NAME] [--parent OBJECT] [--position X,Y,Z] "
    "[--euler X,Y,Z]\n"
    "  brainrun-author [--content-dir DIR] SCENE delete OBJECT\n"
    "  brainrun-author [--content-dir DIR] SCENE run COMPONENT.COMMAND [--object OBJECT]\n"
    "  brainrun-author [--content-dir DIR] SCENE batch FILE\n"
    "  brainrun-author [--content-dir DIR] SCENE new NAME\n"
    "  brainrun-author --commands\n"
    "OBJECT is a path of names from a root (\"Street/Block(Clone)\") or #N, the N-th line of `list`.\n"
    "COMPONENT is a component type, or TYPE#K for the K-th of that type on the object.\n"
    "JSON is a value as in scene files; references are {\"path\": \"A/B\"}, {\"template\": \"Name\"} or null.\n";

// ---- arguments ----------------------------------------------------------------------------

struct Op {
    std::string verb;
    // ParseOp has checked the count against Verbs(), which is why the executing methods index this
    // without testing its size.
    std::vector<std::string> args;                // positional, after the verb
    // Keys keep their dashes, as in "--parent", and are looked up in that form.
    std::map<std::string, std::string> options;   // --name value
    std::string where;                            // "batch.txt:3: " for messages, else empty
};

// The one table ParseOp checks against. A count is exact, not a minimum, and an empty option list
// means that the verb takes words beginning with -- as plain arguments.
const std::map<std::string, std::pair<std::size_t, std::vector<std::string>>>& Verbs() {
    // verb -> (positional count, allowed options)
    static const std::map<std::string, std::pair<std::size_t, std::vector<std::string>>> verbs = {
        {"list", {0, {}}},
        {"get", {3, {}}},
        {"set", {4, {}}},
        {"append", {4, {}}},
        {"remove", {4, {}}},
        {"add", {1, {"--name", "--parent", "--position", "--euler"}}},
        {"delete", {1, {}}},
        {"run", {1, {"--object"}}},
        {"batch", {1, {}}},
        {"new", {1, {}}},
    };
    return verbs;
}

// Used for the command line (empty where) and for each batch line, so both obey the same rules.
// The words of add Tree --position 0,0,-2 give args {"Tree"} and options {"--position": "0,0,-2"};
// options may stand before or after the positional words.
Op ParseOp(const std::vector<std::string>& words, std::string where) {
    Op op;
    op.where = std::move(where);
    if (words.empty()) throw UsageError(op.where + "no command given");
    op.verb = words[0];
    auto verb = Verbs().find(op.verb);
    if (verb == Verbs().end()) throw UsageError(op.where + "unknown command \"" + op.verb + "\"");
    const auto& [count, allowed] = verb->second;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Only verbs that have options look for them, so a value beginning with -- still reaches
        // set as a positional word. A bare -- is positional for every verb.
        if (!allowed.empty() && w.size() > 2 && w.rfind("--", 0) == 0) {
            if (std::find(allowed.begin(), allowed.end(), w) == allowed.end())
                throw UsageError(op.where + op.verb + ": unknown option " + w);
            // The next word is taken as the value whatever it looks like, so --position -1,0,2
            // needs no special quoting.
            if (i + 1 >= words.size()) throw UsageError(op.where + op.verb + ": " + w + " needs a value");
            if (!op.options.emplace(w, words[i + 1]).second)
                throw UsageError(op.where + op.verb + ": " + w + " given twice");
            ++i;
            continue;
        }
        op.args.push_back(w);
    }
    if (op.args.size() != count)
        throw UsageError(op.where + op.verb + ": expected " + std::to_string(count) + " argument" +
                         (count == 1 ? "" : "s") + ", got " + std::to_string(op.args.size()));
    return op;
}

// Splits a batch line into words: blanks separate, '...' and "..." quote (a backslash escapes the
// next character inside double quotes and outside quotes).
std::vector<std::string> SplitWords(const std::string& line, const std::string& where) {
    // JSON in a batch line needs single quotes around it: '{"path": "A B"}' stays one word with
    // its double quotes intact. Without them the double quotes are consumed as quoting and the
    // blank after the colon splits the text into {path: and A B}.
    std::vector<std::string> words;
    std::string current;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quote) {
            if (ch == quote) {
                quote = 0;
            } else if (ch == '\\' && quote == '"' && i + 1 < line.size()) {
                current += line[++i];
            } else {
                current += ch;
            }
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            if (inWord) words.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is emptied before the next word
            // is collected.
            current.clear();
            inWord = false;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
            // Marks a word as begun even before it has a character, so "" yields an empty argument
            // rather than nothing. A closing quote does not end the word: a'b c'd is the single
            // word ab cd.
            inWord = true;
        } else if (ch == '\\' && i + 1 < line.size()) {
            current += line[++i];
            inWord = true;
        } else {
            current += ch;
            inWord = true;
        }
    }
    if (quote) throw UsageError(where + "unterminated quote");
    if (inWord) words.push_back(std::move(current));
    return words;
}

br::Vector3 ParseTriple(const std::string& text, const std::string& what) {
    br::Vector3 v{0.0f};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',', start);
        // A comma must follow the first two numbers and must not follow the third: "1,2" fails at
        // i = 1 and "1,2,3,4" at i = 2.
        if ((i < 2) != (comma != std::string::npos)) throw UsageError(what + " must be X,Y,Z, got \"" + text + "\"");
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const float f = std::strtof(part.c_str(), &end);
        // strtof stops at the first character it cannot use, so end has to reach the end of the
        // part, which refuses "1m". It also reads "inf" and "nan", which isfinite refuses.
        if (part.empty() || end != part.c_str() + part.size() || !std::isfinite(f))
            throw UsageError(what + " must be three numbers X,Y,Z, got \"" + text + "\"");
        v[i] = f;
        start = comma + 1;
    }
    return v;
}

br::Json ParseJsonArg(const std::string& text, const std::string& where) {
    br::Json value;
    std::string error;
    if (!br::ParseJsonText(text, "value", value, error)) throw UsageError(where + "not a JSON value: " + text + " (" + error + ")");
    return value;
}

// ---- the loaded scene ----------------------------------------------------------------------

class Session {
public:
    Session(br::Engine& engine, std::filesystem::path file, std::ostream& out)
        : engine_(engine), file_(std::move(file)), out_(out) {}

    // Has to succeed before Execute or Save, because scene_ is null until then. before_ holds the
    // scene as the writer would put it, not the text read from disk, so a file that differs only
    // in layout does not count as changed.
    void Load() {
        const std::string text = ReadWholeFile(file_);
        std::string error;
        if (!engine_.LoadSceneText(text, file_.string(), &error)) throw ToolError(error);
        scene_ = &engine_.scenes().activeScene();
        before_ = br::WriteSceneFileText(*scene_, engine_.resources());
    }

    // Writes the scene when an edit changed it; returns whether it wrote.
    bool Save() {
        const std::string after = br::WriteSceneFileText(*scene_, engine_.resources());
        if (after == before_) return false;
        try {
            return WriteFileIfChanged(file_, after);
        } catch (const std::runtime_error& e) {
            throw ToolError(e.what());
        }
    }

    void Execute(const Op& op) {
        // Set before anything else, since Fail puts it in front of the messages of this operation.
        // Operations work on the live scene, so a later one in a batch sees the results of the
        // earlier ones.
        where_ = op.where;
        if (op.verb == "list") List();
        else if (op.verb == "get") out_ << FieldForUser(Component(*Object(op.args[0]), op.args[1]), op.args[2]).dump() << "\n";
        else if (op.verb == "set") Set(op);
        else if (op.verb == "append") Append(op);
        else if (op.verb == "remove") Remove(op);
        else if (op.verb == "add") Add(op);
        else if (op.verb == "delete") Delete(op);
        else if (op.verb == "run") Run(op);
        else throw UsageError(op.where + op.verb + " cannot be used here");
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { throw ToolError(where_ + file_.string() + ": " + what); }

    // ---- objects by path ----
    std::vector<br::GameObject*> Ordered() const {
        // Depth first, each parent before its children; #N is a position in this order. It is
        // built anew at each call, so numbers move after an add or delete: once a childless #2 is
        // deleted in a batch, the former #3 answers to #2.
        std::vector<br::GameObject*> out;
        std::function<void(br::GameObject&)> visit = [&](br::GameObject& go) {
            out.push_back(&go);
            for (br::Transform* child : go.transform().children()) visit(child->gameObject());
        };
        for (br::GameObject* root : scene_->roots()) visit(*root);
        return out;
    }

    // Climbs from the object to its root, putting each ancestor's name in front. Paths need not be
    // unique: two children of Street that are both called Block share "Street/Block".
    static std::string PathOf(const br::GameObject& go) {
        std::string path = go.name();
        for (const br::Transform* t = go.transform().parent(); t; t = t->parent()) path = t->gameObject().name() + "/" + path;
        return path;
    }

    std::vector<br::GameObject*> Matches(const std::string& path) const {
        std::vector<br::GameObject*> out;
        for (br::GameObject* go : Ordered()) {
            // Whole paths are compared, so "Block" does not find "Street/Block".
            if (PathOf(*go) == path) out.push_back(go);
        }
        return out;
    }

    // The path a user can give back for `go`: its path of names, or #N when names repeat.
    std::string NameFor(const br::GameObject& go) const {
        const std::string path = PathOf(go);
        if (Matches(path).size() == 1) return path;
        const auto all = Ordered();
        const auto it = std::find(all.begin(), all.end(), &go);
        // Positions count from 0 and the user's numbers from 1. The object must belong to this
        // scene, or the result would be one past the last number.
        return "#" + std::to_string(it - all.begin() + 1);
    }

    // Returns an object or throws, so callers dereference the result directly. A leading # means a
    // number and not a name, and a path shared by several objects is refused rather than settled
    // by taking the first.
    br::GameObject* Object(const std::string& spec) const {
        if (!spec.empty() && spec[0] == '#') {
            const auto all = Ordered();
            std::size_t n = 0;
            // Conversion has to use up the text after the #, which refuses "#" and "#2x"; a number
            // too large for size_t is reported through ec, and "#0" is caught by the lower bound.
            const auto [end, ec] = std::from_chars(spec.data() + 1, spec.data() + spec.size(), n);
            if (ec != std::errc() || end != spec.data() + spec.size() || n < 1)
                Fail("\"" + spec + "\" is not an object number (#1, #2, ...)");
            if (n > all.size()) Fail("no object " + spec + "; the scene has " + std::to_string(all.size()) + " objects");
            return all[n - 1];
        }
        const auto found = Matches(spec);
        if (found.empty()) Fail("no object \"" + spec + "\"");
        if (found.size() > 1)
            Fail(std::to_string(found.size()) + " objects are at \"" + spec + "\"; name one by its number from list (" +
                 NameFor(*found[0]) + ", ...)");
        return found[0];
    }

    // "Text#2" splits into type "Text" and nth 2; without a # the first component of the type is
    // meant. On failure the message lists the types the object does have.
    br::Component& Component(br::GameObject& go, const std::string& spec) const {
        std::string type = spec;
        std::size_t nth = 1;
        if (const std::size_t hash = spec.find('#'); hash != std::string::npos) {
            type = spec.substr(0, hash);
            const auto [end, ec] = std::from_chars(spec.data() + hash + 1, spec.data() + spec.size(), nth);
            if (ec != std::errc() || end != spec.data() + spec.size() || nth < 1)
                Fail("\"" + spec + "\" is not a component (TYPE or TYPE#K)");
        }
        std::size_t seen = 0;
        for (const auto& c : go.components()) {
            // seen goes up only when the type matches, because && stops at the first false test. K
            // therefore counts components of that type and not positions on the object.
            if (c->type().name == type && ++seen == nth) return *c;
        }
        std::string have;
        for (const auto& c : go.components()) have += (have.empty() ? "" : ", ") + c->type().name;
        Fail("object \"" + PathOf(go) + "\" has no component " + spec + (have.empty() ? "" : " (it has " + have + ")"));
    }

    // ---- fields in the user's form ----
    // Fields of a component with references as ids of one numbering of the whole scene.
    br::Json FileFields(br::Component& c, std::map<std::int64_t, const br::Object*>& byId) const {
        // Objects and components across the whole scene get their ids before the component is
        // written, so a reference to any of them has an entry in byId that ToUser can turn back
        // into an object.
        br::WriteContext ctx(br::WriteContext::Mode::File, &engine_.resources());
        for (br::GameObject* go : Ordered()) {
            byId[ctx.Assign(go)] = go;
            for (const auto& comp : go->components()) byId[ctx.Assign(comp.get())] = comp.get();
        }
        br::Json fields = br::Json::object();
        br::reflect::JsonValue v{fields};
        c.type().write(&c, v, ctx);
        return fields;
    }

    // Walks arrays and objects and replaces each {"ref": n} by the path of the object it leads to.
    // A reference to a component becomes the path of its object, without the component's type;
    // WriteField finds a fitting component again when the value is written. Other values,
    // {"template": ...} among them, keep their form.
    br::Json ToUser(const br::Json& j, const std::map<std::int64_t, const br::Object*>& byId) const {
        if (j.is_object() && j.size() == 1 && j.contains("ref") && j["ref"].is_number_integer()) {
            const br::Object* o = byId.at(j["ref"].get<std::int64_t>());
            const auto* go = dynamic_cast<const br::GameObject*>(o);
            if (!go) go = &dynamic_cast<const br::Component*>(o)->gameObject();
            return br::Json{{"path", NameFor(*go)}};
        }
        if (j.is_array()) {
            br::Json out = br::Json::array();
            for (const auto& e : j) out.push_back(ToUser(e, byId));
            return out;
        }
        if (j.is_object()) {
            br::Json out = br::Json::object();
            for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = ToUser(it.value(), byId);
            return out;
        }
        return j;
    }

    // Serves get, append and remove. Its references are in the form FromUser accepts, so a list
    // read here can be changed and handed straight to WriteField.
    br::Json FieldForUser(br::Component& c, const std::string& field) const {
        std::map<std::int64_t, const br::Object*> byId;
        const br::Json fields = FileFields(c, byId);
        auto it = fields.find(field);
        // UnknownField does not return, so the iterator is valid below.
        if (it == fields.end()) UnknownField(c, fields, field);
        return ToUser(*it, byId);
    }

    [[noreturn]] void UnknownField(br::Component& c, const br::Json& fields, const std::string& field) const {
        std::string names;
        for (auto it = fields.begin(); it != fields.end(); ++it) names += (names.empty() ? "" : ", ") + it.key();
        Fail("object \"" + PathOf(c.gameObject()) + "\", component \"" + c.type().name + "\" has no field \"" + field +
             "\"" + (names.empty() ? " (it has no fields)" : " (its fields: " + names + ")"));
    }

    // {"path": P} becomes {"ref": n} with n an entry of `targets`.
    br::Json FromUser(const br::Json& j, std::vector<br::GameObject*>& targets) const {
        if (j.is_object()) {
            // A ref is refused at any depth. WriteField numbers its targets for one write only, so
            // a number supplied by the user would point at an unrelated entry or at none.
            if (j.contains("ref") || (j.size() == 1 && j.contains("handle")))
                Fail("references are written {\"path\": \"A/B\"} (or #N), {\"template\": \"Name\"} or null, not {\"ref\": ...}");
            if (j.size() == 1 && j.contains("path")) {
                if (!j["path"].is_string()) Fail("\"path\" must name an object");
                targets.push_back(Object(j["path"].get<std::string>()));
                // The size after push_back makes ids start at 1: the second path in a value gets
                // {"ref": 2} and is stored at targets[1].
                return br::Json{{"ref", static_cast<std::int64_t>(targets.size())}};
            }
            br::Json out = br::Json::object();
            for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = FromUser(it.value(), targets);
            return out;
        }
        if (j.is_array()) {
            br::Json out = br::Json::array();
            for (const auto& e : j) out.push_back(FromUser(e, targets));
            return out;
        }
        return j;
    }

    // The common write step of set, append and remove. It checks that the field exists, turns
    // paths into numbered targets, lets the component's own reader take a JSON object holding just
    // this field, then settles the references the reader left open.
    void WriteField(br::Component& c, const std::string& field, const br::Json& value) {
        std::map<std::int64_t, const br::Object*> byId;
        const br::Json current = FileFields(c, byId);
        if (!current.contains(field)) UnknownField(c, current, field);
        std::vector<br::GameObject*> targets;
        br::Json fields = br::Json::object();
        fields[field] = FromUser(value, targets);
        br::ReadContext ctx(where_ + file_.string(), &engine_.resources());
        ctx.SetObject(PathOf(c.gameObject()));
        ctx.SetComponent(c.type().name);
        try {
            c.type().read(&c, br::reflect::JsonValue{fields}, ctx);
            // The reader knows a reference only by its id, so the target is supplied here. assign
            // answers false when the field cannot hold what it is offered: the object itself is
            // tried first, then its components in order, and the first one accepted wins.
            for (auto& fix : ctx.fixups()) {
                br::GameObject* go = targets.at(static_cast<std::size_t>(fix.id - 1));
                if (fix.assign(go)) continue;
                bool done = false;
                for (const auto& comp : go->components()) {
                    if ((done = fix.assign(comp.get()))) break;
                }
                if (!done) throw br::LoadError{fix.where + ": \"" + PathOf(*go) + "\" has nothing of the field's type"};
            }
        } catch (const br::LoadError& e) {
            // A rejected value ends the run with exit 1. Main then never gets to Save, so whatever
            // the reader already changed stays in memory.
            throw ToolError(e.message);
        }
        // Comes after the references are settled, so the command it may start finds complete
        // lists.
        AfterListEdit(c, field);
    }

    // With its generator switched on, GenerationLevel keeps the street in line with its lists after
    // every edit of them, as the designer expects of a live street.
    void AfterListEdit(br::Component& c, const std::string& field) {
        auto* level = dynamic_cast<GenerationLevel*>(&c);
        if (!level || !level->IsUseGenerationLevel) return;
        // Just these two lists start the command. Setting another field, IsUseGenerationLevel
        // included, does not, and each list edit in a batch starts it separately.
        if (field != "locationTemplates" && field != "repeaters") return;
        RunCommand(c, "GenerationLevel", "CheckChangeCity");
    }

    void Set(const Op& op) {
        br::Component& c = Component(*Object(op.args[0]), op.args[1]);
        // The JSON text is parsed only when the operation runs. A malformed value in a batch
        // therefore turns up after earlier lines have changed the scene in memory, but before
        // anything is saved.
        WriteField(c, op.args[2], ParseJsonArg(op.args[3], op.where));
    }

    void Append(const Op& op) {
        br::Component& c = Component(*Object(op.args[0]), op.args[1]);
        // The list is taken in the user's form because the whole of it goes back through
        // WriteField, and FromUser would refuse the file form with its ref numbers.
        br::Json list = FieldForUser(c, op.args[2]);
        if (!list.is_array()) Fail("field \"" + op.args[2] + "\" of " + c.type().name + " is not a list");
        list.push_back(ParseJsonArg(op.args[3], op.where));
        WriteField(c, op.args[2], list);
    }

    void Remove(const Op& op) {
        br::Component& c = Component(*Object(op.args[0]), op.args[1]);
        std::size_t index = 0;
        const std::string& text = op.args[3];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
        // As the index is unsigned, "-1" fails here just as "2x" does. A malformed index is a
        // usage error with exit 2, while one beyond the list fails below with exit 1.
        if (ec != std::errc() || end != text.data() + text.size())
            throw UsageError(op.where + "remove: INDEX must be a whole number from 0, got \"" + text + "\"");
        br::Json list = FieldForUser(c, op.args[2]);
        if (!list.is_array()) Fail("field \"" + op.args[2] + "\" of " + c.type().name + " is not a list");
        // Indices count from 0, unlike object and component numbers: a list of three entries
        // accepts 0 to 2, and an empty list accepts none.
        if (index >= list.size())
            Fail("field \"" + op.args[2] + "\" has " + std::to_string(list.size()) + " entries; there is no index " + text);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        WriteField(c, op.args[2], list);
    }

    void List() {
        const auto all = Ordered();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const br::GameObject& go = *all[i];
            std::string comps;
            for (const auto& c : go.components()) comps += (comps.empty() ? "" : ",") + c->type().name;
            // Columns are separated by tabs: number, path, component types. A fourth column with
            // the source template follows only for objects that have one, so readers of this
            // output must allow for both lengths.
            out_ << "#" << (i + 1) << "\t" << PathOf(go) << "\t" << comps;
            if (!go.sourceTemplate().empty()) out_ << "\t" << go.sourceTemplate();
            out_ << "\n";
        }
    }

    void Add(const Op& op) {
        std::string error;
        br::GameObject* templ = engine_.resources().LoadTemplateOrError(op.args[0], error);
        if (!templ) Fail(error);
        br::Transform* parent = nullptr;
        // The parent and both triples are resolved before the copy is made, so a bad option stops
        // the operation without leaving a half-placed object in the scene.
        if (auto it = op.options.find("--parent"); it != op.options.end()) parent = &Object(it->second)->transform();
        std::optional<br::Vector3> position, euler;
        if (auto it = op.options.find("--position"); it != op.options.end()) position = ParseTriple(it->second, "--position");
        if (auto it = op.options.find("--euler"); it != op.options.end()) euler = ParseTriple(it->second, "--euler");
        br::GameObject* go = engine_.Instantiate(*templ, parent);
        if (!go) Fail("template \"" + op.args[0] + "\" could not be copied");
        auto name = op.options.find("--name");
        // The name is set in both cases, so it never depends on what the copying step called the
        // new object.
        go->SetName(name != op.options.end() ? name->second : templ->name());
        // Position and rotation are local, thus relative to the parent when --parent is given.
        // Without the options the copy keeps the placement Instantiate gave it.
        if (position) go->transform().SetLocalPosition(*position);
        if (euler) go->transform().SetLocalRotation(br::EulerDegrees(*euler));
        // Asked for after naming, so the printed text is what a following command can use. It
        // becomes #N when another object already has the same path.
        out_ << "added " << NameFor(*go) << "\n";
    }

    void Delete(const Op& op) {
        br::GameObject* go = Object(op.args[0]);
        // The path is taken first because the object must not be touched once it is destroyed.
        // Destruction is immediate, so the next operation of a batch and the final save no longer
        // meet the object.
        const std::string path = PathOf(*go);
        engine_.DestroyImmediate(go);
        out_ << "deleted " << path << "\n";
    }

    void Run(const Op& op) {
        const std::string& name = op.args[0];
        const std::size_t dot = name.find('.');
        // Without a dot, npos makes substr return the whole name as the type, and the command
        // stays empty.
        const std::string type = name.substr(0, dot);
        const std::string command = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        // The command is looked up before any component, so a misspelt name is answered with the
        // list of commands rather than with a complaint about the scene.
        if (!FindCommand(type, command)) {
            std::string known;
            for (const std::string& n : CommandNames()) known += "\n  " + n;
            throw UsageError(op.where + "unknown authoring command \"" + name + "\"; the commands are:" + known);
        }
        br::Component* target = nullptr;
        if (auto it = op.options.find("--object"); it != op.options.end()) {
            // With --object the first component of the type on that object is taken. Without it
            // the scene must hold exactly one, since choosing among several would make the result
            // depend on object order.
            target = &Component(*Object(it->second), type);
        } else {
            std::vector<br::Component*> found;
            for (br::GameObject* go : Ordered()) {
                for (const auto& c : go->components()) {
                    if (c->type().name == type) found.push_back(c.get());
                }
            }
            if (found.empty()) Fail("no " + type + " component in the scene");
            if (found.size() > 1) {
                std::string paths;
                for (br::Component* c : found) paths += (paths.empty() ? "" : ", ") + NameFor(c->gameObject());
                Fail(std::to_string(found.size()) + " " + type + " components (on " + paths + "); choose one with --object");
            }
            target = found[0];
        }
        RunCommand(*target, type, command);
    }

    // Calls the result of FindCommand without testing it, so the name must be registered: Run has
    // checked it, and AfterListEdit relies on CheckChangeCity having been registered at start-up.
    void RunCommand(br::Component& c, const std::string& type, const std::string& command) {
        CommandContext ctx{engine_, *scene_, file_, {}};
        try {
            FindCommand(type, command)(c, ctx);
        } catch (const std::exception& e) {
            Fail(type + "." + command + ": " + e.what());
        }
        // Reached only when the command returned normally; messages gathered before an exception
        // are dropped, because Fail leaves the method.
        for (const std::string& m : ctx.messages) out_ << m << "\n";
    }

    br::Engine& engine_;
    std::filesystem::path file_;
    std::ostream& out_;
    br::Scene* scene_ = nullptr;
    std::string before_;
    std::string where_;
};

// A folder of its own for the engine's settings store, so the tool never touches the player's.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        static int counter = 0;
        // The process id keeps tools running at the same time apart, and the counter keeps calls
        // within one process apart: process 4211 uses brainrun-author-4211-1 first, then -2.
        path = std::filesystem::temp_directory_path() /
               ("brainrun-author-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    }
    ~ScratchDir() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do. A folder that cannot be removed does not change the tool's result.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Works in stages: takes off the folder option, answers --help and --commands without an engine,
// checks the operation or the whole batch, then builds the engine and either writes a new scene or
// loads, edits and saves one. Errors leave as exceptions, which RunAuthorTool turns into exit
// codes.
int Main(const std::vector<std::string>& argv, std::ostream& out) {
    std::vector<std::string> args = argv;
    std::filesystem::path contentDir;
    // Recognised only as the first argument; the pair is removed so that the scene file is args[0]
    // from here on.
    if (!args.empty() && args[0] == "--content-dir") {
        if (args.size() < 2) throw UsageError("--content-dir needs a folder");
        contentDir = args[1];
        args.erase(args.begin(), args.begin() + 2);
        if (!std::filesystem::is_directory(contentDir))
            throw UsageError("--content-dir " + contentDir.string() + " is not a folder");
    }
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return kExitOk;
    }
    if (args.size() == 1 && args[0] == "--commands") {
        for (const std::string& n : CommandNames()) out << n << "\n";
        return kExitOk;
    }
    if (args.size() < 2) throw UsageError(args.empty() ? "no scene file given" : "no command given");
    const std::filesystem::path file = args[0];
    const Op op = ParseOp(std::vector<std::string>(args.begin() + 1, args.end()), "");

    // Batch lines are all checked before the scene is loaded.
    std::vector<Op> ops;
    // This stage checks verbs, argument counts and options. Object names, JSON values and command
    // names need the loaded scene or the executing method and are checked as each operation runs.
    if (op.verb == "batch") {
        std::string text;
        try {
            text = ReadWholeFile(op.args[0]);
        } catch (const std::runtime_error& e) {
            throw ToolError(e.what());
        }
        std::istringstream lines(text);
        std::string line;
        // n counts blank lines too, so the number in a message is the line's number in the batch
        // file.
        for (int n = 1; std::getline(lines, line); ++n) {
            const std::string where = op.args[0] + ":" + std::to_string(n) + ": ";
            std::vector<std::string> words = SplitWords(line, where);
            if (words.empty() || words[0].rfind("#", 0) == 0) continue;
            Op each = ParseOp(words, where);
            // Both verbs pass ParseOp but are carried out by Main itself, so Execute has no branch
            // for them.
            if (each.verb == "batch" || each.verb == "new") throw UsageError(where + each.verb + " cannot be used in a batch");
            ops.push_back(std::move(each));
        }
    } else if (op.verb != "new") {
        // A single command runs as a batch of one; new leaves the list empty and returns before a
        // session is made.
        ops.push_back(op);
    }

    // Declared before the engine so that it is destroyed after it: the folder must outlast the
    // engine that keeps its data there.
    ScratchDir scratch;
    br::EngineOptions options;
    options.contentDir = contentDir;
    options.dataDir = scratch.path;
    options.authoring = true;
    br::Engine engine(options);

    if (op.verb == "new") {
        if (std::filesystem::exists(file)) throw ToolError(file.string() + ": already exists; not overwritten");
        br::Scene empty(op.args[0], -1);
        try {
            WriteFileIfChanged(file, br::WriteSceneFileText(empty, engine.resources()));
        } catch (const std::runtime_error& e) {
            throw ToolError(e.what());
        }
        out << file.string() << ": written\n";
        return kExitOk;
    }

    Session session(engine, file, out);
    try {
        session.Load();
    } catch (const std::runtime_error& e) {
        throw ToolError(e.what());
    }
    // Any verb but list and get counts as an edit, even when it changes nothing; Save then
    // compares the texts and the line says "unchanged".
    bool edits = false;
    for (const Op& each : ops) {
        session.Execute(each);
        edits = edits || (each.verb != "list" && each.verb != "get");
    }
    // The scene is saved once, after the last operation. An exception from any of them skips this,
    // so a batch that fails at its fifth line does not save the first four.
    if (edits) out << file.string() << (session.Save() ? ": written\n" : ": unchanged\n");
    return kExitOk;
}

}  // namespace

std::string AuthorToolUsage() { return kUsage; }

int RunAuthorTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Has to exist before Main runs, so that the engine's log lines are still at hand for the loop
    // below.
    br::log::Capture capture;
    int code = kExitOk;
    std::string message;
    try {
        code = Main(args, out);
    } catch (const UsageError& e) {
        message = e.what();
        code = kExitUsage;
    } catch (const ToolError& e) {
        // UsageError and ToolError both derive from std::exception, so their handlers must stand
        // before the general one; otherwise a usage error would end with the code for a failed
        // run.
        message = e.what();
        code = kExitFailed;
    } catch (const std::exception& e) {
        message = e.what();
        code = kExitFailed;
    }
    // The engine's own warnings and errors (a template that could not be read, ...) are shown
    // once, before the tool's message.
    for (const br::log::Line& line : capture.Lines()) {
        // A failed load can put the same text in the log and in the exception, so a line equal to
        // the message is left out here and appears once, below.
        if (line.level != br::log::Level::Info && line.text != message) err << line.text << "\n";
    }
    if (!message.empty()) {
        err << "brainrun-author: " << message << "\n";
        // The usage follows only when the arguments were at fault. After a failed load or edit it
        // would bury the message that matters.
        if (code == kExitUsage) err << kUsage;
    }
    return code;
}

}  // namespace authoring
