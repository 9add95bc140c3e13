/*
 * Builds each sound-effect variant from formulas. variant_seed turns a key position and a variant
 * index into a pitch factor and a noise seed. generate picks a formula for the key's effect and
 * evaluates it at every sample time, taking band-passed noise from a shared xorshift state. finish
 * normalises the result, fades its tail and converts it to 16 bits, and variant_wav chains the
 * three steps and wraps the result as a mono WAV. The noise state is passed by reference through
 * every Band, so the order in which samples are produced is part of each sound.
 */
#include "sfx_synth.hpp"

#include <algorithm>
#include <cmath>

#include "music.hpp"

namespace qm::sfx_synth {

namespace {

constexpr float TAU = 6.2831855f;
constexpr float PI = 3.1415927f;
constexpr float RATE_F = 22050.0f;

// Dig decay per material; Step and Break scale it in single precision.
constexpr std::array<float, 6> DIG_DECAY{0.05f, 0.07f, 0.06f, 0.08f, 0.07f, 0.04f};
// Band cut-offs for each material, indexed like DIG_DECAY. block_sound multiplies them by the
// variant's pitch.
constexpr std::array<float, 6> LOW_CUT{500, 180, 900, 300, 1200, 2500};
constexpr std::array<float, 6> HIGH_CUT{3500, 1400, 6000, 2500, 7000, 9000};

// Attack-decay envelope.
float env(float tau, float att, float dec) {
    // The level rises linearly to 1 over att seconds, then decays exponentially with time constant
    // dec. At tau = att + dec it is about 0.37.
    return tau < att ? tau / att : std::exp(-(tau - att) / dec);
}

// An envelope that starts later; nothing before its start.
float env_from(float t, float start, float att, float dec) {
    return t >= start ? env(t - start, att, dec) : 0.0f;
}

float saw(float phase) { return 2.0f * std::fmod(phase, 1.0f) - 1.0f; }

float sine(float x) { return std::sin(x); }

// Band-passed noise: two one-pole low-passes, the high cut-off first; one noise sample per call.
struct Band {
    float c_lo, c_hi;
    std::uint64_t& noise;
    float a = 0.0f, b = 0.0f;

    // Holds a reference to the caller's noise state, so a Band must not outlive it. Every next()
    // advances that shared state.
    Band(float lo, float hi, std::uint64_t& w) : c_lo(lowpass_coeff(lo)), c_hi(lowpass_coeff(hi)), noise(w) {}

    float next() {
        noise = xorshift64(noise);
        const float u = 2.0f * unit24(noise) - 1.0f;
        a = a + c_hi * (u - a);
        b = b + c_lo * (a - b);
        return a - b;
    }
};

template <class F>
std::vector<float> fill(std::uint32_t n, F sample) {
    std::vector<float> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = sample(float(i) / RATE_F);
    return out;
}

std::vector<float> block_sound(Sfx sfx, SoundMaterial material, float p, std::uint64_t& noise) {
    const auto m = std::size_t(material);
    const float dig = DIG_DECAY[m];
    // Step decays 0.8 times as long as Dig and Break 1.6 times. For material 0 (0.05 s), that
    // gives 0.04 s and 0.08 s.
    const float d = sfx == Sfx::Step ? dig * 0.8f : sfx == Sfx::Break ? dig * 1.6f : dig;
    Band band(LOW_CUT[m] * p, HIGH_CUT[m] * p, noise);
    const bool wood = material == SoundMaterial::Wood;
    const auto hit = [d](float tau) { return env(tau, 0.002f, d); };
    return fill(SAMPLES[std::size_t(sfx)], [&](float t) {
        float e = hit(t);
        // Repeated strikes at 45 ms (level 0.75) and 90 ms (level 0.5): Dig has two, Break three,
        // Step one.
        if (sfx != Sfx::Step && t >= 0.045f) e += 0.75f * hit(t - 0.045f);
        if (sfx == Sfx::Break && t >= 0.09f) e += 0.5f * hit(t - 0.09f);
        // Only wood adds a 220 Hz tone, scaled by the variant's pitch.
        const float tone = wood ? 0.35f * sine(TAU * 220.0f * p * t) : 0.0f;
        return e * (band.next() + tone);
    });
}

}  // namespace

VariantSeed variant_seed(std::uint32_t k, std::uint32_t v) {
    // s is never 0, and every (k, v) pair below 31 variants gives a different value. For example,
    // k = 2 and v = 1 give s = 64. The pitch spreads r around 1 by ±12.5%, and "| 1" keeps the
    // noise seed nonzero.
    const std::uint64_t s = 31ULL * k + v + 1;
    const float r = unit24(xorshift64(mix64(s)));
    return {1.0f + (r - 0.5f) * 0.25f, mix64((s * 7919) ^ 0xA0D10) | 1};
}

// One-pole coefficient 1 − e^(−2πf/22050). At about 3509 Hz the exponent is −1, so the coefficient
// is about 0.632.
float lowpass_coeff(float hz) { return 1.0f - std::exp(-TAU * hz / RATE_F); }

std::vector<float> generate(SfxKey key, float p, std::uint64_t& noise) {
    const std::uint32_t n = SAMPLES[std::size_t(key.sfx)];
    switch (key.sfx) {
        case Sfx::Dig:
        case Sfx::Step:
        case Sfx::Break: return block_sound(key.sfx, key.material, p, noise);
        case Sfx::Pickup:
            // The phase is t·(600p + 2600t), so the instantaneous frequency rises as 600p + 5200t
            // Hz.
            return fill(n, [&](float t) { return env(t, 0.004f, 0.035f) * sine(TAU * t * (600.0f * p + 2600.0f * t)); });
        case Sfx::Click: {
            Band band(1500, 6000, noise);
            return fill(n, [&](float t) {
                return env(t, 0.001f, 0.012f) * (0.6f * band.next() + 0.4f * sine(TAU * 1800.0f * t));
            });
        }
        case Sfx::Hurt: {
            Band band(200, 1600, noise);
            return fill(n, [&](float t) {
                return env(t, 0.005f, 0.09f) *
                       (0.7f * sine(TAU * t * (260.0f * p - 300.0f * t)) + 0.5f * band.next());
            });
        }
        case Sfx::Eat: {
            Band band(600, 4000, noise);
            return fill(n, [&](float t) {
                // Raising the positive half of a 22·p Hz sine to the fourth power gates the noise
                // into short, sharp pulses at that rate.
                const float q = std::max(sine(TAU * 22.0f * p * t), 0.0f);
                return env(t, 0.01f, 0.25f) * band.next() * ((q * q) * (q * q));
            });
        }
        case Sfx::Swallow:
            return fill(n, [&](float t) {
                return 0.8f * env(t, 0.02f, 0.15f) * saw(t * (110.0f * p + 20.0f * sine(30.0f * t)));
            });
        case Sfx::Land: {
            Band band(300, 5000, noise);
            return fill(n, [&](float t) {
                return env(t, 0.01f, 0.2f) * band.next() * (1.0f + 0.3f * sine(40.0f * t));
            });
        }
        case Sfx::Hit: {
            Band band(120, 1400, noise);
            return fill(n, [&](float t) {
                return env(t, 0.002f, 0.04f) * sine(TAU * 90.0f * t) + env(t, 0.001f, 0.035f) * band.next();
            });
        }
        case Sfx::ZombieVoice: {
            Band band(250, 900, noise);
            return fill(n, [&](float t) {
                return env(t, 0.15f, 0.45f) *
                       (0.6f * saw(t * (85.0f * p + 12.0f * sine(3.0f * t))) + 0.4f * band.next());
            });
        }
        case Sfx::SpiderVoice: {
            Band band(1500, 7000, noise);
            return fill(n, [&](float t) {
                return env(t, 0.05f, 0.2f) * band.next() * std::max(sine(TAU * 46.0f * p * t), 0.0f);
            });
        }
        case Sfx::PigVoice: {
            Band band(300, 2000, noise);
            return fill(n, [&](float t) {
                return env(t, 0.02f, 0.2f) * std::max(sine(TAU * 18.0f * t), 0.0f) *
                       (0.5f * saw(t * (320.0f * p - 120.0f * t)) + 0.4f * band.next());
            });
        }
        case Sfx::CowVoice:
            return fill(n, [&](float t) {
                return 0.8f * env(t, 0.2f, 0.5f) * saw(t * (120.0f * p + 10.0f * sine(2.0f * t)));
            });
        case Sfx::Death: {
            Band band(100, 800, noise);
            return fill(n, [&](float t) {
                return env(t, 0.01f, 0.35f) * sine(TAU * t * 300.0f * p * (1.0f - 0.7f * t)) +
                       0.4f * std::exp(-t / 0.1f) * band.next();
            });
        }
        case Sfx::Warp: {
            Band band(2000, 9000, noise);
            return fill(n, [&](float t) { return env(t, 0.02f, 0.2f) * band.next(); });
        }
        case Sfx::Chime: {
            constexpr std::array<std::array<float, 2>, 4> NOTES{
                {{0.0f, 523.25f}, {0.09f, 659.25f}, {0.18f, 783.99f}, {0.27f, 1046.5f}}};
            return fill(n, [&](float t) {
                float sum = 0.0f;
                for (const auto& [start, f] : NOTES) {
                    if (t >= start) sum += 0.3f * env(t - start, 0.003f, 0.35f) * sine(TAU * f * (t - start));
                }
                return sum;
            });
        }
        case Sfx::Wind: {
            Band band(180.0f * p, 1300.0f * p, noise);
            return fill(n, [&](float t) {
                // A half-sine over 1.4 s swells the noise in and out, with a slow ±25% wobble on
                // top.
                return sine(PI * t / 1.4f) * band.next() * (0.75f + 0.25f * sine(5.0f * p * t));
            });
        }
        case Sfx::Throw: {
            Band band(250.0f * p, 2200.0f * p, noise);
            return fill(n, [&](float t) {
                // A second, weaker burst starts 0.11 s in; env_from keeps it silent until then.
                return band.next() * (env(t, 0.004f, 0.05f) + 0.8f * env_from(t, 0.11f, 0.004f, 0.07f));
            });
        }
        case Sfx::Orb:
            return fill(n, [&](float t) {
                // The upper partial's sine runs on t, so it enters at the phase it would have had from 0.
                return 0.5f * (env(t, 0.003f, 0.05f) * sine(TAU * 1318.5f * p * t) +
                               env_from(t, 0.05f, 0.003f, 0.08f) * sine(TAU * 1975.5f * p * t));
            });
        case Sfx::Forge: {
            Band band(40, 400, noise);
            return fill(n, [&](float t) {
                return 0.8f * env(t, 0.004f, 0.22f) * sine(TAU * t * 70.0f * p * (1.0f - 0.6f * t)) +
                       0.7f * env(t, 0.002f, 0.12f) * band.next();
            });
        }
    }
    // Reached only by an Sfx value not handled in the switch. It returns silence of that tag's
    // length.
    return std::vector<float>(n, 0.0f);
}

// Peak-normalises to 0.9 of full scale, so every variant comes out equally loud whatever its raw
// level.
std::vector<std::int16_t> finish(std::vector<float> samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    // Near-silence stays near silence instead of being blown up to full scale.
    const float div = std::max(peak, 0.0001f);
    const std::size_t n = samples.size();
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        float v = samples[i] / div * 0.9f;
        // The last 220 samples (10 ms) ramp down linearly, from 219/220 of their level at i = n −
        // 219 to 1/220 at the final sample.
        if (i + 220 > n) v *= float(n - i) / 220.0f;
        // Scales by 32000, so the 0.9 peak lands at 28800. The clamp bounds any float error before
        // the narrowing cast.
        out[i] = std::int16_t(std::clamp(v, -1.0f, 1.0f) * 32000.0f);
    }
    return out;
}

std::vector<std::uint8_t> variant_wav(std::uint32_t k, std::uint32_t v) {
    VariantSeed seed = variant_seed(k, v);
    // k indexes KEYS, and both the pitch and the noise come from the same seed, so a given (k, v)
    // always gives the same bytes.
    const auto pcm = finish(generate(KEYS[k], seed.pitch, seed.noise));
    return music::wav_bytes(pcm, 1, RATE);
}

}  // namespace qm::sfx_synth
