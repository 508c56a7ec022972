// sound_config.cpp -- the clip lookup of the sound configuration.
#include "core/sound_config.h"

#include "core/game_controller.h"

// The search stops at the first match, so a later entry with the same pair is never reached.
br::AudioClip* SoundConfig::GetAudioClip(SoundTypeEnum soundType, SoundNameEnum soundName) const {
    for (const SoundInfo& info : soundInfoList) {
        if (info.soundType == soundType && info.soundName == soundName) return info.audioClip.Get();
    }
    return nullptr;
}

// The type is fixed to Sound, so an entry listed under Music is not found here.
bool SoundConfig::PlayEffect(br::SoundManager& sound, SoundNameEnum soundName) const {
    br::AudioClip* clip = GetAudioClip(SoundTypeEnum::Sound, soundName);
    if (!clip) return false;
    sound.PlaySound(*clip);
    return true;
}

void PlayGameSound(br::Engine& engine, SoundNameEnum soundName) {
    GameController* gc = GameController::Instance;
    // The controller is tested before its configuration is read, and both before the sound service
    // is requested.
    if (!gc || !gc->SoundInfoConfig) return;
    gc->SoundInfoConfig->PlayEffect(engine.GetService<br::SoundManager>(), soundName);
}
