// audio.cpp -- the sound manager's state and the recording output used headless.
#include "platform/audio/audio.h"

#include <algorithm>

#include "platform/objects/reflect_json.h"

namespace br {
namespace {
// Keeps the requested volumes and music in SoundManager and forwards each change to the one output
// it owns. The manager starts with a recording output, so calls have somewhere to go before
// SetOutput swaps in another. Volumes pass through Clamp01 before they are stored, and the output
// receives the stored value, so the two agree. The recording output funnels its requests through
// Record, and Requests filters them by kind.
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

void RegisterAudioTypes() {
    static const bool once = [] {
        RegisterAsset<AudioClip>("AudioClip");
        return true;
    }();
    (void)once;
}

// ---- recording output -------------------------------------------------------------------------

void RecordingAudioOutput::Record(AudioRequest::Kind kind, const std::string& clip, float volume, bool loop) {
    if (requests_.size() < kKept) {
        requests_.push_back({kind, clip, volume, loop});
        return;
    }
    // The oldest goes; its entry, moved to the end, takes the new request in its kept string.
    std::rotate(requests_.begin(), requests_.begin() + 1, requests_.end());
    AudioRequest& r = requests_.back();
    r.kind = kind;
    r.clip.assign(clip);
    r.volume = volume;
    r.loop = loop;
}

void RecordingAudioOutput::SetMusicVolume(float volume) { Record(AudioRequest::Kind::MusicVolume, {}, volume, false); }
void RecordingAudioOutput::SetSoundVolume(float volume) { Record(AudioRequest::Kind::SoundVolume, {}, volume, false); }
void RecordingAudioOutput::PlayMusic(const AudioClip& clip, float volume, bool loop) {
    Record(AudioRequest::Kind::PlayMusic, clip.name(), volume, loop);
}
void RecordingAudioOutput::StopMusic() { Record(AudioRequest::Kind::StopMusic, {}, 0.0f, false); }
// A sound carries no volume of its own, so the 0 recorded here is a filler and does not mean
// silence.
void RecordingAudioOutput::PlaySound(const AudioClip& clip) { Record(AudioRequest::Kind::PlaySound, clip.name(), 0.0f, false); }

std::vector<AudioRequest> RecordingAudioOutput::Requests(AudioRequest::Kind kind) const {
    std::vector<AudioRequest> out;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(out),
                 [kind](const AudioRequest& r) { return r.kind == kind; });
    return out;
}

// ---- sound manager ----------------------------------------------------------------------------

SoundManager::SoundManager(Engine& /*engine*/) {
    // Headless there is no device; windowed, the mixer output replaces this one.
    auto recording = std::make_unique<RecordingAudioOutput>();
    // The raw pointer is taken before the move empties `recording`; output_ is the owner.
    recording_ = recording.get();
    output_ = std::move(recording);
}

SoundManager::~SoundManager() = default;

void SoundManager::SetMusicVolume(float volume) {
    musicVolume_ = Clamp01(volume);
    output_->SetMusicVolume(musicVolume_);
}

void SoundManager::SetSoundVolume(float volume) {
    soundVolume_ = Clamp01(volume);
    output_->SetSoundVolume(soundVolume_);
}

void SoundManager::PlayMusic(const AudioClip& clip, float volume, bool loop) {
    // Only the address is kept, so the clip must stay alive while it is the music: SetOutput may
    // dereference it later.
    music_ = &clip;
    musicClipVolume_ = Clamp01(volume);
    musicLoops_ = loop;
    output_->PlayMusic(clip, musicClipVolume_, loop);
}

void SoundManager::StopMusic() {
    music_ = nullptr;
    musicClipVolume_ = 0.0f;
    musicLoops_ = false;
    output_->StopMusic();
}

void SoundManager::PlaySound(const AudioClip& clip) { output_->PlaySound(clip); }

void SoundManager::SetOutput(std::unique_ptr<AudioOutput> output) {
    // A null output is ignored, so output_ is never null and the other methods call it unchecked.
    if (!output) return;
    output_ = std::move(output);
    // The assignment above destroyed the old output, so recording_ must be refreshed: it becomes
    // null unless the new output records too.
    recording_ = dynamic_cast<RecordingAudioOutput*>(output_.get());
    output_->SetMusicVolume(musicVolume_);
    output_->SetSoundVolume(soundVolume_);
    if (music_) output_->PlayMusic(*music_, musicClipVolume_, musicLoops_);
}

}  // namespace br
