// Music player and music-file decoding. Builds once the audio decoding libraries are linked into the
// platform library; until then it lives outside the globbed tests folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "music.hpp"
#include "decode.hpp"
#include "mixer.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Makes an empty scratch folder named after the test and the process id, so parallel test
// processes never share files; anything left from an earlier run with the same pid is removed
// first.
fs::path temp_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("qm-music-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// When a wait for the decoding thread gives up: only a hung test gets there, even on a busy machine.
std::chrono::steady_clock::time_point give_up_at() { return std::chrono::steady_clock::now() + std::chrono::minutes(2); }

// Small audio files made by the ffmpeg command-line tool.
bool make_audio(const fs::path& out, const std::string& source, const std::string& extra = "") {
    // The lavfi input makes audio from a filter description instead of reading a file; extra
    // options sit between input and output, the single quotes keep filter text and paths with
    // spaces as one argument, and -y overwrites an existing output.
    const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i '" + source + "' " + extra + " '" + out.string() +
                            "' >/dev/null 2>&1";
    // Any nonzero status, including a shell that can't find ffmpeg, makes the caller's assertion
    // fail.
    return std::system(cmd.c_str()) == 0;
}

// Stands in for a loaded sound; the tests only use its address, which identifies it in the mixer's
// call logs and in music.current.
struct FakeSound : plat::Sound {
    std::size_t bytes;
    explicit FakeSound(std::size_t b) : bytes(b) {}
};

// Mixer that plays nothing and logs each play, stop and volume call with the sound's raw pointer
// and level, so tests can count the calls and match them to the sound that is playing.
struct FakeMixer : plat::Mixer {
    std::vector<std::pair<plat::Sound*, float>> plays, volumes;
    std::vector<plat::Sound*> stops;
    bool silent() const override { return false; }
    plat::SoundHandle load_wav(std::span<const std::uint8_t> wav) override {
        return std::make_shared<FakeSound>(wav.size());
    }
    void play(const plat::SoundHandle& s, float v) override { plays.emplace_back(s.get(), v); }
    void stop(const plat::SoundHandle& s) override { stops.push_back(s.get()); }
    void set_volume(const plat::SoundHandle& s, float v) override { volumes.emplace_back(s.get(), v); }
};

// Each format is made at a rate of its own, so a matching rate shows the decoder keeps the file's
// rate rather than converting it.
TEST(MusicDecode, FilesBecomeStereoAtTheirOwnRate) {
    const fs::path dir = temp_dir("decode");
    // -ac 1 writes a single channel, so the decoder has to fill both stereo slots from it.
    ASSERT_TRUE(make_audio(dir / "mono.mp3", "sine=frequency=440:duration=1:sample_rate=44100", "-ac 1"));
    // pan=5.1 builds six channels from the mono tone, each a copy except c1, which is scaled by 0.
    ASSERT_TRUE(make_audio(dir / "six.flac", "sine=frequency=300:duration=0.5:sample_rate=48000",
                           "-af 'pan=5.1|c0=c0|c1=0*c0|c2=c0|c3=c0|c4=c0|c5=c0'"));
    ASSERT_TRUE(make_audio(dir / "tone.ogg", "sine=frequency=500:duration=0.5:sample_rate=22050", "-c:a libvorbis"));
    ASSERT_TRUE(make_audio(dir / "tone.m4a", "sine=frequency=500:duration=0.5:sample_rate=32000", "-c:a aac"));
    ASSERT_TRUE(make_audio(dir / "pcm.wav", "sine=frequency=500:duration=0.25:sample_rate=8000", "-c:a pcm_s16le"));

    auto mono = plat::decode_audio_file(dir / "mono.mp3", music::MAX_DECODED_FRAMES);
    ASSERT_TRUE(std::holds_alternative<plat::DecodedAudio>(mono)) << std::get<std::string>(mono);
    const auto& m = std::get<plat::DecodedAudio>(mono);
    EXPECT_EQ(m.rate, 44100u);
    // Interleaved stereo holds two values per frame, so size / 2 / rate is seconds: 88200 values
    // at 44100 Hz is 1.0 s. The 0.1 s slack allows for extra frames the encoder may add.
    EXPECT_NEAR(double(m.samples.size()) / 2 / 44100, 1.0, 0.1);
    bool equal = true, loud = false;
    // Walks one frame at a time: each left and right pair must be equal, and at least one sample
    // must go above 3000 to show the tone came through.
    for (std::size_t i = 0; i + 1 < m.samples.size(); i += 2) {
        equal = equal && m.samples[i] == m.samples[i + 1];
        loud = loud || std::abs(m.samples[i]) > 3000;
    }
    EXPECT_TRUE(equal);
    EXPECT_TRUE(loud);

    // 5.1: only the first two channels stay; the second was silenced above.
    auto six = plat::decode_audio_file(dir / "six.flac", music::MAX_DECODED_FRAMES);
    ASSERT_TRUE(std::holds_alternative<plat::DecodedAudio>(six)) << std::get<std::string>(six);
    const auto& s = std::get<plat::DecodedAudio>(six);
    EXPECT_EQ(s.rate, 48000u);
    int left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < s.samples.size(); i += 2) {
        left = std::max(left, std::abs(int(s.samples[i])));
        right = std::max(right, std::abs(int(s.samples[i + 1])));
    }
    EXPECT_GT(left, 3000);  // the test tone is at 1/8 of full scale
    EXPECT_EQ(right, 0);

    // One file each in Vorbis, AAC and 16-bit PCM WAV, each at a different rate.
    for (auto [name, rate] : {std::pair{"tone.ogg", 22050u}, {"tone.m4a", 32000u}, {"pcm.wav", 8000u}}) {
        auto r = plat::decode_audio_file(dir / name, music::MAX_DECODED_FRAMES);
        ASSERT_TRUE(std::holds_alternative<plat::DecodedAudio>(r)) << name << ": " << std::get<std::string>(r);
        EXPECT_EQ(std::get<plat::DecodedAudio>(r).rate, rate) << name;
    }

    // The cap stops after the first packet past it.
    auto capped = plat::decode_audio_file(dir / "mono.mp3", 1000);
    ASSERT_TRUE(std::holds_alternative<plat::DecodedAudio>(capped));
    // A cap of 1000 frames is 2000 values; the result must go past it, but by less than 2 * 4608
    // values.
    EXPECT_GT(std::get<plat::DecodedAudio>(capped).samples.size(), 2000u);
    EXPECT_LT(std::get<plat::DecodedAudio>(capped).samples.size(), 2000u + 2 * 4608u);
    fs::remove_all(dir);
}

// Each failing decode must post one error string that starts with the title taken from the file
// name, so notes.mp3 reports as "notes: ...".
TEST(MusicDecode, FailuresCarryTheTitle) {
    const fs::path dir = temp_dir("fail");
    // A text file with an audio extension, a video with its audio stripped by -an, and a folder
    // named like an audio file.
    std::ofstream(dir / "notes.mp3") << "this is not audio at all, just some words in a text file\n";
    ASSERT_TRUE(make_audio(dir / "video.mp4", "testsrc=duration=0.2:size=32x32:rate=5", "-an -c:v mpeg4"));
    fs::create_directories(dir / "folder.flac");

    // Decodes on the calling thread, then reads the one message that was posted; "<ok>" stands for
    // no error string, whether a track came or nothing did.
    const auto run = [](const fs::path& p) {
        auto [tx, rx] = music::track_channel();
        music::decode_thread(p, music::title_of(p), tx);
        auto msg = rx.try_receive();
        return msg && std::holds_alternative<std::string>(*msg) ? std::get<std::string>(*msg) : std::string("<ok>");
    };
    // rfind starting at 0 is a starts-with test; only the prefix is fixed, since the decoder's own
    // text follows it.
    EXPECT_EQ(run(dir / "notes.mp3").rfind("notes: unsupported file: ", 0), 0u) << run(dir / "notes.mp3");
    EXPECT_EQ(run(dir / "video.mp4"), "video: no audio track");
    // After the title comes the standard system text for a path that doesn't exist.
    EXPECT_EQ(run(dir / "missing.wav"), "missing: No such file or directory");
    // A folder only has to fail; its message text is not fixed.
    EXPECT_NE(run(dir / "folder.flac"), "<ok>");

    // A named pipe is refused without waiting for a writer; should the open block, a writer is
    // opened after a while so the test ends and fails instead of hanging.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    // Runs on another thread so this one can unblock it if opening the pipe waits for a writer.
    auto piped = std::async(std::launch::async, run, dir / "pipe.mp3");
    if (piped.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "opening a named pipe blocked";
        // With a reader blocked in open, this non-blocking write open succeeds at once and
        // releases it, so piped.get() below can return.
        const int w = ::open((dir / "pipe.mp3").c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
    }
    EXPECT_EQ(piped.get(), "pipe: not a regular file");

    ASSERT_TRUE(make_audio(dir / "ok.wav", "sine=frequency=500:duration=0.25:sample_rate=8000"));
    auto [tx, rx] = music::track_channel();
    music::decode_thread(dir / "ok.wav", "ok", tx);
    auto msg = rx.try_receive();
    ASSERT_TRUE(msg && std::holds_alternative<music::TrackData>(*msg));
    const auto& t = std::get<music::TrackData>(*msg);
    EXPECT_NEAR(t.secs, 0.25, 0.01);
    // A 44-byte header plus 4 bytes per frame for two 16-bit channels: 0.25 s at 8000 Hz is 2000
    // frames, so 8044 bytes.
    EXPECT_EQ(t.wav.size(), 44 + std::size_t(t.secs * 8000) * 4);
    fs::remove_all(dir);
}

// Fixture that runs Music against a fake mixer and a hand-moved clock: the lambda returns now in
// seconds, so schedule times such as next_at and end_at can be compared exactly.
struct PlayerTest : testing::Test {
    double now = 1'000'000.0;
    std::shared_ptr<FakeMixer> mixer = std::make_shared<FakeMixer>();
    fs::path folder = temp_dir("player") / "music";
    // Must stay declared after now, mixer and folder, which it captures or reads, because members
    // are built in declaration order.
    Music music = Music::create(mixer, [this] { return now; }, folder);

    // Removes the whole per-test scratch folder, the parent of the music folder.
    void TearDown() override { fs::remove_all(folder.parent_path()); }

    // Frames of 0.1 s until a track plays (the producer runs on its own thread).
    bool run_until_playing(std::string_view source, float volume, bool in_game, double limit = 60.0) {
        // Two limits apply: real time via give_up_at for a producer that hangs, and fake time once
        // it runs more than limit + 100 s past the start.
        for (const auto give_up = give_up_at(); std::chrono::steady_clock::now() < give_up;) {
            music.update(source, volume, in_game);
            if (music.current) return true;
            // The fake clock is held while a track is being produced, so a slow producer thread
            // doesn't shift schedule times and end_at stays exact.
            if (!music.loading) now += 0.1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (now > 1'000'000.0 + limit + 100) break;
        }
        return false;
    }
};

TEST_F(PlayerTest, BuiltinTitlesOutsideAndInsideAWorld) {
    // Before any update the first start is 1 s away.
    EXPECT_EQ(music.next_at, now + 1.0);
    music.update("builtin", 0.5f, false);
    EXPECT_EQ(music.source, "builtin");
    EXPECT_EQ(music.next_at, now + 0.5);  // the first frame is a source change
    ASSERT_TRUE(run_until_playing("builtin", 0.5f, false));
    EXPECT_EQ(music.current->title, "Drifting Clouds");
    EXPECT_EQ(music.status, "Now playing: Drifting Clouds");
    ASSERT_EQ(mixer->plays.size(), 1u);
    EXPECT_FLOAT_EQ(mixer->plays[0].second, 0.5f);
    // The end falls the track's length plus 0.5 s after it starts, and now hasn't moved since the
    // play call.
    EXPECT_DOUBLE_EQ(music.end_at, now + music.current->secs + 0.5);

    // Volume follows; the track keeps playing across entering a world.
    music.update("builtin", 0.3f, false);
    // The repeated frames at 0.5 added no volume calls; the change to 0.3 adds exactly one.
    ASSERT_EQ(mixer->volumes.size(), 1u);
    EXPECT_FLOAT_EQ(mixer->volumes[0].second, 0.3f);
    music.update("builtin", 0.3f, true);
    EXPECT_TRUE(music.current);

    // Natural end: the in-world gap is 25 to 70 s.
    now = music.end_at + 0.01;
    music.update("builtin", 0.3f, true);
    EXPECT_FALSE(music.current);
    EXPECT_GE(music.next_at - now, 25.0);
    EXPECT_LE(music.next_at - now, 70.0);
    now = music.next_at;
    ASSERT_TRUE(run_until_playing("builtin", 0.3f, true));
    // The next start brings the next built-in title, not the first one again.
    EXPECT_EQ(music.current->title, "Morning Meadow");
}

TEST_F(PlayerTest, EnteringAWorldBringsTheNextStartForward) {
    music.update("builtin", 0.5f, false);
    // Forces a 50 s wait so the effect of changing in_game can be measured.
    music.next_at = now + 50.0;
    music.update("builtin", 0.5f, true);
    // Entering a world pulls the 50 s wait in to 3 s; leaving again with 3 s left pulls it in to
    // 1.5 s.
    EXPECT_DOUBLE_EQ(music.next_at, now + 3.0);
    music.update("builtin", 0.5f, false);
    EXPECT_DOUBLE_EQ(music.next_at, now + 1.5);
}

TEST_F(PlayerTest, OffAndSilenceStartNothing) {
    ASSERT_TRUE(run_until_playing("builtin", 0.5f, false));
    plat::Sound* playing = music.current->sound.get();
    // Switching to off stops the playing sound at once, the same object that was started.
    music.update("off", 0.5f, false);
    EXPECT_FALSE(music.current);
    ASSERT_EQ(mixer->stops.size(), 1u);
    EXPECT_EQ(mixer->stops[0], playing);
    now += 100;
    // Even 100 s later, off starts no loading.
    music.update("off", 0.5f, false);
    EXPECT_FALSE(music.loading);

    // Volume 0 counts as silence: nothing loads even after the start time has passed.
    music.update("builtin", 0.0f, false);
    now += 100;
    music.update("builtin", 0.0f, false);
    EXPECT_FALSE(music.loading);

    // A track that arrives while the source is off is thrown away; the next try waits 5 s.
    music.update("builtin", 0.5f, false);
    now += 1;
    // Audible again, loading has begun within 1 s of fake time.
    music.update("builtin", 0.5f, false);
    ASSERT_TRUE(music.loading);
    for (const auto give_up = give_up_at(); music.loading && std::chrono::steady_clock::now() < give_up;) {
        // The source is off while the producer runs, so the track is thrown away when it arrives.
        music.update("off", 0.5f, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(music.loading);
    EXPECT_FALSE(music.current);
    EXPECT_DOUBLE_EQ(music.next_at, now + 5.0);
    // Still only the play from before: the thrown-away track never reached the mixer.
    EXPECT_EQ(mixer->plays.size(), 1u);
}

TEST_F(PlayerTest, SkipOnlyMovesTheNextStart) {
    music.update("builtin", 0.5f, false);
    music.skip();
    // With nothing playing, skip puts the start at now.
    EXPECT_DOUBLE_EQ(music.next_at, now);
    music.update("builtin", 0.5f, false);
    // Now due, so this update starts a producer.
    ASSERT_TRUE(music.loading);
    music.skip();  // a track being produced is not affected
    music.update("builtin", 0.5f, false);
    EXPECT_TRUE(music.loading);
    ASSERT_TRUE(run_until_playing("builtin", 0.5f, false));
    plat::Sound* playing = music.current->sound.get();
    // Skip while playing stops that sound and clears current.
    music.skip();
    EXPECT_FALSE(music.current);
    EXPECT_EQ(mixer->stops.back(), playing);
}

TEST_F(PlayerTest, MusicFolderListingAndShuffle) {
    // A folder named like an audio file is listed as a track too.
    fs::create_directories(folder / "sub.flac");
    std::ofstream(folder / "Loud.MP3") << "x";
    std::ofstream(folder / "readme.txt") << "x";
    // std::filesystem gives ".mp3" no extension, so this name is left out.
    std::ofstream(folder / ".mp3") << "x";
    std::ofstream(folder / "b.ogg") << "x";
    music.rescan();
    std::vector<std::string> names;
    for (const auto& p : music.tracks) names.push_back(p.filename().string());
    // Sorted so the check doesn't depend on the order of tracks.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Loud.MP3", "b.ogg", "sub.flac"}));
    // The title is the file name without its extension.
    EXPECT_EQ(music::title_of(folder / "Loud.MP3"), "Loud");
}

TEST_F(PlayerTest, CustomSourcePlaysFilesAndReportsProblems) {
    music.update("custom", 0.5f, false);
    now += 1;
    // An empty folder leads to a hint about where to put files and a retry 10 s later, with
    // nothing loading.
    music.update("custom", 0.5f, false);
    EXPECT_EQ(music.status,
              "No music files found. Put .mp3 / .ogg / .wav / .flac / .m4a files in the music folder.");
    EXPECT_DOUBLE_EQ(music.next_at, now + 10.0);
    EXPECT_FALSE(music.loading);

    std::ofstream(folder / "broken.mp3") << "not audio";
    now += 10;
    music.update("custom", 0.5f, false);
    // While the producer decodes, the status names the file by its title.
    EXPECT_EQ(music.status, "Loading broken...");
    for (const auto give_up = give_up_at(); music.loading && std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        music.update("custom", 0.5f, false);
    }
    EXPECT_EQ(music.status.rfind("broken: unsupported file: ", 0), 0u) << music.status;
    // A failed file is retried after 5 s, the same wait as for a dropped track.
    EXPECT_DOUBLE_EQ(music.next_at, now + 5.0);

    fs::remove(folder / "broken.mp3");
    ASSERT_TRUE(make_audio(folder / "Short Tune.wav", "sine=frequency=500:duration=0.5:sample_rate=8000"));
    // rescan re-reads the folder, so the removed file drops out and the new one shows up.
    music.rescan();
    now += 5;
    ASSERT_TRUE(run_until_playing("custom", 0.5f, false));
    EXPECT_EQ(music.current->title, "Short Tune");
    // Length comes from the decoded file: the 0.5 s tone made above.
    EXPECT_NEAR(music.current->secs, 0.5, 0.01);
}

}  // namespace
}  // namespace qm
