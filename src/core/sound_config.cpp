// sound_config.cpp -- the clip lookup of the sound configuration.
#include "core/sound_config.h"

br::AudioClip* SoundConfig::GetAudioClip(SoundTypeEnum soundType, SoundNameEnum soundName) const {
    for (const SoundInfo& info : soundInfoList) {
        if (info.soundType == soundType && info.soundName == soundName) return info.audioClip.Get();
    }
    return nullptr;
}
