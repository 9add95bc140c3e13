#pragma once
// The sky, light and fog of one frame: built fresh from the time of day, the dimension and
// what surrounds the eye, then read by every 3-D pass.

#include <array>
#include <cstdint>

namespace qm {

using Rgb = std::array<float, 3>;

struct Atmosphere {
    float time = 0;          // animation clock, seconds
    float daylight = 1;
    Rgb sun_dir{0, 1, 0};
    Rgb zenith{};
    Rgb horizon{};
    Rgb fog_color{};
    float fog_start = 0;
    float fog_end = 0;
    Rgb light_color{};
    float stars = 0;
    float sunset_glow = 0;
    float light_scale = 1;
    float min_light = 0;
    bool clouds = true;
};

namespace atmosphere {

// Day fraction of a game clock: 0 sunrise, 0.25 noon, 0.5 sunset, 0.75 midnight.
double day_fraction(double game_time);

// Overworld sky and light at day fraction f, render distance r (chunks) and the view settings.
Atmosphere overworld(double f, std::uint32_t render_distance, float brightness, bool clouds);

enum class EyeCell : std::uint8_t { Other, Water, Lava };

struct PlayInputs {
    double game_time = 0;
    std::uint8_t dimension = 0;      // 0 overworld, 1 Underglow, 2 Skyreach
    EyeCell eye = EyeCell::Other;    // only Water or Lava when the eye cell is loaded and inside the world
    bool night_vision = false;
    std::uint32_t render_distance = 8;
    float brightness = 0.5f;
    bool clouds = true;
    float clock = 0;                 // the shell clock
};

struct Play {
    Atmosphere atmosphere;
    bool liquid = false;  // eye in water or lava: every pass fogs by true distance
};

Play play(const PlayInputs& in);

// The title panorama: a slowly drifting morning sky.
Atmosphere title(float ui_clock, float brightness, bool clouds);

}  // namespace atmosphere
}  // namespace qm
