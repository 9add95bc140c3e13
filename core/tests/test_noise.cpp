#include "noise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace qm;

TEST(NoiseHash, Mix64MatchesSplitmixFinaliser) {
    // The first splitmix64 output for seed 0 is the finaliser of the golden gamma.
    EXPECT_EQ(mix64(0x9E3779B97F4A7C15ULL), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(mix64(0), 0u);
}

TEST(NoiseHash, Xorshift64Steps) {
    EXPECT_EQ(xorshift64(1), 0x40822041ULL);
    // A nonzero state never collapses to 0.
    std::uint64_t s = 1;
    for (int i = 0; i < 100000; ++i) {
        s = xorshift64(s);
        ASSERT_NE(s, 0u);
    }
}

TEST(NoiseHash, Unit24RangeAndExactness) {
    EXPECT_EQ(unit24(0), 0.0f);
    EXPECT_EQ(unit24((1ULL << 40) - 1), 0.0f);
    EXPECT_EQ(unit24(1ULL << 40), 5.9604645e-8f);
    EXPECT_EQ(unit24(0x8000000000000000ULL), 0.5f);
    EXPECT_LT(unit24(~0ULL), 1.0f);
    EXPECT_EQ(unit24(~0ULL), 16777215.0f / 16777216.0f);
}

TEST(NoiseHash, PointHashAndFeatureRngFollowTheirFormulas) {
    const std::uint64_t seed = 12345;
    // Negative coordinates are sign-extended before the multiply.
    const std::uint64_t mx = static_cast<std::uint64_t>(-3LL) * 0x9E3779B97F4A7C15ULL;
    const std::uint64_t mz = 7ULL * 0xC2B2AE3D27D4EB4FULL;
    const std::uint64_t my = 64ULL * 0x165667B19E3779F9ULL;
    EXPECT_EQ(point_hash(seed, -3, 64, 7, 0xBED), mix64(seed ^ mx ^ mz ^ my ^ 0xBED));
    EXPECT_EQ(point_hash(seed, 0, 0, 0, 0), mix64(seed));
    EXPECT_EQ(feature_rng(seed, -3, 7, 0xE5), mix64(mix64(seed ^ mx ^ mz ^ 0xE5)) | 1);
    // Streams are odd even where the hash is even; y and the salt matter.
    EXPECT_EQ(feature_rng(0, 0, 0, 0), 1u);
    EXPECT_NE(point_hash(seed, 1, 2, 3, 0), point_hash(seed, 1, 3, 3, 0));
    EXPECT_NE(point_hash(seed, 1, 2, 3, 0), point_hash(seed, 1, 2, 3, 1));
}

TEST(NoisePerlin, TableIsASeededRepeatedPermutation) {
    const Perlin a(42), b(42), c(43);
    EXPECT_EQ(std::memcmp(a.perm.data(), b.perm.data(), 512), 0);
    EXPECT_NE(std::memcmp(a.perm.data(), c.perm.data(), 256), 0);
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        EXPECT_FALSE(seen[a.perm[i]]);
        seen[a.perm[i]] = true;
        EXPECT_EQ(a.perm[i + 256], a.perm[i]);
    }
    static_assert(sizeof(Perlin) == 512);
}

TEST(NoisePerlin, ShuffleIsFisherYatesOverTheXorshiftStream) {
    // Rebuilding by hand the first swap pins the stream and the remainder rule.
    const std::uint64_t seed = 7;
    std::uint64_t s = xorshift64(mix64(seed) | 1);
    const int j = static_cast<int>(s % 256);
    const Perlin p(seed);
    // Position 255 receives the value j on the first (and only) swap that touches it.
    EXPECT_EQ(p.perm[255], j);
}

TEST(NoisePerlin, ZeroAtLatticePoints) {
    const Perlin p(99);
    for (int x = -5; x <= 5; ++x)
        for (int y = -5; y <= 5; ++y) {
            EXPECT_EQ(p.noise2(static_cast<float>(x), static_cast<float>(y)), 0.0f);
            EXPECT_EQ(p.noise3(static_cast<float>(x), static_cast<float>(y), 3.0f), 0.0f);
        }
}

TEST(NoisePerlin, RangesAndContinuity) {
    const Perlin p(2024);
    float lo2 = 0, hi2 = 0, lo3 = 0, hi3 = 0;
    for (int i = 0; i < 20000; ++i) {
        const float x = static_cast<float>(i % 200) * 0.173f - 17.0f;
        const float y = static_cast<float>(i / 200) * 0.219f - 11.0f;
        const float n2 = p.noise2(x, y);
        const float n3 = p.noise3(x, y, x * 0.5f - y);
        lo2 = std::min(lo2, n2), hi2 = std::max(hi2, n2);
        lo3 = std::min(lo3, n3), hi3 = std::max(hi3, n3);
        // Small steps give small changes: no seams between lattice cells.
        EXPECT_LT(std::fabs(p.noise2(x + 1e-3f, y) - n2), 0.02f);
    }
    EXPECT_GE(lo2, -1.43f);
    EXPECT_LE(hi2, 1.43f);
    EXPECT_LT(lo2, -0.5f);
    EXPECT_GT(hi2, 0.5f);
    EXPECT_GE(lo3, -1.01f);
    EXPECT_LE(hi3, 1.01f);
}

TEST(NoisePerlin, LatticeSaturatesFarCoordinates) {
    EXPECT_EQ(noise::lattice(3.7f), 3);
    EXPECT_EQ(noise::lattice(-1.2f), 254);
    EXPECT_EQ(noise::lattice(256.5f), 0);
    EXPECT_EQ(noise::lattice(1e20f), 255);   // 2^31 - 1
    EXPECT_EQ(noise::lattice(-1e20f), 0);    // -2^31
    EXPECT_EQ(noise::lattice(std::numeric_limits<float>::quiet_NaN()), 0);
    const Perlin p(5);
    // Far out, the fraction is 0 and the noise is defined (and 0).
    EXPECT_EQ(p.noise2(1e20f, -1e20f), 0.0f);
    EXPECT_TRUE(std::isfinite(p.noise3(3e9f, -3e9f, 1e12f)));
}

TEST(NoisePerlin, FractalSumsReduceToNoiseWithOneOctave) {
    const Perlin p(77);
    for (float x : {0.3f, -4.7f, 12.25f})
        for (float y : {0.9f, -2.1f, 8.5f}) {
            const float n = p.noise2(x, y);
            EXPECT_EQ(p.fbm2(x, y, 1, 2.0f, 0.5f), n);
            const float r = 1.0f - std::fabs(n);
            EXPECT_EQ(p.ridged2(x, y, 1), r * r);
        }
    // Two octaves: weights 1 and 0.5, the second octave offset by 17.31 (minus on y).
    const float x = 1.37f, y = -0.61f;
    const float want = (p.noise2(x, y) + p.noise2(x * 2.0f + 17.31f, y * 2.0f - 17.31f) * 0.5f) / 1.5f;
    EXPECT_EQ(p.fbm2(x, y, 2, 2.0f, 0.5f), want);
    const float r0 = 1.0f - std::fabs(p.noise2(x, y));
    const float r1 = 1.0f - std::fabs(p.noise2(x * 2.0f + 31.7f, y * 2.0f + 31.7f));
    EXPECT_EQ(p.ridged2(x, y, 2), (r0 * r0 * 0.5f + r1 * r1 * 0.25f) / 0.75f);
    EXPECT_TRUE(std::isnan(p.fbm2(x, y, 0, 2.0f, 0.5f)));
}

TEST(NoiseSmoothstep, EdgesAndMidpoint) {
    EXPECT_EQ(noise::smoothstep(2.0f, 4.0f, 1.0f), 0.0f);
    EXPECT_EQ(noise::smoothstep(2.0f, 4.0f, 5.0f), 1.0f);
    EXPECT_EQ(noise::smoothstep(2.0f, 4.0f, 3.0f), 0.5f);
    EXPECT_FLOAT_EQ(noise::smoothstep(0.0f, 1.0f, 0.25f), 0.15625f);
}
