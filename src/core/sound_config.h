// sound_config.h -- the sound configuration asset: maps a sound's type and name to an
// audio clip. Loaded by the game controller by the name "SoundConfig":
//   {"type": "SoundConfig", "fields": {"soundInfoList": [
//       {"soundType": 0, "soundName": 0, "audioClip": "BackMusic"}]}}
// Enumerations are written as their numbers; the clip is the name of an AudioClip asset.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/objects/reflect.h"

enum class SoundTypeEnum : std::int32_t { Music = 0, Sound = 1 };
enum class SoundNameEnum : std::int32_t { BackMusic = 0 };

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

class SoundConfig : public br::Asset {
public:
    std::vector<SoundInfo> soundInfoList;

    // The clip of the first entry, in list order, with this type and name; null when none matches.
    br::AudioClip* GetAudioClip(SoundTypeEnum soundType, SoundNameEnum soundName) const;

    template <class F>
    void Reflect(F& f) {
        f("soundInfoList", soundInfoList);
    }
};
