// audio_mixer.cpp -- SDL2_mixer behind the sound manager.
#include "platform/audio/audio_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/base/log.h"

namespace br {
namespace {

int ToMixerVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

// Why the mixer could not read `file`, in words a content author can act on.
std::string Reason(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return "the file does not exist";
    return Mix_GetError();
}

}  // namespace

struct MixerAudioOutput::State {
    Mix_Music* music = nullptr;
    std::string musicFile;
    std::map<std::string, Mix_Chunk*> chunks;  // by file, decoded once
    std::set<std::string> reported;            // files already reported as unreadable
    int soundVolume = MIX_MAX_VOLUME;
};

std::unique_ptr<MixerAudioOutput> OpenMixerAudioOutput(const std::filesystem::path& contentDir, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("the audio system cannot start: ") + SDL_GetError();
        return nullptr;
    }
    // Effects and music are WAV files; formats beyond that are whatever the mixer was built with.
    Mix_Init(0);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        error = std::string("the audio device cannot be opened: ") + Mix_GetError();
        // Undoes the completed steps in reverse, since no object exists yet whose destructor would
        // do it.
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(16);
    return std::unique_ptr<MixerAudioOutput>(new MixerAudioOutput(contentDir));
}

MixerAudioOutput::MixerAudioOutput(std::filesystem::path contentDir)
    : contentDir_(std::move(contentDir)), state_(std::make_unique<State>()) {}

MixerAudioOutput::~MixerAudioOutput() {
    // Playback stops before its data is freed, and the data is freed before the device closes.
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    if (state_->music) Mix_FreeMusic(state_->music);
    for (auto& [file, chunk] : state_->chunks)
        if (chunk) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudioOutput::SetMusicVolume(float volume) {
    musicGlobal_ = volume;
    ApplyMusicVolume();
}

void MixerAudioOutput::ApplyMusicVolume() { Mix_VolumeMusic(ToMixerVolume(musicGlobal_ * musicOwn_)); }

void MixerAudioOutput::SetSoundVolume(float volume) {
    state_->soundVolume = ToMixerVolume(volume);
    // Channel -1 addresses all channels, so effects already playing change too.
    Mix_Volume(-1, state_->soundVolume);
}

void MixerAudioOutput::PlayMusic(const AudioClip& clip, float volume, bool loop) {
    musicOwn_ = volume;
    const std::string file = (contentDir_ / clip.file).string();
    if (state_->music && state_->musicFile == file) {
        // The same music asked for again (a scene load): it keeps playing where it was.
        ApplyMusicVolume();
        // Loaded music that has ended falls through and starts again from the same handle, without
        // a reload.
        if (Mix_PlayingMusic()) return;
    } else {
        Mix_HaltMusic();
        if (state_->music) Mix_FreeMusic(state_->music);
        state_->music = Mix_LoadMUS(file.c_str());
        state_->musicFile = file;
    }
    // After a failed load the handle is null, so the next request for this file tries again;
    // `reported` limits the log line and the failure count to one per file.
    if (!state_->music) {
        if (state_->reported.insert(file).second) {
            ++clipsFailed_;
            log::Error("The music \"" + clip.name() + "\" cannot be played from " + clip.file + ": " + Reason(file));
        }
        return;
    }
    ApplyMusicVolume();
    // -1 repeats until halted, 1 plays through once.
    Mix_PlayMusic(state_->music, loop ? -1 : 1);
}

void MixerAudioOutput::StopMusic() {
    Mix_HaltMusic();
    if (state_->music) Mix_FreeMusic(state_->music);
    state_->music = nullptr;
    state_->musicFile.clear();
}

void MixerAudioOutput::PlaySound(const AudioClip& clip) {
    const std::string file = (contentDir_ / clip.file).string();
    auto it = state_->chunks.find(file);
    // A failed load is cached as null too, so a bad effect file is not opened again, unlike music.
    if (it == state_->chunks.end()) it = state_->chunks.emplace(file, Mix_LoadWAV(file.c_str())).first;
    if (!it->second) {
        if (state_->reported.insert(file).second) {
            ++clipsFailed_;
            log::Error("The sound \"" + clip.name() + "\" cannot be played from " + clip.file + ": " + Reason(file));
        }
        return;
    }
    // With every channel busy the newest effect is dropped, as a phone's mixer would.
    const int channel = Mix_PlayChannel(-1, it->second, 0);
    if (channel >= 0) {
        Mix_Volume(channel, state_->soundVolume);
        ++soundsStarted_;
    }
}

bool MixerAudioOutput::MusicPlaying() const { return Mix_PlayingMusic() != 0; }
// Passing -1 queries the volume without changing it.
int MixerAudioOutput::DeviceMusicVolume() const { return Mix_VolumeMusic(-1); }
int MixerAudioOutput::DeviceSoundVolume() const { return state_->soundVolume; }

}  // namespace br
