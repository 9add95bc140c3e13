#pragma once
// The HUD drawn over a played world. Its measures and the values its icons and lines show are plain
// functions here, apart from the drawing in Game::draw_hud, so they can be checked without a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "effects.hpp"
#include "ui.hpp"

namespace qm::hud {

inline constexpr ui::Color TEXT = ui::TEXT;
inline constexpr ui::Color LABEL = ui::TEXT_DIM;
inline constexpr ui::Color MUTED = ui::TEXT_MUTED;
inline constexpr ui::Color BORDER = ui::OUTLINE;
inline constexpr ui::Color GREEN = ui::ACCENT;
inline constexpr ui::Color GOLD{0.98f, 0.8f, 0.32f, 1.0f};
inline constexpr ui::Color RED{0.898f, 0.345f, 0.345f, 1.0f};
constexpr ui::Color dark(float a) { return {0.02f, 0.03f, 0.05f, a}; }

// The hotbar row: nine 46s slots 4s apart, centred, its top 60s above the bottom edge.
struct Hotbar {
    float s = 1, w = 0, x0 = 0, y0 = 0;
    ui::Rect slot(int i) const { return {x0 + 50.0f * s * float(i), y0, 46.0f * s, 46.0f * s}; }
};
Hotbar hotbar(float width, float height, float gui_scale);

// The fill of icon i (0..9) of a 20-point bar: 0 empty, 0.5 half, 1 full.
float icon_fill(float value, int i);
struct IconCounts {
    int full = 0, partial = 0, empty = 0;
};
IconCounts icon_counts(float value);
// Air bubbles shown for the remaining air (15 s is the full supply).
int air_bubbles(float air);

struct XpBar {
    std::uint32_t level = 0;
    float progress = 0;  // 0 to below 1
};
XpBar xp_bar(std::uint32_t total);

// "Day {}  ·  {:02}:{:02}"; a world starts on day 1 at 06:00.
struct Clock {
    std::uint64_t day = 1;
    int hour = 6, minute = 0;
};
Clock clock_of(double game_time);
std::string clock_text(const Clock& c);  // "hh:mm"
bool sun_up(double game_time);
// The debug panel's daylight, 22 to 100.
float daylight_percent(double game_time);
// The compass octant of a yaw (0 faces -Z).
std::string_view compass_name(float yaw);
// "{:.1} MB" below 1024 MiB, "{:.2} GB" from there.
std::string memory_amount(std::uint64_t bytes);
// The debug panel's line of a direct link: the server's address and the last measured round trip.
std::string server_line(const std::string& address, std::optional<float> ping_ms);
// Working set and peak of this process, none when they cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> process_memory();

// Chat: a line fades from 9 s to 10.5 s of age; an open chat shows every line at full strength.
float chat_alpha(double age, bool open);
struct ChatRow {
    std::size_t line = 0;  // index into the chat log
    float baseline = 0;
    float alpha = 1;
};
// The lines drawn and where, from the posting times of the whole log (oldest first).
std::vector<ChatRow> chat_rows(std::span<const double> times, double now, bool open, bool touch, float height,
                               float gui_scale);

// Status effect cards.
ui::Color effect_colour(EffectKind kind);
bool harmful(EffectKind kind);
float effect_card_alpha(float remaining, double clock);

// The game-mode switcher's cards (Creative, Survival, Spectator) on a screen of that size.
std::array<ui::Rect, 3> gm_card_rects(float width, float height);
// The card of the current mode.
std::uint8_t mode_card(bool creative, bool spectator);

// Where the name tag of a player standing at `feet` is centred, on a screen of that size; none when
// the head is behind the camera, farther than 64 blocks or well off screen.
std::optional<std::array<float, 2>> name_tag_point(const glm::mat4& view_proj, glm::vec3 cam_pos, glm::vec3 feet,
                                                   float width, float height);

// The movement stick's knob offset: the finger's offset, shortened to the stick's radius.
std::array<float, 2> knob_offset(float dx, float dy);

// The boss bar's fill width: never below 10.
float boss_fill(float health, float width);
std::string pylon_line(std::size_t standing);

}  // namespace qm::hud
