/*
 * Builds each frame's Atmosphere from game time and view settings. day_fraction folds the game
 * clock into a 1200-unit day, and overworld turns that fraction into sun direction, sky colours,
 * fog range and light limits. play starts from the overworld result and then overrides it, in
 * order, for dimension 1 or 2, for water or lava at the eye, and for night vision, so later steps
 * win. title reuses overworld with a gently oscillating fraction.
 */
#include "atmosphere.hpp"

#include <algorithm>
#include <cmath>

namespace qm::atmosphere {
namespace {

constexpr float PI = 3.14159265358979f;

// Clamped smoothstep: 0 below 0, 1 above 1, and for example 0.5 gives 0.5.
float smooth(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

Rgb lerp(const Rgb& a, const Rgb& b, float g) {
    return {a[0] + (b[0] - a[0]) * g, a[1] + (b[1] - a[1]) * g, a[2] + (b[2] - a[2]) * g};
}

}  // namespace

double day_fraction(double game_time) {
    double f = std::fmod(game_time / 1200.0, 1.0);
    // fmod keeps the sign of negative time, so -300 gives -0.25 and becomes 0.75.
    if (f < 0) f += 1.0;
    return f;
}

Atmosphere overworld(double f, std::uint32_t render_distance, float brightness, bool clouds) {
    Atmosphere a;
    const float angle = 2.0f * PI * static_cast<float>(f);
    const float s = std::sin(angle), c = std::cos(angle);
    // Normalises (sin, cos, 0.28), since 0.0784 is 0.28 squared; at noon (f 0.25) sn is about
    // 0.963.
    const float k = 1.0f / std::sqrt(s * s + c * c + 0.0784f);
    const float sn = s * k, cn = c * k;
    a.sun_dir = {cn, sn, 0.28f * k};
    // Ranges 0.22 to 1 and is full once sn reaches 0.28.
    a.daylight = 0.22f + 0.78f * smooth((sn + 0.18f) / 0.46f);

    const float d = smooth((sn + 0.22f) / 0.47f);
    a.zenith = {0.012f + 0.288f * d, 0.018f + 0.532f * d, 0.05f + 0.89f * d};

    // Peaks at 1 with the sun on the horizon (sn 0) and falls to about 0.37 at sn ±0.22.
    const float glow = sn > -0.35f ? std::exp(-(sn / 0.22f) * (sn / 0.22f)) : 0.0f;
    a.sunset_glow = glow;
    const float g1 = std::min(1.0f, 0.55f * glow), g2 = std::min(1.0f, 0.45f * glow);
    a.horizon = lerp({0.035f + 0.665f * d, 0.05f + 0.78f * d, 0.11f + 0.87f * d}, {0.98f, 0.55f, 0.30f}, g1);
    a.fog_color = a.horizon;
    a.light_color = lerp({0.55f + 0.45f * d, 0.62f + 0.38f * d, 0.95f + 0.05f * d}, {1.0f, 0.78f, 0.60f}, g2);
    a.stars = 1.0f - smooth((sn + 0.28f) / 0.30f);

    const float r = static_cast<float>(render_distance);
    // For render distance 8 this gives fog from 70.4 to 124.
    a.fog_start = 16.0f * r * 0.55f;
    a.fog_end = 16.0f * r - 4.0f;
    a.light_scale = 0.88f + 0.28f * brightness;
    a.min_light = 0.02f + 0.07f * brightness;
    a.clouds = clouds;
    return a;
}

Play play(const PlayInputs& in) {
    Play out;
    Atmosphere& a = out.atmosphere;
    a = overworld(day_fraction(in.game_time), in.render_distance, in.brightness, in.clouds);
    a.time = in.clock;

    if (in.dimension == 1) {
        a.zenith = {0.18f, 0.048f, 0.03f};
        a.horizon = a.fog_color = {0.3f, 0.08f, 0.05f};
        a.fog_start = 6.0f;
        a.fog_end = std::min(16.0f * static_cast<float>(in.render_distance), 64.0f);
        a.stars = 0;
        a.sunset_glow = 0;
        a.daylight = 0;
        a.sun_dir = {0, -1, 0};
        a.clouds = false;
        a.min_light = std::max(a.min_light, 0.22f);
    } else if (in.dimension == 2) {
        a.daylight = std::max(a.daylight, 0.85f);
        a.zenith = {0.42f, 0.62f, 0.92f};
        a.horizon = a.fog_color = {0.8f, 0.88f, 0.97f};
        a.stars = 0;
        a.clouds = false;
        a.min_light = std::max(a.min_light, 0.35f);
    }

    if (in.eye == EyeCell::Water) {
        const float w = 0.75f * a.daylight + 0.25f;
        a.fog_color = {0.05f * w, 0.2f * w, 0.38f * w};
        a.fog_start = 0;
        a.fog_end = 22;
    } else if (in.eye == EyeCell::Lava) {
        a.fog_color = {0.9f, 0.32f, 0.05f};
        a.fog_start = 0;
        a.fog_end = 2.5f;
    }

    if (in.night_vision) {
        a.min_light = 0.85f;
        if (in.eye == EyeCell::Water) a.fog_end = 80;
    }
    out.liquid = in.eye != EyeCell::Other;
    return out;
}

Atmosphere title(float ui_clock, float brightness, bool clouds) {
    // Stays between 0.08 and 0.12, just after sunrise; the render distance is fixed at 6.
    const float f = 0.1f + 0.02f * std::sin(0.002f * ui_clock);
    Atmosphere a = overworld(f, 6, brightness, clouds);
    a.time = ui_clock;
    return a;
}

}  // namespace qm::atmosphere
