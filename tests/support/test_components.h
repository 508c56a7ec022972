// test_components.h -- small components and an asset used by the engine tests, and a trace that
// records callbacks in the order they happen.
#pragma once

#include <string>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/objects/reflect_json.h"

namespace test {

// Every callback of every traced component appends "<object>:<callback>" here.
inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}

class Recorder : public br::Component {
public:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationQuit() override { Note("OnApplicationQuit"); }

    void Note(const std::string& what) { Trace().push_back(name() + ":" + what); }
    void Ping() { Note("Ping"); }

    template <class F>
    void Reflect(F& f) {
        f("label", label);
    }
    std::string label;
};

// Runs its creation step before other components of a scene (like an event hub).
class EarlyBird : public br::Component {
public:
    void Awake() override { Trace().push_back(name() + ":EarlyAwake"); }
};

enum class Mood { Calm = 0, Angry = 1 };

struct Spot {
    br::Vector3 where{0.0f};
    float weight = 1.0f;
    template <class F>
    void Reflect(F& f) {
        f("where", where);
        f("weight", weight);
    }
};

class TestConfig : public br::Asset {
public:
    float speed = 1.0f;
    std::vector<std::string> names;
    template <class F>
    void Reflect(F& f) {
        f("speed", speed);
        f("names", names);
    }
};

// A component with one field of every kind the files support.
class Linker : public br::Component {
public:
    int count = 0;
    float speed = 0.0f;
    bool flag = false;
    std::string label;
    br::Vector3 offset{0.0f};
    br::Quaternion turn{1.0f, 0.0f, 0.0f, 0.0f};
    br::Color tint;
    Mood mood = Mood::Calm;
    br::Ref<br::GameObject> target;
    br::Ref<Linker> peer;
    std::vector<br::Ref<br::GameObject>> targets;
    std::vector<Spot> spots;
    br::AssetRef<TestConfig> config;

    template <class F>
    void Reflect(F& f) {
        f("count", count);
        f("speed", speed);
        f("flag", flag);
        f("label", label);
        f("offset", offset);
        f("turn", turn);
        f("tint", tint);
        f("mood", mood);
        f("target", target);
        f("peer", peer);
        f("targets", targets);
        f("spots", spots);
        f("config", config);
    }
};

inline void RegisterTestTypes() {
    br::RegisterComponent<Recorder>("Recorder");
    br::RegisterComponent<EarlyBird>("EarlyBird", -100);
    br::RegisterComponent<Linker>("Linker");
    br::RegisterAsset<TestConfig>("TestConfig");
}

}  // namespace test
