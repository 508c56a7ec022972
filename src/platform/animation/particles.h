// particles.h -- particle effects: dust puffs, hit sparks, confetti. A ParticleSystem emits from a
// cone or sphere at its object, simulates lifetime, velocity, gravity, size and colour over life
// at the animation step (headless too, with the engine's random source, so runs replay), and
// offers the live particles to the renderer as flat read-only arrays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/objects/component.h"
#include "platform/base/curve.h"
#include "platform/objects/engine.h"
#include "platform/base/math.h"

namespace br {

class ParticleWorld;

enum class ParticleShape : std::int32_t {
    Cone = 0,    // from a disc of `shapeRadius` at the object, within `shapeAngle` of its forward axis
    Sphere = 1,  // from inside a ball of `shapeRadius`, outwards in every direction
};

// `count` particles at once, `time` seconds into each cycle.
struct ParticleBurst {
    float time = 0.0f;
    int count = 10;
    template <class F>
    void Reflect(F& f) {
        f("time", time);
        f("count", count);
    }
};

// What the renderer draws: the live particles, in world space, in no particular order.
struct ParticleView {
    std::span<const Vector3> positions;
    std::span<const float> sizes;
    std::span<const Color> colors;
};

class ParticleSystem : public Component {
public:
    ParticleSystem();
    ~ParticleSystem() override;

    float duration = 5.0f;  // seconds of one emission cycle
    bool loop = true;
    bool playOnAwake = true;  // start playing whenever the object becomes active
    float startDelay = 0.0f;
    float startLifetime = 5.0f;
    float startSpeed = 5.0f;
    // Each particle's speed is startSpeed less up to this fraction of it (0..1), spread evenly over
    // the particles in turn (a golden-ratio sequence) rather than drawn, so that an effect shown
    // at the win leaves the random source, and so the rest of the run, as it was.
    float startSpeedSpread = 0.0f;
    float startSize = 1.0f;
    Color startColor;
    // A palette: when not empty, the particles take its colours in turn instead of startColor
    // (confetti); in turn rather than at random, for the same reason as the speed spread.
    std::vector<Color> startColors;
    // Colour over life: each particle's start colour times a blend from the first to the second.
    Color colorOverLifeStart;
    Color colorOverLifeEnd;
    // Size over life: a factor of the start size by age / lifetime (0..1); no keys keeps it.
    AnimationCurve sizeOverLife;
    float emissionRate = 10.0f;  // particles per second while emitting
    std::vector<ParticleBurst> bursts;
    int maxParticles = 1000;
    float gravity = 0.0f;  // multiple of 9.81 units per second squared, downwards
    ParticleShape shape = ParticleShape::Cone;
    float shapeAngle = 25.0f;  // degrees, cone only
    float shapeRadius = 1.0f;
    // Drawn after the screen's UI, over its panels and without the world's depth (a celebration
    // that shows in front of the win panel); otherwise drawn with the world.
    bool drawOverUi = false;

    template <class F>
    void Reflect(F& f) {
        f("duration", duration);
        f("loop", loop);
        f("playOnAwake", playOnAwake);
        f("startDelay", startDelay);
        f("startLifetime", startLifetime);
        f("startSpeed", startSpeed);
        f("startSpeedSpread", startSpeedSpread);
        f("startSize", startSize);
        f("startColor", startColor);
        f("startColors", startColors);
        f("colorOverLifeStart", colorOverLifeStart);
        f("colorOverLifeEnd", colorOverLifeEnd);
        f("sizeOverLife", sizeOverLife);
        f("emissionRate", emissionRate);
        f("bursts", bursts);
        f("maxParticles", maxParticles);
        f("gravity", gravity);
        f("shape", shape);
        f("shapeAngle", shapeAngle);
        f("shapeRadius", shapeRadius);
        f("drawOverUi", drawOverUi);
    }

    // Starts (or restarts) a cycle of emission; particles alive stay.
    void Play();
    // Stops emitting; live particles finish their lives unless `clear`.
    void Stop(bool clear = false);
    // Removes every live particle.
    void Clear();
    // Emits `count` particles now, playing or not (up to maxParticles).
    void Emit(int count);

    // Playing from Play() until Stop(), or until a non-looping cycle ended and its last particle died.
    bool isPlaying() const;
    bool isEmitting() const { return emitting_; }
    int particleCount() const { return static_cast<int>(positions_.size()); }
    ParticleView particles() const { return {positions_, sizes_, colors_}; }

    // One simulation step; called by the engine at the animation step.
    void Simulate(float dt);

    void OnBuilt() override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class ParticleWorld;
    void Spawn(int count);
    void EmitBetween(float from, float to);
    void Reserve();

    bool playing_ = false;
    bool emitting_ = false;
    float cycleTime_ = 0.0f;  // seconds into the cycle; negative during the start delay
    float emitDebt_ = 0.0f;   // fraction of a particle owed by the emission rate
    std::size_t spawned_ = 0;  // particles emitted so far: picks the palette colour and speed spread
    std::vector<Vector3> positions_;
    std::vector<Vector3> velocities_;
    std::vector<float> ages_;
    std::vector<float> lifetimes_;
    std::vector<float> sizes_;
    std::vector<float> baseSizes_;
    std::vector<Color> colors_;
    std::vector<Color> baseColors_;
    ParticleWorld* world_ = nullptr;
    int registered_ = -1;
    bool awake_ = false;  // on the world's list of systems to step
};

// Steps every enabled particle system at the animation step.
class ParticleWorld final : public EngineService, public EngineSystem {
public:
    explicit ParticleWorld(Engine& engine);
    ~ParticleWorld() override;
    void Animate(float dt) override;

    // The enabled systems of active objects, for drawing; a slot is empty (null) for a system
    // disabled since the last step.
    const std::vector<ParticleSystem*>& systems() const { return systems_; }

private:
    friend class ParticleSystem;
    void Add(ParticleSystem& p);
    void Remove(ParticleSystem& p);
    // Puts a registered system that may have something to step (playing, emitting or holding
    // particles) on the list of systems to step, in the order of registration.
    void Wake(ParticleSystem& p);
    std::vector<ParticleSystem*> systems_;
    // The registered systems that are playing, emitting or hold particles, in the order of
    // `systems_`: the only ones a step changes. A system leaves when a step finds it with nothing
    // left to do (which also ends its playing).
    std::vector<ParticleSystem*> awake_;
    bool holes_ = false;
};

}  // namespace br
