/*
 * Tests the sound-effect synthesis, the WAV writer, the playback rules of `Audio` and the platform
 * mixers. Synthesis runs from a key's variant seed through `generate` to a finished WAV image from
 * `variant_wav`. `Audio::load` hands every image to a mixer, and `play` then picks a variant,
 * scales the volume by the gains and applies repeat guards. The playback fixture builds one bank
 * per suite with a recording fake mixer. Each test copies the bank's sound handles into a fresh
 * `Audio` whose clock is the fixture's `now`.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "audio.hpp"
#include "sfx.hpp"
#include "music.hpp"
#include "mixer.hpp"
#include "sfx_synth.hpp"

namespace qm {
namespace {

using namespace sfx_synth;

// Reads a little-endian 32-bit field at byte offset `at`; `operator[]` does no bounds check, so
// `b` must hold at least at + 4 bytes.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
// Four bytes taken as text, for chunk ids such as "RIFF" and "fmt ".
std::string tag(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}
// The PCM data starts after the 44-byte header at two bytes per mono sample, so sample 1 sits in
// bytes 46 and 47.
std::int16_t sample(const std::vector<std::uint8_t>& b, std::size_t i) { return std::int16_t(le16(b, 44 + 2 * i)); }

// Pins the seed mixing to fixed values, so any change to `mix64`, `variant_seed` or `xorshift64`
// fails here first.
TEST(SfxSynth, SeedsFollowTheWorkedExample) {
    EXPECT_EQ(mix64(1), 0x5692161D100B05E5ULL);
    const VariantSeed s = variant_seed(0, 0);
    EXPECT_NEAR(s.pitch, 0.9321958f, 1e-6f);
    EXPECT_EQ(s.noise, 0x3B6CB59F57FE756FULL);
    const std::uint64_t w = s.noise;
    // 2u − 1 maps the unit value from 0..1 onto −1..1.
    EXPECT_NEAR(2.0f * unit24(xorshift64(w)) - 1.0f, -0.1310939f, 1e-6f);

    // Every pitch stays within [0.875, 1.125) and no noise state is 0.
    for (std::uint32_t k = 0; k < KEY_COUNT; ++k) {
        for (std::uint32_t v = 0; v < 3; ++v) {
            const VariantSeed x = variant_seed(k, v);
            EXPECT_GE(x.pitch, 0.875f);
            EXPECT_LT(x.pitch, 1.125f);
            EXPECT_NE(x.noise, 0u);
        }
    }
}

TEST(SfxSynth, LowPassCoefficients) {
    const std::pair<float, float> cases[] = {{40, 0.0113333f},   {120, 0.0336162f}, {900, 0.2262114f},
                                             {1500, 0.3478154f}, {6000, 0.8190818f}, {9000, 0.9230474f}};
    for (auto [hz, c] : cases) EXPECT_NEAR(lowpass_coeff(hz), c, 2e-7f) << hz;
}

// Keys 0 to 17 are the sounds without a material and end with Forge; the block sounds fill 18 to
// 35, for 36 keys in all.
TEST(SfxSynth, KeyOrderAndVariantCounts) {
    EXPECT_EQ(KEYS[0].sfx, Sfx::Pickup);
    EXPECT_EQ(KEYS[17].sfx, Sfx::Forge);
    EXPECT_EQ(KEYS[18], (SfxKey{Sfx::Dig, SoundMaterial::Stone}));
    EXPECT_EQ(KEYS[22], (SfxKey{Sfx::Step, SoundMaterial::Wood}));
    EXPECT_EQ(KEYS[35], (SfxKey{Sfx::Break, SoundMaterial::Glass}));
    std::uint32_t sounds = 0;
    // The 102 sounds here must match the 102 loads counted in `LoadBuildsTheWholeBank`.
    for (SfxKey k : KEYS) sounds += variant_count(k.sfx);
    EXPECT_EQ(sounds, 102u);
}

// Outside the block sounds, the material is ignored by both equality and the hash, so a Hit of any
// material finds the same bank entry and the same guard.
TEST(SfxSynth, KeyEqualityIgnoresMaterialOutsideBlockSounds) {
    EXPECT_EQ((SfxKey{Sfx::Hit, SoundMaterial::Stone}), (SfxKey{Sfx::Hit, SoundMaterial::Glass}));
    EXPECT_NE((SfxKey{Sfx::Dig, SoundMaterial::Stone}), (SfxKey{Sfx::Dig, SoundMaterial::Wood}));
    SfxKeyHash h;
    EXPECT_EQ(h({Sfx::Hit, SoundMaterial::Stone}), h({Sfx::Hit, SoundMaterial::Glass}));
}

// Every image of the bank: header fields, length, loudest sample, fade-out, and the same bytes on a second run.
TEST(SfxSynth, EveryImageIsAWellFormedDeterministicWav) {
    for (std::uint32_t k = 0; k < KEY_COUNT; ++k) {
        const SfxKey key = KEYS[k];
        const std::uint32_t n = SAMPLES[std::size_t(key.sfx)];
        for (std::uint32_t v = 0; v < variant_count(key.sfx); ++v) {
            SCOPED_TRACE(testing::Message() << "key " << k << " variant " << v);
            const auto wav = variant_wav(k, v);
            ASSERT_EQ(wav.size(), 44 + 2 * std::size_t(n));
            EXPECT_EQ(tag(wav, 0), "RIFF");
            // The RIFF size is the file length minus its first 8 bytes: 44 + 2n − 8 = 36 + 2n.
            EXPECT_EQ(le32(wav, 4), 36 + 2 * n);
            EXPECT_EQ(tag(wav, 8), "WAVE");
            EXPECT_EQ(tag(wav, 12), "fmt ");
            EXPECT_EQ(le32(wav, 16), 16u);
            // Format 1 is integer PCM; the next field is the channel count, 1 for mono.
            EXPECT_EQ(le16(wav, 20), 1);
            EXPECT_EQ(le16(wav, 22), 1);
            EXPECT_EQ(le32(wav, 24), 22050u);
            // The byte rate is 22050 × 1 channel × 2 bytes = 44100, and the block align is 2.
            EXPECT_EQ(le32(wav, 28), 44100u);
            EXPECT_EQ(le16(wav, 32), 2);
            EXPECT_EQ(le16(wav, 34), 16);
            EXPECT_EQ(tag(wav, 36), "data");
            EXPECT_EQ(le32(wav, 40), 2 * n);

            int peak = 0;
            std::size_t peak_at = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (std::abs(sample(wav, i)) > peak) peak = std::abs(sample(wav, i)), peak_at = i;
            }
            // Images whose loudest sample falls within their last 220 samples skip the exact-peak
            // check.
            if (peak_at + 220 <= n) {
                EXPECT_EQ(peak, 28800);
            }
            // The last sample must be near silence, |x| ≤ 130, which checks the fade-out.
            EXPECT_LE(std::abs(sample(wav, n - 1)), 130);

            // A second synthesis of the same key and variant must give identical bytes.
            EXPECT_EQ(variant_wav(k, v), wav);
        }
    }
    // 7982 = 44 + 2 × 3969, so a Dig runs 3969 samples.
    EXPECT_EQ(variant_wav(18, 0).size(), 7982u);  // a Dig image
}

TEST(SfxSynth, RawGeneratorsStartSilentAndUseNoiseAsStated) {
    for (std::uint32_t k = 0; k < KEY_COUNT; ++k) {
        const SfxKey key = KEYS[k];
        VariantSeed s = variant_seed(k, 0);
        const std::uint64_t before = s.noise;
        // `generate` draws from the noise state it is handed, so the state staying the same marks
        // exactly the five sounds listed below as noiseless.
        const auto raw = generate(key, s.pitch, s.noise);
        ASSERT_EQ(raw.size(), SAMPLES[std::size_t(key.sfx)]);
        const bool noiseless =
            key.sfx == Sfx::Pickup || key.sfx == Sfx::Swallow || key.sfx == Sfx::CowVoice || key.sfx == Sfx::Orb ||
            key.sfx == Sfx::Chime;
        EXPECT_EQ(s.noise == before, noiseless) << "key " << k;
        // Death is left out because its first sample is already noise, as checked below.
        if (key.sfx != Sfx::Death) {
            EXPECT_EQ(raw[0], 0.0f) << "key " << k;
        }
    }

    // The noise of a Death has no attack: its first sample is 0.4 times the first band value.
    VariantSeed s = variant_seed(11, 0);
    const std::uint64_t w = s.noise;
    const float u = 2.0f * unit24(xorshift64(w)) - 1.0f;
    // One step of each low-pass from rest gives coeff × input: a is the 800 Hz output, b the 100
    // Hz low-pass of a, and the band value is a − b.
    const float a = lowpass_coeff(800) * u;
    const float b = lowpass_coeff(100) * a;
    EXPECT_FLOAT_EQ(generate({Sfx::Death}, s.pitch, s.noise)[0], 0.4f * (a - b));
}

TEST(SfxSynth, VariantsDifferOnlyWhereTheyShould) {
    // Gives the first key carrying `sfx`, or 0 when no key does.
    auto key_of = [](Sfx sfx) {
        for (std::uint32_t k = 0; k < KEY_COUNT; ++k)
            if (KEYS[k].sfx == sfx) return k;
        return 0u;
    };
    const std::uint32_t chime = key_of(Sfx::Chime);
    // All three Chime variants are byte-identical, while the four sounds below must differ between
    // variants 0 and 1.
    EXPECT_EQ(variant_wav(chime, 0), variant_wav(chime, 1));
    EXPECT_EQ(variant_wav(chime, 0), variant_wav(chime, 2));
    for (Sfx sfx : {Sfx::Land, Sfx::Hit, Sfx::Warp, Sfx::Pickup}) {
        EXPECT_NE(variant_wav(key_of(sfx), 0), variant_wav(key_of(sfx), 1)) << int(sfx);
    }
}

TEST(SfxSynth, OnlyWoodBlockSoundsCarryTheTone) {
    // A zero noise state stays zero, so the noise is a constant whose band value dies out within a few
    // milliseconds; what is left 45 ms in is the tone, which only wood has.
    for (std::uint32_t m = 0; m < 6; ++m) {
        // Pitch 1 and a zero noise state remove every random part, leaving only the material's own
        // sound.
        std::uint64_t zero_noise = 0;
        const auto raw = generate({Sfx::Step, SoundMaterial(m)}, 1.0f, zero_noise);
        float energy = 0;
        // Samples 1000 to 1199 at 22050 Hz cover roughly 45 to 54 ms.
        for (std::size_t i = 1000; i < 1200; ++i) energy += raw[i] * raw[i];
        if (SoundMaterial(m) == SoundMaterial::Wood) {
            EXPECT_GT(energy, 1e-6f);
        } else {
            EXPECT_LT(energy, 1e-6f) << m;
        }
    }
}

TEST(WavBytes, HeaderForChannelsAndRates) {
    // No samples still give a full 44-byte header, with a RIFF size of 36 and a data size of 0.
    const auto empty = music::wav_bytes({}, 1, 22050);
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(le32(empty, 4), 36u);
    EXPECT_EQ(le32(empty, 40), 0u);

    const std::int16_t mono[] = {1, -1, 32000};
    const auto m = music::wav_bytes(mono, 1, 22050);
    // Three mono samples take 6 bytes after the header, so 50 in all.
    ASSERT_EQ(m.size(), 50u);
    EXPECT_EQ(le32(m, 28), 44100u);
    EXPECT_EQ(le16(m, 32), 2);
    EXPECT_EQ(sample(m, 1), -1);
    // Little-endian: the sample 1 is stored as bytes 1, 0.
    EXPECT_EQ(m[44], 1);
    EXPECT_EQ(m[45], 0);

    const std::int16_t stereo[] = {5, 6, 7, 8};
    const auto s = music::wav_bytes(stereo, 2, 44100);
    EXPECT_EQ(le16(s, 22), 2);
    EXPECT_EQ(le32(s, 24), 44100u);
    // Stereo at 44100 Hz: 44100 × 2 × 2 = 176400 bytes a second, with a block align of 4.
    EXPECT_EQ(le32(s, 28), 176400u);
    EXPECT_EQ(le16(s, 32), 4);
}

// ---- Playback ----

struct FakeSound : plat::Sound {
    int id;
    explicit FakeSound(int i) : id(i) {}
};

// Records each load and play; ids follow load order, so a key's variants get consecutive ids only
// if they are loaded one after another, which `first_id` plus an offset relies on.
struct FakeMixer : plat::Mixer {
    int loads = 0;
    bool all_wav = true;
    std::vector<std::pair<int, float>> plays;  // sound id, volume

    bool silent() const override { return false; }
    plat::SoundHandle load_wav(std::span<const std::uint8_t> wav) override {
        // Latches false for good once any image is 44 bytes or shorter or does not start with
        // "RIFF".
        all_wav = all_wav && wav.size() > 44 && std::memcmp(wav.data(), "RIFF", 4) == 0;
        return std::make_shared<FakeSound>(loads++);
    }
    void play(const plat::SoundHandle& s, float volume) override {
        plays.emplace_back(static_cast<FakeSound&>(*s).id, volume);
    }
    void stop(const plat::SoundHandle&) override {}
    void set_volume(const plat::SoundHandle&, float) override {}
};

// One bank for all playback tests: the synthesis is the slow part.
struct AudioTest : testing::Test {
    // Static so the slow synthesis runs once per suite; teardown clears the bank before the mixer
    // it was loaded through.
    static inline std::shared_ptr<FakeMixer> shared_mixer;
    static inline Audio bank;

    static void SetUpTestSuite() {
        shared_mixer = std::make_shared<FakeMixer>();
        bank = Audio::load(0.7f, shared_mixer, nullptr);
    }
    static void TearDownTestSuite() {
        bank = Audio{};
        shared_mixer.reset();
    }

    // A fresh mixer for each test, so `plays` starts empty even though the sound handles come from
    // the shared bank.
    std::shared_ptr<FakeMixer> mixer = std::make_shared<FakeMixer>();
    double now = 100.0;
    Audio audio;

    void SetUp() override {
        audio.mixer = mixer;
        audio.sounds = bank.sounds;
        audio.master = 1.0f;
        // Captures `this`, so a test moves time just by changing `now`.
        audio.clock = [this] { return now; };
    }
    // `at` throws when the key is not in the bank.
    int first_id(SfxKey k) const { return static_cast<FakeSound&>(*audio.sounds.at(k).front()).id; }
};

TEST_F(AudioTest, LoadBuildsTheWholeBank) {
    EXPECT_EQ(shared_mixer->loads, 102);
    EXPECT_TRUE(shared_mixer->all_wav);
    EXPECT_EQ(bank.sounds.size(), 36u);
    EXPECT_EQ(bank.counter, 0u);
    EXPECT_FLOAT_EQ(bank.master, 0.7f);
    EXPECT_TRUE(bank.last_played.empty());
    for (float g : bank.gains) EXPECT_EQ(g, 1.0f);
    for (auto [sfx, n] : {std::pair{Sfx::Click, 1u}, {Sfx::CowVoice, 1u}, {Sfx::Death, 1u}, {Sfx::Hurt, 3u}}) {
        EXPECT_EQ(bank.sounds.at({sfx}).size(), n);
    }
    EXPECT_EQ(bank.sounds.at({Sfx::Dig, SoundMaterial::Glass}).size(), 3u);
}

TEST_F(AudioTest, VariantsPlayInTurnFromOne) {
    const int base = first_id({Sfx::Hurt});
    // Each play steps `now` by a second to clear the repeat guard; the first Hurt plays variant 1,
    // then 2, then wraps to 0.
    for (int i = 0; i < 4; ++i, now += 1.0) audio.play(Sfx::Hurt, 1.0f);
    ASSERT_EQ(mixer->plays.size(), 4u);
    EXPECT_EQ(mixer->plays[0].first, base + 1);
    EXPECT_EQ(mixer->plays[1].first, base + 2);
    EXPECT_EQ(mixer->plays[2].first, base + 0);
    EXPECT_EQ(mixer->plays[3].first, base + 1);
    // One variant always plays itself.
    audio.play(Sfx::Click, 1.0f);
    EXPECT_EQ(mixer->plays.back().first, first_id({Sfx::Click}));
}

TEST_F(AudioTest, QuietRequestsAreDroppedWithoutTouchingTheGuard) {
    audio.master = 0.7f;
    // 0.01 × master 0.7 = 0.007 is dropped before any play or guard entry.
    audio.play(Sfx::ZombieVoice, 0.01f);  // 0.007
    EXPECT_TRUE(mixer->plays.empty());
    EXPECT_TRUE(audio.last_played.empty());
    audio.play(Sfx::ZombieVoice, 1.0f);
    ASSERT_EQ(mixer->plays.size(), 1u);
    EXPECT_FLOAT_EQ(mixer->plays[0].second, 0.7f);

    // A silenced category keeps its guards as they were.
    audio.gain(SfxCategory::Hostile) = 0.0f;
    now += 10.0;
    audio.play(Sfx::ZombieVoice, 1.0f);
    EXPECT_EQ(audio.last_played.at({Sfx::ZombieVoice}), 100.0);
    EXPECT_EQ(mixer->plays.size(), 1u);

    // Gains multiply, and the result is clamped to 1.
    audio.master = 2.0f;
    audio.gain(SfxCategory::Interface) = 0.5f;
    // 2 × 0.5 × 0.5 gives 0.5; below, the Pickup's product exceeds 1 and is clamped to 1.
    audio.play(Sfx::Chime, 0.5f);
    EXPECT_FLOAT_EQ(mixer->plays.back().second, 0.5f);
    audio.play(Sfx::Pickup, 3.0f);
    EXPECT_FLOAT_EQ(mixer->plays.back().second, 1.0f);
}

TEST_F(AudioTest, RepeatGuards) {
    struct Case {
        SfxKey first, second;
        double gap;
        std::size_t plays;
    };
    // The cases bracket each guard: ZombieVoice plays again at exactly 0.6 s, Dig guards each
    // material on its own, Hit shares one guard across materials, and Forge lies between 0.02 and
    // 0.03 s.
    const Case cases[] = {
        {{Sfx::ZombieVoice}, {Sfx::ZombieVoice}, 0.5, 1},
        {{Sfx::ZombieVoice}, {Sfx::ZombieVoice}, 0.6, 2},  // equal to the guard plays
        {{Sfx::Dig, SoundMaterial::Stone}, {Sfx::Dig, SoundMaterial::Wood}, 0.0, 2},
        {{Sfx::Dig, SoundMaterial::Stone}, {Sfx::Dig, SoundMaterial::Stone}, 0.1, 1},
        {{Sfx::Step, SoundMaterial::Sand}, {Sfx::Step, SoundMaterial::Sand}, 0.12, 2},
        {{Sfx::Hit, SoundMaterial::Stone}, {Sfx::Hit, SoundMaterial::Wood}, 0.01, 1},  // one guard for every Hit
        {{Sfx::Forge}, {Sfx::Forge}, 0.02, 1},
        {{Sfx::Forge}, {Sfx::Forge}, 0.03, 2},
    };
    for (const Case& c : cases) {
        // Rerunning `SetUp` and clearing the guards and plays gives each case a clean start at
        // clock 0.
        SetUp();
        audio.last_played.clear();
        mixer->plays.clear();
        now = 0.0;
        audio.play(c.first.sfx, 1.0f, c.first.material);
        now += c.gap;
        audio.play(c.second.sfx, 1.0f, c.second.material);
        EXPECT_EQ(mixer->plays.size(), c.plays) << int(c.first.sfx) << " gap " << c.gap;
    }
}

TEST_F(AudioTest, UnknownMaterialPlaysNothing) {
    // Material 9 lies past the six known ones: nothing plays and the variant counter stays at 0.
    audio.play(Sfx::Break, 1.0f, SoundMaterial(9));
    EXPECT_TRUE(mixer->plays.empty());
    EXPECT_EQ(audio.counter, 0u);
}

TEST_F(AudioTest, EventsFadeWithDistance) {
    const Vec3 ear{10, 70, 10};
    struct Case {
        std::optional<Vec3> pos;
        float expected;  // 0: nothing plays
    };
    // An event with no position plays at its full 0.8; 12 blocks away gives a quarter (0.8 × 0.25
    // = 0.2), and from 24 blocks on nothing plays.
    const Case cases[] = {
        {std::nullopt, 0.8f},
        {Vec3{10, 70, 10}, 0.8f},
        {Vec3{22, 70, 10}, 0.2f},  // 12 blocks: a quarter
        {Vec3{10, 70, 34}, 0.0f},  // 24 blocks
        {Vec3{40, 70, 10}, 0.0f},
        {Vec3{1e30f, 70, 10}, 0.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        audio.last_played.clear();
        mixer->plays.clear();
        SoundEvent ev;
        ev.pos = c.pos;
        ev.volume = 0.8f;
        ev.sfx = Sfx::Pickup;
        audio.play_event(ev, ear);
        if (c.expected == 0.0f) {
            EXPECT_TRUE(mixer->plays.empty());
            EXPECT_TRUE(audio.last_played.empty());  // silent events leave the guard alone
        } else {
            ASSERT_EQ(mixer->plays.size(), 1u);
            EXPECT_FLOAT_EQ(mixer->plays[0].second, c.expected);
        }
    }

    // The material of a queued block sound picks its key.
    SoundEvent dig;
    dig.volume = 1.0f;
    dig.sfx = Sfx::Dig;
    dig.material = SoundMaterial::Glass;
    audio.play_event(dig, ear);
    // The event has no position, so it plays at full volume, and its guard entry is keyed by Dig
    // with Glass.
    EXPECT_TRUE(audio.last_played.contains({Sfx::Dig, SoundMaterial::Glass}));
}

TEST(Mixer, SilentAndDummyDevicesAcceptEveryCall) {
    const std::int16_t pcm[] = {0, 1000, -1000, 0};
    const auto wav = music::wav_bytes(pcm, 1, 22050);

    auto silent = plat::silent_mixer();
    EXPECT_TRUE(silent->silent());
    auto s = silent->load_wav(wav);
    ASSERT_TRUE(s);
    silent->play(s, 0.5f);

    // SDL's dummy driver: a real mixer that needs no sound card.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto mixer = plat::open_mixer();
    ASSERT_TRUE(mixer);
    auto sound = mixer->load_wav(wav);
    // When the device falls back to silent, the handle checks are skipped, but every call below
    // must still be accepted.
    if (!mixer->silent()) {
        ASSERT_TRUE(sound);
        const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_FALSE(mixer->load_wav(junk));
    }
    mixer->play(sound, 0.3f);
    mixer->set_volume(sound, 0.1f);
    mixer->stop(sound);
    sound.reset();

    // A streamed sound keeps its own bytes and plays from them after the caller's are gone.
    auto bytes = wav;
    // The stream gets the bytes by move, so it owns its copy.
    auto stream = mixer->load_stream(std::move(bytes));
    if (!mixer->silent()) {
        ASSERT_TRUE(stream);
        EXPECT_FALSE(mixer->load_stream(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    mixer->play(stream, 0.3f);
    mixer->set_volume(stream, 0.1f);
    mixer->stop(stream);
    mixer->play(stream, 0.2f);
    // The handle is dropped during playback, then the mixer itself, and the environment variable
    // is cleared afterwards.
    stream.reset();  // freed while it plays
    mixer.reset();
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace qm
