// The SDL2_mixer output on the dummy audio driver: music streams and loops, effects play at the
// global effect volume, volumes survive the switch from the recording output, unreadable clips
// are reported once by name and stay silent.
#include "platform/audio/audio_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

// A short mono 16-bit tone.
void WriteWav(const std::filesystem::path& file, float seconds) {
    // Writes a 44-byte header followed by the samples. The sample count is the length times the
    // rate, so 0.1 s gives 2205 samples and 4410 data bytes.
    const std::uint32_t rate = 22050;
    const auto count = static_cast<std::uint32_t>(seconds * static_cast<float>(rate));
    std::ofstream out(file, std::ios::binary);
    // The two helpers copy integers in the host's byte order. WAV fields are little-endian, so
    // this yields a valid file on little-endian machines only.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 4 for WAVE, 24 for the format chunk
    // and 8 for the data header make 36, plus two bytes per sample.
    u32(36 + count * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second, then bytes per frame, must agree with one 16-bit channel: 22050 * 2 =
    // 44100, and 2.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(count * 2);
    for (std::uint32_t i = 0; i < count; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.1))));
}

class MixerAudioTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        // SDL reads this variable when audio starts, so it must be set before the output is
        // opened. No sound hardware is needed then.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        WriteWav(content.path() / "music.wav", 2.0f);
        WriteWav(content.path() / "shot.wav", 0.1f);
        music.file = "music.wav";
        shot.file = "shot.wav";
        missing.file = "nothing-here.wav";
        output = br::OpenMixerAudioOutput(content.path(), why);
        // A fatal failure here keeps the test body from running, so the tests can use output
        // without checking it.
        ASSERT_NE(output, nullptr) << why;
    }
    void TearDown() override {
        // The device closes before the base fixture is torn down. After a test has moved output
        // away the pointer is null and this does nothing.
        output.reset();
        test::EngineTest::TearDown();
    }

    test::TempDir content;
    br::AudioClip music, shot, missing;
    std::string why;
    std::unique_ptr<br::MixerAudioOutput> output;
};

TEST_F(MixerAudioTest, MusicLoopsAtItsVolumeTimesTheGlobalVolume) {
    output->SetMusicVolume(0.5f);
    output->PlayMusic(music, 0.5f, true);
    EXPECT_TRUE(output->MusicPlaying());
    // The device scale ends at 128: 0.5 global * 0.5 asked for * 128 = 32.
    EXPECT_EQ(output->DeviceMusicVolume(), 32);
    output->SetMusicVolume(1.0f);
    // A change of the global volume reaches music that is already playing: 1.0 * 0.5 * 128 = 64.
    EXPECT_EQ(output->DeviceMusicVolume(), 64);
    // Asking for the same music again (the next scene) keeps it playing.
    output->PlayMusic(music, 1.0f, true);
    EXPECT_TRUE(output->MusicPlaying());
    // The repeated request still takes its new volume: 1.0 * 1.0 * 128 = 128.
    EXPECT_EQ(output->DeviceMusicVolume(), 128);
    output->StopMusic();
    EXPECT_FALSE(output->MusicPlaying());
}

TEST_F(MixerAudioTest, EffectsPlayAtTheEffectVolumeAndBrokenClipsAreReportedOnce) {
    output->SetSoundVolume(0.25f);
    output->PlaySound(shot);
    output->PlaySound(shot);
    EXPECT_EQ(output->SoundsStarted(), 2);
    // 0.25 * 128 = 32.
    EXPECT_EQ(output->DeviceSoundVolume(), 32);

    output->PlaySound(missing);
    output->PlaySound(missing);
    // The third request for the missing file comes through the music path, so the failure has to
    // be remembered across effects and music for the count to stay at 1.
    output->PlayMusic(missing, 1.0f, true);
    EXPECT_EQ(output->ClipsFailed(), 1);
    EXPECT_EQ(log.Count("The sound \"\" cannot be played from nothing-here.wav: the file does not exist"), 1);
    EXPECT_FALSE(output->MusicPlaying());
    // Still the two good shots: a failed clip does not count as started.
    EXPECT_EQ(output->SoundsStarted(), 2);
}

TEST_F(MixerAudioTest, TheManagerReplaysVolumesAndMusicIntoTheDevice) {
    auto& sound = engine->GetService<br::SoundManager>();
    sound.SetMusicVolume(0.5f);
    sound.SetSoundVolume(0.0f);
    sound.PlayMusic(music, 1.0f, true);
    // The move in SetOutput empties output, so a plain pointer is kept to look at the device. It
    // is valid only while the manager holds the device.
    br::MixerAudioOutput* device = output.get();
    // Volumes and music were all requested before this output was attached, so the values read
    // below can only come from the manager passing them on.
    sound.SetOutput(std::move(output));
    EXPECT_EQ(sound.recording(), nullptr);
    EXPECT_TRUE(device->MusicPlaying());
    EXPECT_EQ(device->DeviceMusicVolume(), 64);
    EXPECT_EQ(device->DeviceSoundVolume(), 0);
    // The device closes with the engine.
    engine.reset();
}

// Headless runs record what they would play; a long run keeps the latest requests only.
TEST(RecordingAudioOutput, KeepsTheLatestRequestsInOrder) {
    br::RecordingAudioOutput out;
    const int extra = 10;
    // Sends volumes 0 to kKept + 9, ten more than are kept. The oldest ten drop out and the front
    // becomes 10.
    for (int i = 0; i < static_cast<int>(br::RecordingAudioOutput::kKept) + extra; ++i) {
        out.SetSoundVolume(static_cast<float>(i));
    }
    const auto& kept = out.Requests();
    ASSERT_EQ(kept.size(), br::RecordingAudioOutput::kKept);
    EXPECT_EQ(kept.front().volume, static_cast<float>(extra));
    for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_EQ(kept[i].volume, kept[i - 1].volume + 1.0f) << i;
    // The record is full, so one more request pushes out the oldest and the size stays at kKept.
    out.StopMusic();
    EXPECT_EQ(out.Requests().back().kind, br::AudioRequest::Kind::StopMusic);
    EXPECT_EQ(out.Requests().size(), br::RecordingAudioOutput::kKept);
}

}  // namespace
