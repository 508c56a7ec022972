// sound_config.h -- the sound configuration asset: maps a sound's type and name to an
// audio clip. Loaded by the game controller by the name "SoundConfig":
//   {"type": "SoundConfig", "fields": {"soundInfoList": [
//       {"soundType": 0, "soundName": 0, "audioClip": "BackMusic"}]}}
// Enumerations are written as their numbers; the clip is the name of an AudioClip asset.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/objects/engine.h"
#include "platform/objects/reflect.h"

enum class SoundTypeEnum : std::int32_t { Music = 0, Sound = 1 };
// The game's sounds by what happens. BackMusic is the music; the others are one-shot effects,
// listed under soundType Sound (1).
enum class SoundNameEnum : std::int32_t {
    BackMusic = 0,
    Explosion = 1,      // an explosion bomb goes off
    Freeze = 2,         // a freezing bomb goes off
    Win = 3,            // the level is won
    Fail = 4,           // the runner has died: the fail panel is on its way
    CarHit = 5,         // a car hits the runner
    CloudApproach = 6,  // the death cloud has come near (its warning shows)
    ItemPickup = 7,     // the runner picks up an item
};

struct SoundInfo {
    SoundTypeEnum soundType = SoundTypeEnum::Music;
    SoundNameEnum soundName = SoundNameEnum::BackMusic;
    br::AssetRef<br::AudioClip> audioClip;

    template <class F>
    void Reflect(F& f) {
        f("soundType", soundType);
        f("soundName", soundName);
        f("audioClip", audioClip);
    }
};

// The global music volume for the player's music switch. The music itself always plays at its
// own full volume; the switch acts on the global volume only, so switching on is heard at once
// and a level load (which sets the global volume again) keeps what the player chose.
constexpr float kMusicVolumeOn = 0.3f;
inline float MusicVolumeFor(bool isOn) { return isOn ? kMusicVolumeOn : 0.0f; }

class SoundConfig : public br::Asset {
public:
    std::vector<SoundInfo> soundInfoList;

    // The clip of the first entry, in list order, with this type and name; null when none matches.
    br::AudioClip* GetAudioClip(SoundTypeEnum soundType, SoundNameEnum soundName) const;
    // Plays the effect listed as (Sound, name) once at the effects volume; false, playing
    // nothing, when the list has no such entry (a game without that sound stays silent there).
    bool PlayEffect(br::SoundManager& sound, SoundNameEnum soundName) const;

    template <class F>
    void Reflect(F& f) {
        f("soundInfoList", soundInfoList);
    }
};

// The effect through the game's loaded sound configuration (the game controller's); nothing
// without a game controller or configuration.
void PlayGameSound(br::Engine& engine, SoundNameEnum soundName);
