// The sound configuration and the sound manager facility it drives.
#include <gtest/gtest.h>

#include <memory>

#include "core/sound_config.h"
#include "core_fixture.h"

namespace core_test {
namespace {

using Kind = br::AudioRequest::Kind;

// Drives the sound manager through the shared fixture and checks the result from two sides: the
// manager's own getters, and the list of requests that reaches its recording output. Assets are
// fetched by name from the engine's resources, so the tests rest on the fixture content having a
// SoundConfig with three entries and the clips BackMusic and Shot. The last test swaps the output
// for a fresh one to see what the manager sends it unasked.
class SoundConfigTest : public CoreTest {};

TEST_F(SoundConfigTest, GetAudioClipReturnsTheFirstMatchingEntryOrNothing) {
    auto* config = engine->resources().Load<SoundConfig>("SoundConfig");
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(config->soundInfoList.size(), 3u);
    br::AudioClip* music = config->GetAudioClip(SoundTypeEnum::Music, SoundNameEnum::BackMusic);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->name(), "BackMusic");  // not the second Music/BackMusic entry
    EXPECT_EQ(music->file, "sounds/BackMusic.wav");
    // The same name under another type gives another clip, so type and name must both match.
    EXPECT_EQ(config->GetAudioClip(SoundTypeEnum::Sound, SoundNameEnum::BackMusic)->name(), "Shot");
    SoundConfig empty;
    EXPECT_EQ(empty.GetAudioClip(SoundTypeEnum::Music, SoundNameEnum::BackMusic), nullptr);
}

TEST_F(SoundConfigTest, TheManagerRecordsEveryRequestHeadless) {
    br::SoundManager& s = sound();
    ASSERT_NE(s.recording(), nullptr);
    EXPECT_FLOAT_EQ(s.musicVolume(), 1.0f);
    EXPECT_FLOAT_EQ(s.soundVolume(), 1.0f);
    auto* clip = engine->resources().Load<br::AudioClip>("BackMusic");
    auto* shot = engine->resources().Load<br::AudioClip>("Shot");
    s.SetMusicVolume(0.3f);
    s.SetSoundVolume(0.0f);
    s.PlayMusic(*clip, 1.0f, true);
    s.PlaySound(*shot);
    s.StopMusic();
    // The whole list is compared, so a missing, extra or reordered request fails. PlayMusic
    // carries 1.0 although the music volume is 0.3 by then: a request holds the clip's own volume,
    // not the product.
    const std::vector<br::AudioRequest> expected = {
        {Kind::MusicVolume, "", 0.3f, false}, {Kind::SoundVolume, "", 0.0f, false},
        {Kind::PlayMusic, "BackMusic", 1.0f, true}, {Kind::PlaySound, "Shot", 0.0f, false},
        {Kind::StopMusic, "", 0.0f, false}};
    EXPECT_EQ(audio().Requests(), expected);
    EXPECT_EQ(s.music(), nullptr);
}

TEST_F(SoundConfigTest, MusicLoudnessIsItsOwnVolumeTimesTheGlobalOneAndVolumesAreClamped) {
    br::SoundManager& s = sound();
    auto* clip = engine->resources().Load<br::AudioClip>("BackMusic");
    // With an own volume of 1.0, the global 0.3 gives 1.0 * 0.3 = 0.3.
    s.PlayMusic(*clip, 1.0f, true);
    s.SetMusicVolume(0.3f);
    EXPECT_FLOAT_EQ(s.EffectiveMusicVolume(), 0.3f);
    s.SetMusicVolume(4.0f);
    EXPECT_FLOAT_EQ(s.musicVolume(), 1.0f);
    s.SetSoundVolume(-1.0f);
    EXPECT_FLOAT_EQ(s.soundVolume(), 0.0f);
}

TEST_F(SoundConfigTest, TheMusicOutlivesSceneLoads) {
    auto* clip = engine->resources().Load<br::AudioClip>("BackMusic");
    sound().PlayMusic(*clip, 1.0f, true);
    LoadAndStep(1);
    LoadAndStep(0);
    EXPECT_EQ(sound().music(), clip);
    EXPECT_TRUE(sound().musicLoops());
}

TEST_F(SoundConfigTest, ANewOutputIsGivenTheCurrentState) {
    auto* clip = engine->resources().Load<br::AudioClip>("BackMusic");
    sound().SetMusicVolume(0.3f);
    sound().PlayMusic(*clip, 0.0f, true);
    auto replacement = std::make_unique<br::RecordingAudioOutput>();
    // Taken before the move below, which leaves the unique_ptr empty.
    br::RecordingAudioOutput* raw = replacement.get();
    sound().SetOutput(std::move(replacement));
    EXPECT_EQ(sound().recording(), raw);
    // Volumes come before the music. The sound volume was not set here, yet its 1.0 is sent too,
    // and music with an own volume of 0 is still handed over.
    const std::vector<br::AudioRequest> expected = {{Kind::MusicVolume, "", 0.3f, false},
                                                    {Kind::SoundVolume, "", 1.0f, false},
                                                    {Kind::PlayMusic, "BackMusic", 0.0f, true}};
    EXPECT_EQ(raw->Requests(), expected);
}

}  // namespace
}  // namespace core_test
