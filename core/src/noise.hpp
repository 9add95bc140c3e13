#pragma once
// Seeded gradient noise and the hashed random values every generator draws from.
// Everything here is bit-exact by design: chunks, structures and loot must come out
// the same on every run and in any generation order.

#include <array>
#include <cstdint>

namespace qm {

// Coordinate multipliers shared by every positional hash.
inline constexpr std::uint64_t HASH_MUL_X = 0x9E3779B97F4A7C15ULL;
inline constexpr std::uint64_t HASH_MUL_Z = 0xC2B2AE3D27D4EB4FULL;
inline constexpr std::uint64_t HASH_MUL_Y = 0x165667B19E3779F9ULL;

// splitmix64 finaliser without the golden-gamma step; callers mix their own inputs.
inline constexpr std::uint64_t mix64(std::uint64_t v) {
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ULL;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBULL;
    v ^= v >> 31;
    return v;
}

// One xorshift64 step (13, 7, 17); the new state is also the drawn value.
inline constexpr std::uint64_t xorshift64(std::uint64_t s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Top 24 bits as a float in [0, 1); exact, never 1.0.
inline constexpr float unit24(std::uint64_t v) {
    return static_cast<float>(static_cast<std::uint32_t>(v >> 40)) * 5.9604645e-8f;
}

// Coordinates are sign-extended before the multiply so negative positions hash distinctly.
inline constexpr std::uint64_t coord64(std::int32_t c) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(c));
}

inline constexpr std::uint64_t point_hash(std::uint64_t seed, std::int32_t x, std::int32_t y, std::int32_t z,
                                          std::uint64_t salt) {
    return mix64(seed ^ coord64(x) * HASH_MUL_X ^ coord64(z) * HASH_MUL_Z ^ coord64(y) * HASH_MUL_Y ^ salt);
}

// Seed of a per-chunk or per-cell xorshift64 stream; forced odd so it is never 0.
inline constexpr std::uint64_t feature_rng(std::uint64_t seed, std::int32_t x, std::int32_t z, std::uint64_t salt) {
    return mix64(mix64(seed ^ coord64(x) * HASH_MUL_X ^ coord64(z) * HASH_MUL_Z ^ salt)) | 1;
}

// A xorshift64 stream held by value inside one generator call.
struct Rng {
    std::uint64_t state;

    std::uint64_t next() {
        state = xorshift64(state);
        return state;
    }
    float next_f32() { return unit24(next()); }
};

// Seeded 512-entry permutation table (the second half repeats the first).
struct Perlin {
    std::array<std::uint8_t, 512> perm{};

    Perlin() = default;
    explicit Perlin(std::uint64_t seed);

    float noise2(float x, float y) const;
    float noise3(float x, float y, float z) const;
    float fbm2(float x, float y, std::uint32_t octaves, float lacunarity, float gain) const;
    float ridged2(float x, float y, std::uint32_t octaves) const;
};

namespace noise {

float smoothstep(float edge0, float edge1, float x);

// floor() saturated to 32 bits (NaN gives 0), then its low 8 bits: far coordinates stay defined.
int lattice(float f);

}  // namespace noise

}  // namespace qm
