// particles.cpp -- emission and simulation of particle systems, in flat arrays that stop
// allocating once they have grown to the system's maximum.
#include "platform/animation/particles.h"

#include <algorithm>
#include <cmath>

namespace br {

namespace {

constexpr float kGravity = 9.81f;

Color Lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color Multiply(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

}  // namespace

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem() {
    if (world_) world_->Remove(*this);
}

// The particle arrays are made with the scene, so that playing it (a pooled effect shown again
// and again, or an effect first switched on in the middle of play) allocates nothing.
void ParticleSystem::OnBuilt() { Reserve(); }
void ParticleSystem::Awake() { Reserve(); }

void ParticleSystem::OnEnable() {
    world_ = &engine().GetService<ParticleWorld>();
    world_->Add(*this);
    if (playOnAwake) Play();
}

void ParticleSystem::OnDisable() {
    // An effect switched off is gone; switched on again it starts afresh.
    Stop(true);
    if (world_) world_->Remove(*this);
}

void ParticleSystem::Reserve() {
    const auto n = static_cast<std::size_t>(std::max(0, maxParticles));
    if (positions_.capacity() >= n) return;
    positions_.reserve(n);
    velocities_.reserve(n);
    ages_.reserve(n);
    lifetimes_.reserve(n);
    sizes_.reserve(n);
    baseSizes_.reserve(n);
    colors_.reserve(n);
    baseColors_.reserve(n);
}

void ParticleSystem::Play() {
    Reserve();
    playing_ = true;
    emitting_ = true;
    cycleTime_ = -std::max(0.0f, startDelay);
    emitDebt_ = 0.0f;
    if (world_) world_->Wake(*this);
}

void ParticleSystem::Stop(bool clear) {
    playing_ = false;
    emitting_ = false;
    if (clear) Clear();
}

void ParticleSystem::Clear() {
    positions_.clear();
    velocities_.clear();
    ages_.clear();
    lifetimes_.clear();
    sizes_.clear();
    baseSizes_.clear();
    colors_.clear();
    baseColors_.clear();
}

void ParticleSystem::Emit(int count) {
    Reserve();
    Spawn(count);
    if (world_ && !positions_.empty()) world_->Wake(*this);
}

bool ParticleSystem::isPlaying() const { return playing_ && (emitting_ || !positions_.empty()); }

void ParticleSystem::Spawn(int count) {
    if (count <= 0 || !(startLifetime > 0.0f)) return;
    const int room = std::max(0, maxParticles) - particleCount();
    count = std::min(count, room);
    if (count <= 0) return;
    Random& rng = engine().random();
    const Transform& t = transform();
    const Vector3 origin = t.position();
    const Quaternion rot = t.rotation();
    // Headless particles never move (Simulate), so nothing reads their velocity: it is left at
    // zero, with the random numbers drawn as ever.
    const bool moves = !engine().isHeadless();
    for (int i = 0; i < count; ++i) {
        Vector3 localPos(0.0f);
        Vector3 localDir(0.0f, 0.0f, 1.0f);
        if (shape == ParticleShape::Sphere) {
            // Uniform direction, then a uniform point in the ball along it.
            const float z = rng.Range(-1.0f, 1.0f);
            const float a = rng.Range(0.0f, 2.0f * glm::pi<float>());
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            localDir = Vector3(r * std::cos(a), r * std::sin(a), z);
            localPos = localDir * (shapeRadius * std::cbrt(rng.Value()));
        } else {
            // A point on the base disc, and a direction that leans outwards with the point's
            // distance from the centre, up to the cone's angle at the rim.
            const float a = rng.Range(0.0f, 2.0f * glm::pi<float>());
            const float d = std::sqrt(rng.Value());
            const Vector3 radial(std::cos(a), std::sin(a), 0.0f);
            localPos = radial * (shapeRadius * d);
            if (moves) {
                const float lean = glm::radians(std::clamp(shapeAngle, 0.0f, 90.0f)) * d;
                localDir = radial * std::sin(lean) + Vector3(0.0f, 0.0f, std::cos(lean));
            }
        }
        positions_.push_back(origin + rot * localPos);
        const std::size_t k = spawned_++;
        if (moves) {
            const float spread = std::clamp(startSpeedSpread, 0.0f, 1.0f);
            const double turn = static_cast<double>(k % 4096) * 0.6180339887498949;
            const float speed = startSpeed * (1.0f - spread * static_cast<float>(turn - std::floor(turn)));
            velocities_.push_back(rot * localDir * speed);
        } else {
            velocities_.push_back(Vector3(0.0f));
        }
        ages_.push_back(0.0f);
        lifetimes_.push_back(startLifetime);
        baseSizes_.push_back(startSize);
        sizes_.push_back(startSize * (sizeOverLife.keys.empty() ? 1.0f : sizeOverLife.Evaluate(0.0f)));
        const Color base = startColors.empty() ? startColor : startColors[k % startColors.size()];
        baseColors_.push_back(base);
        colors_.push_back(Multiply(base, colorOverLifeStart));
    }
}

void ParticleSystem::EmitBetween(float from, float to) {
    // Half-open [from, to): a burst on a step boundary goes out exactly once.
    emitDebt_ += std::max(0.0f, emissionRate) * (to - from);
    // The slack keeps summed frame times (0.99999 for a second) from dropping a due particle.
    const int n = static_cast<int>(emitDebt_ + 1e-3f);
    emitDebt_ = std::max(0.0f, emitDebt_ - static_cast<float>(n));
    Spawn(n);
    for (const ParticleBurst& b : bursts) {
        if (b.time >= from && b.time < to) Spawn(b.count);
    }
}

void ParticleSystem::Simulate(float dt) {
    if (dt <= 0.0f) return;
    if (emitting_) {
        if (!(duration > 0.0f)) {
            emitting_ = false;
        } else {
            float from = cycleTime_;
            float to = from + dt;
            // A long step may finish a cycle and start the next; a few at most are replayed.
            for (int cycles = 0; emitting_; ++cycles) {
                const float end = std::min(to, duration);
                if (end > std::max(from, 0.0f)) EmitBetween(std::max(from, 0.0f), end);
                if (to < duration) {
                    cycleTime_ = to;
                    break;
                }
                if (!loop) {
                    emitting_ = false;
                    break;
                }
                from = 0.0f;
                to -= duration;
                if (cycles >= 8) {
                    cycleTime_ = std::fmod(to, duration);
                    break;
                }
            }
        }
    }

    const Vector3 fall(0.0f, -kGravity * gravity * dt, 0.0f);
    const bool sizeCurve = !sizeOverLife.keys.empty();
    // Headless nothing draws the particles: they age and die as drawn ones do (so their number,
    // and the random numbers new ones draw, are the same), but keep the place, size and colour
    // they were born with.
    const bool drawn = !engine().isHeadless();
    std::size_t i = 0;
    while (i < positions_.size()) {
        ages_[i] += dt;
        if (ages_[i] >= lifetimes_[i]) {
            // Swap the last particle in: order is free, removal is constant time.
            const std::size_t last = positions_.size() - 1;
            positions_[i] = positions_[last];
            velocities_[i] = velocities_[last];
            ages_[i] = ages_[last];
            lifetimes_[i] = lifetimes_[last];
            sizes_[i] = sizes_[last];
            baseSizes_[i] = baseSizes_[last];
            colors_[i] = colors_[last];
            baseColors_[i] = baseColors_[last];
            positions_.pop_back();
            velocities_.pop_back();
            ages_.pop_back();
            lifetimes_.pop_back();
            sizes_.pop_back();
            baseSizes_.pop_back();
            colors_.pop_back();
            baseColors_.pop_back();
            continue;
        }
        if (!drawn) {
            ++i;
            continue;
        }
        velocities_[i] += fall;
        positions_[i] += velocities_[i] * dt;
        const float life = ages_[i] / lifetimes_[i];
        sizes_[i] = baseSizes_[i] * (sizeCurve ? sizeOverLife.Evaluate(life) : 1.0f);
        colors_[i] = Multiply(baseColors_[i], Lerp(colorOverLifeStart, colorOverLifeEnd, life));
        ++i;
    }
    if (playing_ && !emitting_ && positions_.empty()) playing_ = false;
}

// ---- world -----------------------------------------------------------------------------------

ParticleWorld::ParticleWorld(Engine& /*engine*/) {}

ParticleWorld::~ParticleWorld() {
    for (ParticleSystem* p : systems_) {
        if (p) {
            p->registered_ = -1;
            p->awake_ = false;
            p->world_ = nullptr;
        }
    }
}

void ParticleWorld::Add(ParticleSystem& p) {
    if (p.registered_ >= 0) return;
    p.registered_ = static_cast<int>(systems_.size());
    systems_.push_back(&p);
    // Room for every registered system to be awake, so waking one never allocates in play.
    if (awake_.capacity() < systems_.capacity()) awake_.reserve(systems_.capacity());
    if (p.playing_ || p.emitting_ || !p.positions_.empty()) Wake(p);
}

void ParticleWorld::Remove(ParticleSystem& p) {
    if (p.registered_ < 0) return;
    systems_[static_cast<std::size_t>(p.registered_)] = nullptr;
    p.registered_ = -1;
    holes_ = true;
    if (p.awake_) {
        awake_.erase(std::find(awake_.begin(), awake_.end(), &p));
        p.awake_ = false;
    }
}

void ParticleWorld::Wake(ParticleSystem& p) {
    if (p.awake_ || p.registered_ < 0) return;
    // Registration order is step order: the random numbers new particles draw depend on it.
    const auto at = std::lower_bound(awake_.begin(), awake_.end(), p.registered_,
                                     [](const ParticleSystem* q, int slot) { return q->registered_ < slot; });
    awake_.insert(at, &p);
    p.awake_ = true;
}

void ParticleWorld::Animate(float dt) {
    if (holes_) {
        std::size_t keep = 0;
        for (ParticleSystem* p : systems_) {
            if (!p) continue;
            p->registered_ = static_cast<int>(keep);
            systems_[keep++] = p;
        }
        systems_.resize(keep);
        holes_ = false;
    }
    if (dt <= 0.0f) return;  // a step of no time changes nothing
    // Most systems of a street wait for their moment, not playing, emitting or holding particles:
    // a step would change nothing in them, and only the awake ones are stepped. Compacting the
    // registered list above keeps its order, so the awake list stays in registration order.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < awake_.size(); ++i) {
        ParticleSystem* p = awake_[i];
        p->Simulate(dt);
        if (!p->emitting_ && p->positions_.empty()) {
            p->awake_ = false;  // the step has ended its playing too
            continue;
        }
        awake_[keep++] = p;
    }
    awake_.resize(keep);
}

}  // namespace br
