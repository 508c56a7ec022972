// audio.h -- the sound manager: global music and sound-effect volumes, one looping music that
// outlives scene loads, one-shot sound effects; and the audio clip asset.
//
//   auto& sound = engine.GetService<br::SoundManager>();
//   sound.SetMusicVolume(0.3f);
//   sound.PlayMusic(*clip, 1.0f, true);
//   sound.PlaySound(*shot);
//
// The manager is an engine service: it belongs to the engine, not to a scene, so the music and
// the volumes survive every scene load. It keeps the state (volumes, the playing music) and tells
// an AudioOutput what to do. Headless the output is a RecordingAudioOutput, which plays nothing
// and records the latest requests for tests and tools. The windowed game installs the SDL2_mixer output
// (audio_mixer.h) with SetOutput; without an audio device it keeps recording and plays on silent.
//
// Loudness, as the game relies on it: music plays at its own volume times the global music
// volume; every sound effect plays at the global sound-effect volume. Volumes are clamped to
// [0, 1]; both global volumes start at 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/objects/engine.h"

namespace br {

// A sound, loaded by name like any asset (content/assets/<Name>.json):
//   {"type": "AudioClip", "fields": {"file": "sounds/BackMusic.wav"}}
// `file` is relative to the content folder; the output that plays the clip reads it.
class AudioClip : public Asset {
public:
    std::string file;

    template <class F>
    void Reflect(F& f) {
        f("file", file);
    }
};

// Registers the audio asset types with the files ("AudioClip"); safe to call more than once.
void RegisterAudioTypes();

// The device side: what actually makes (or records) sound. Calls arrive already clamped.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void SetMusicVolume(float volume) = 0;
    virtual void SetSoundVolume(float volume) = 0;
    // Replaces the playing music, if any.
    virtual void PlayMusic(const AudioClip& clip, float volume, bool loop) = 0;
    virtual void StopMusic() = 0;
    virtual void PlaySound(const AudioClip& clip) = 0;
};

// One request as the recording output saw it.
struct AudioRequest {
    enum class Kind { MusicVolume, SoundVolume, PlayMusic, StopMusic, PlaySound };
    Kind kind = Kind::PlaySound;
    std::string clip;   // the clip's asset name (PlayMusic, PlaySound)
    float volume = 0;   // the global volume (MusicVolume, SoundVolume) or the music's own volume
    bool loop = false;  // PlayMusic
    bool operator==(const AudioRequest&) const = default;
};

// Plays nothing; records the latest kKept requests in order (a long headless run would otherwise
// grow the record without end). Once the record is full, recording reuses its entries and
// allocates nothing.
class RecordingAudioOutput final : public AudioOutput {
public:
    static constexpr std::size_t kKept = 256;

    RecordingAudioOutput() { requests_.reserve(kKept); }
    void SetMusicVolume(float volume) override;
    void SetSoundVolume(float volume) override;
    void PlayMusic(const AudioClip& clip, float volume, bool loop) override;
    void StopMusic() override;
    void PlaySound(const AudioClip& clip) override;

    const std::vector<AudioRequest>& Requests() const { return requests_; }
    // Requests of one kind, in order.
    std::vector<AudioRequest> Requests(AudioRequest::Kind kind) const;
    void Clear() { requests_.clear(); }

private:
    void Record(AudioRequest::Kind kind, const std::string& clip, float volume, bool loop);
    std::vector<AudioRequest> requests_;
};

class SoundManager final : public EngineService {
public:
    explicit SoundManager(Engine& engine);
    ~SoundManager() override;

    float musicVolume() const { return musicVolume_; }
    float soundVolume() const { return soundVolume_; }
    void SetMusicVolume(float volume);
    void SetSoundVolume(float volume);

    // Starts `clip` as the music at its own `volume`, replacing what played before.
    void PlayMusic(const AudioClip& clip, float volume, bool loop);
    void StopMusic();
    // Plays `clip` once at the sound-effect volume.
    void PlaySound(const AudioClip& clip);

    // The playing music, or null.
    const AudioClip* music() const { return music_; }
    float musicClipVolume() const { return musicClipVolume_; }
    bool musicLoops() const { return musicLoops_; }
    // What the player hears of the music: its own volume times the global music volume.
    float EffectiveMusicVolume() const { return music_ ? musicClipVolume_ * musicVolume_ : 0.0f; }

    // The recording output when it is the one in use, else null.
    RecordingAudioOutput* recording() const { return recording_; }
    // Installs a device output (the windowed build); the current volumes and music are replayed
    // into it so that nothing is lost.
    void SetOutput(std::unique_ptr<AudioOutput> output);

private:
    std::unique_ptr<AudioOutput> output_;
    RecordingAudioOutput* recording_ = nullptr;
    float musicVolume_ = 1.0f;
    float soundVolume_ = 1.0f;
    const AudioClip* music_ = nullptr;  // assets live as long as the engine's resources
    float musicClipVolume_ = 0.0f;
    bool musicLoops_ = false;
};

}  // namespace br
