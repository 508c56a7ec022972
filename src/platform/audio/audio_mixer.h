// audio_mixer.h -- the sound manager's device output on SDL2_mixer, used by the windowed game.
//
//   std::string why;
//   if (auto out = br::OpenMixerAudioOutput(engine.resources().contentDir(), why))
//       engine.GetService<br::SoundManager>().SetOutput(std::move(out));
//   else
//       br::log::Warn("No sound: " + why);  // the recording output stays
//
// Music streams from its file and loops without a gap; effects are decoded once per file and
// kept. A clip whose file is missing or unreadable is reported once by name and stays silent;
// the game goes on.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/audio/audio.h"

namespace br {

class MixerAudioOutput;

// Opens the audio device (44.1 kHz stereo). Null, with the reason in `error`, when there is no
// device or driver; `SDL_AUDIODRIVER` chooses the driver as usual ("dummy" plays into nothing).
std::unique_ptr<MixerAudioOutput> OpenMixerAudioOutput(const std::filesystem::path& contentDir, std::string& error);

class MixerAudioOutput final : public AudioOutput {
public:
    ~MixerAudioOutput() override;

    void SetMusicVolume(float volume) override;
    void SetSoundVolume(float volume) override;
    void PlayMusic(const AudioClip& clip, float volume, bool loop) override;
    void StopMusic() override;
    void PlaySound(const AudioClip& clip) override;

    // What the device is doing, for tests and the report.
    bool MusicPlaying() const;
    // The mixer's music volume, 0..128 (the clip's own volume times the global music volume).
    int DeviceMusicVolume() const;
    // The mixer's volume of effect channels, 0..128.
    int DeviceSoundVolume() const;
    int SoundsStarted() const { return soundsStarted_; }
    int ClipsFailed() const { return clipsFailed_; }

private:
    friend std::unique_ptr<MixerAudioOutput> OpenMixerAudioOutput(const std::filesystem::path&, std::string&);
    struct State;
    explicit MixerAudioOutput(std::filesystem::path contentDir);
    void ApplyMusicVolume();

    std::filesystem::path contentDir_;
    std::unique_ptr<State> state_;
    float musicGlobal_ = 1.0f;
    float musicOwn_ = 1.0f;
    int soundsStarted_ = 0;
    int clipsFailed_ = 0;
};

}  // namespace br
