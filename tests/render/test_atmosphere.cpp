/*
 * Checks the atmosphere values the renderer uses. overworld and title build an Atmosphere from a
 * day fraction, render distance and brightness. play builds one from a PlayInputs record that adds
 * dimension, eye cell and night vision, and also reports whether the eye is in liquid. Sun
 * direction, sky, fog, light and star values are pinned at sunrise, noon and midnight, along with
 * fog ranges per dimension and render distance, liquid fog, brightness scaling and the title
 * screen's fixed morning.
 */
#include <gtest/gtest.h>

#include "atmosphere.hpp"

namespace qm::atmosphere {
namespace {

// Compares the three channels separately so a failure names the channel; the default 0.002 absorbs
// rounding in the expected values.
void expect_rgb(const Rgb& got, Rgb want, float tol = 0.002f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "channel " << i;
}

// Fixes brightness at 0.5 and render distance at 8 around the given clock; other fields keep their
// defaults.
PlayInputs noon_at(double game_time) {
    PlayInputs in;
    in.game_time = game_time;
    in.brightness = 0.5f;
    in.render_distance = 8;
    return in;
}

TEST(Atmosphere, TimesOfDay) {
    // Day fraction 0 is sunrise, 0.25 noon and 0.75 midnight.
    const Atmosphere sunrise = overworld(0.0, 8, 0.5f, true);
    expect_rgb(sunrise.sun_dir, {0.963f, 0.0f, 0.270f});
    EXPECT_NEAR(sunrise.daylight, 0.485f, 0.002f);
    EXPECT_NEAR(sunrise.sunset_glow, 1.0f, 1e-6f);
    expect_rgb(sunrise.horizon, {0.690f, 0.484f, 0.392f});
    expect_rgb(sunrise.light_color, {0.864f, 0.787f, 0.805f});
    EXPECT_NEAR(sunrise.stars, 0.013f, 0.002f);

    const Atmosphere noon = overworld(0.25, 8, 0.5f, true);
    EXPECT_FLOAT_EQ(noon.daylight, 1.0f);
    expect_rgb(noon.zenith, {0.3f, 0.55f, 0.94f});
    expect_rgb(noon.horizon, {0.7f, 0.83f, 0.98f});
    expect_rgb(noon.light_color, {1, 1, 1});
    EXPECT_FLOAT_EQ(noon.stars, 0.0f);
    EXPECT_NEAR(noon.sunset_glow, 0.0f, 1e-6f);
    EXPECT_NEAR(noon.light_scale, 1.02f, 1e-6f);
    EXPECT_NEAR(noon.min_light, 0.055f, 1e-6f);
    // At render distance 8, fog spans 8 × 16 = 128 blocks: start 0.55 × 128 = 70.4, end 128 − 4 =
    // 124.
    EXPECT_NEAR(noon.fog_start, 70.4f, 1e-4f);
    EXPECT_NEAR(noon.fog_end, 124.0f, 1e-4f);

    const Atmosphere midnight = overworld(0.75, 8, 0.5f, true);
    EXPECT_FLOAT_EQ(midnight.daylight, 0.22f);
    expect_rgb(midnight.zenith, {0.012f, 0.018f, 0.05f});
    expect_rgb(midnight.fog_color, {0.035f, 0.05f, 0.11f});
    expect_rgb(midnight.light_color, {0.55f, 0.62f, 0.95f});
    EXPECT_FLOAT_EQ(midnight.stars, 1.0f);
    EXPECT_FLOAT_EQ(midnight.sunset_glow, 0.0f);

    // On the play clock, 300 is noon and 900 midnight, as the liquid cases below use; −300 wraps
    // to the same fraction as 900.
    EXPECT_NEAR(play(noon_at(36)).atmosphere.daylight, 0.906f, 0.002f);  // a new world's first morning
    EXPECT_NEAR(day_fraction(-300), 0.75, 1e-12);                          // negative clocks wrap forwards
}

TEST(Atmosphere, FogRangeByDimensionAndDistance) {
    struct Case {
        std::uint8_t dimension;
        std::uint32_t distance;
        float start, end;
    };
    // Dimension 0 keeps the overworld rule: 3 × 16 = 48 gives start 0.55 × 48 = 26.4 and end 48 −
    // 4 = 44. Dimension 1 starts at 6 and ends at 16 per chunk, capped at 64.
    const Case cases[] = {{0, 3, 26.4f, 44.0f}, {1, 3, 6.0f, 48.0f}, {1, 8, 6.0f, 64.0f}, {1, 12, 6.0f, 64.0f}};
    for (const auto& c : cases) {
        PlayInputs in = noon_at(300);
        in.dimension = c.dimension;
        in.render_distance = c.distance;
        const Atmosphere a = play(in).atmosphere;
        EXPECT_NEAR(a.fog_start, c.start, 1e-4f);
        EXPECT_NEAR(a.fog_end, c.end, 1e-4f);
    }
}

TEST(Atmosphere, EyeInLiquid) {
    PlayInputs in = noon_at(300);  // noon
    in.eye = EyeCell::Water;
    Play p = play(in);
    EXPECT_TRUE(p.liquid);
    expect_rgb(p.atmosphere.fog_color, {0.05f, 0.2f, 0.38f});
    EXPECT_EQ(p.atmosphere.fog_start, 0.0f);
    EXPECT_EQ(p.atmosphere.fog_end, 22.0f);

    in.game_time = 900;  // midnight: w = 0.415
    expect_rgb(play(in).atmosphere.fog_color, {0.05f * 0.415f, 0.2f * 0.415f, 0.38f * 0.415f});
    in.dimension = 1;    // no daylight below: w = 0.25
    expect_rgb(play(in).atmosphere.fog_color, {0.0125f, 0.05f, 0.095f});

    in = noon_at(300);
    in.eye = EyeCell::Water;
    in.night_vision = true;
    p = play(in);
    // Night vision under water pushes fog out to 80 and raises the light floor to 0.85.
    EXPECT_EQ(p.atmosphere.fog_end, 80.0f);
    EXPECT_EQ(p.atmosphere.min_light, 0.85f);

    in.eye = EyeCell::Lava;
    in.game_time = 900;
    p = play(in);
    EXPECT_TRUE(p.liquid);
    // Lava fog keeps this orange even at midnight and closes in at 2.5.
    expect_rgb(p.atmosphere.fog_color, {0.9f, 0.32f, 0.05f});
    EXPECT_EQ(p.atmosphere.fog_end, 2.5f);

    EXPECT_FALSE(play(noon_at(300)).liquid);
}

TEST(Atmosphere, BrightnessAndSkyreachFloor) {
    PlayInputs in = noon_at(900);
    in.brightness = 0;
    // light_scale runs 0.88 + 0.28 × brightness and min_light 0.02 + 0.07 × brightness: 0 gives
    // 0.88 and 0.02, 0.5 gives 1.02 and 0.055, 1 gives 1.16 and 0.09.
    EXPECT_NEAR(play(in).atmosphere.light_scale, 0.88f, 1e-6f);
    EXPECT_NEAR(play(in).atmosphere.min_light, 0.02f, 1e-6f);
    in.brightness = 1;
    EXPECT_NEAR(play(in).atmosphere.light_scale, 1.16f, 1e-6f);
    EXPECT_NEAR(play(in).atmosphere.min_light, 0.09f, 1e-6f);
    in.dimension = 2;
    const Atmosphere sky = play(in).atmosphere;
    // Dimension 2 has a fixed floor of 0.35, daylight of at least 0.85 even at midnight, and no
    // clouds.
    EXPECT_EQ(sky.min_light, 0.35f);
    EXPECT_GE(sky.daylight, 0.85f);
    EXPECT_FALSE(sky.clouds);
}

TEST(Atmosphere, TitleIsAlwaysMorning) {
    for (float u : {0.0f, 500.0f, 1570.0f, 4000.0f}) {
        const Atmosphere a = title(u, 0.5f, true);
        // The fog matches the overworld rule at 96 blocks, start 0.55 × 96 = 52.8 and end 96 − 4 =
        // 92, whatever u is.
        EXPECT_NEAR(a.fog_start, 52.8f, 1e-4f);
        EXPECT_NEAR(a.fog_end, 92.0f, 1e-4f);
        EXPECT_LT(a.stars, 0.01f);
        EXPECT_GT(a.sun_dir[1], 0.4f);
        // u is passed through unchanged as the time, while the sky stays in morning.
        EXPECT_EQ(a.time, u);
    }
}

}  // namespace
}  // namespace qm::atmosphere
