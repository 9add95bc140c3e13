#pragma once
// The sound-effect bank, synthesised from formulas at start-up: 36 keys, 102 mono 16-bit sounds at 22050 Hz.
// Pure arithmetic, no files and no mixer. Every variant's noise and pitch come from seeds that depend only on the
// key's position and the variant index, so the bank is the same on every run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "noise.hpp"
#include "sfx.hpp"

namespace qm {

// One entry of the bank: the effect, and for Dig, Step and Break the block material.
// Equality (and hashing) looks at the material only for those three.
struct SfxKey {
    Sfx sfx = Sfx::Click;
    SoundMaterial material = SoundMaterial::Stone;

    static constexpr bool has_material(Sfx s) { return s == Sfx::Dig || s == Sfx::Step || s == Sfx::Break; }
    friend constexpr bool operator==(SfxKey a, SfxKey b) {
        return a.sfx == b.sfx && (!has_material(a.sfx) || a.material == b.material);
    }
};

struct SfxKeyHash {
    std::size_t operator()(SfxKey k) const {
        std::size_t h = std::size_t(k.sfx) << 8;
        if (SfxKey::has_material(k.sfx)) h |= std::size_t(k.material);
        return std::hash<std::size_t>{}(h);
    }
};

namespace sfx_synth {

inline constexpr std::uint32_t RATE = 22050;
inline constexpr std::size_t KEY_COUNT = 36;
inline constexpr std::size_t TAG_COUNT = 21;

// Samples per sound, by tag.
inline constexpr std::array<std::uint32_t, TAG_COUNT> SAMPLES{
    3969, 3087, 7717, 2646, 1102, 6174, 8820, 7717, 13230, 3307, 19845,
    11025, 9922, 22050, 17640, 11025, 26460, 30870, 7056, 4851, 15435,
};

constexpr std::uint32_t variant_count(Sfx s) {
    return (s == Sfx::Click || s == Sfx::CowVoice || s == Sfx::Death) ? 1 : 3;
}

// The fixed key order; a key's position enters its seeds, so the order is part of the sound.
constexpr std::array<SfxKey, KEY_COUNT> make_keys() {
    std::array<SfxKey, KEY_COUNT> keys{};
    for (std::size_t k = 0; k < 18; ++k) keys[k] = {Sfx(k + 3), SoundMaterial::Stone};
    for (std::size_t m = 0; m < 6; ++m) {
        keys[18 + 3 * m] = {Sfx::Dig, SoundMaterial(m)};
        keys[19 + 3 * m] = {Sfx::Step, SoundMaterial(m)};
        keys[20 + 3 * m] = {Sfx::Break, SoundMaterial(m)};
    }
    return keys;
}
inline constexpr std::array<SfxKey, KEY_COUNT> KEYS = make_keys();

// The seeded state of variant v of key k.
struct VariantSeed {
    float pitch = 1.0f;      // in [0.875, 1.125)
    std::uint64_t noise = 1;  // xorshift64 state, never 0
};
VariantSeed variant_seed(std::uint32_t k, std::uint32_t v);

// Low-pass coefficient of a cut-off in Hz.
float lowpass_coeff(float hz);

// The raw generator output of a key (before normalising and fading); advances the noise state.
std::vector<float> generate(SfxKey key, float pitch, std::uint64_t& noise);

// Normalise to 0.9 of full scale, fade the last 220 samples and convert to 16 bits.
std::vector<std::int16_t> finish(std::vector<float> samples);

// The complete WAV image of variant v of key k.
std::vector<std::uint8_t> variant_wav(std::uint32_t k, std::uint32_t v);

}  // namespace sfx_synth
}  // namespace qm
