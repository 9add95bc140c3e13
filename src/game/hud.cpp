// The HUD: crosshair, hotbar and the player's bars, clock, effects, boss bar, touch controls, debug
// lines, chat and the game-mode switcher, drawn afresh every frame from the session. It acts on no input.

#include "hud.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <tuple>

#include "blocks.hpp"
#include "game.hpp"
#include "touch.hpp"
#include "view.hpp"
#include "xp.hpp"

namespace qm {
namespace hud {

namespace {

// A full turn in radians; it drives the sun's phase, wraps yaw into one turn for the compass, and
// sets the sweep of the full-circle arcs drawn for the touch controls.
constexpr double TAU = 2.0 * std::numbers::pi;

// sin 2πf over its length with the sun's small tilt: the sun's height in the sky.
double sun_height(double game_time) {
    // Non-finite or negative times fall back to 0, so a corrupt clock still yields a height
    // instead of NaN.
    if (!std::isfinite(game_time) || game_time < 0) game_time = 0;
    // Fraction of the current 1200-unit day, always in [0, 1); f = 0 is the moment clock_of shows
    // as 06:00.
    const double f = game_time / 1200.0 - std::floor(game_time / 1200.0);
    const double sn = std::sin(TAU * f), cs = std::cos(TAU * f);
    // Because sn² + cs² is 1, the divisor is the constant sqrt(1.0784) ≈ 1.0385. The height
    // therefore peaks at about ±0.963 and crosses zero at f = 0 and f = 0.5, which clock_of shows
    // as 06:00 and 18:00.
    return sn / std::sqrt(sn * sn + cs * cs + 0.0784);
}

}  // namespace

// Centres a 446·s wide strip horizontally and puts its top 60·s above the bottom edge. For
// example, W = 1280 and s = 1 give w = 446, x0 = 417 and y0 = H − 60.
Hotbar hotbar(float width, float height, float s) {
    Hotbar h;
    h.s = s;
    h.w = 446.0f * s;
    h.x0 = width / 2.0f - h.w / 2.0f;
    h.y0 = height - 60.0f * s;
    return h;
}

// Each icon stands for 2 points, and icon i fills as the value goes from 2i to 2i+2. With value 7,
// icon 2 gives 1 (full), icon 3 gives 0.5 (half) and icon 4 clamps −0.5 to 0 (empty).
float icon_fill(float value, int i) { return std::clamp((value - 2.0f * float(i)) / 2.0f, 0.0f, 1.0f); }

// Sorts the ten icons into full, partial or empty using icon_fill, so the three counts always add
// up to 10. A value of 7 gives 3 full, 1 partial and 6 empty.
IconCounts icon_counts(float value) {
    IconCounts c;
    for (int i = 0; i < 10; ++i) {
        const float f = icon_fill(value, i);
        if (f >= 1.0f)
            ++c.full;
        else if (f > 0.0f)
            ++c.partial;
        else
            ++c.empty;
    }
    return c;
}

int air_bubbles(float air) {
    // The negated test also catches NaN, so zero, negative or NaN air draws no bubbles.
    if (!(air > 0.0f)) return 0;
    // A full 15 units of air maps to 10 bubbles, and ceil keeps any air left showing at least one.
    // Air 7.4 gives 4.93, which rounds up to 5; any air above 15 is capped at 10.
    return std::min(10, int(std::ceil(air / 15.0f * 10.0f)));
}

XpBar xp_bar(std::uint32_t total) {
    // The level and the part of the way to the next level both come from xp::level_of; this only
    // packs them for drawing.
    const xp::Level l = xp::level_of(total);
    return {l.level, l.fraction()};
}

// Days are 1200 units long and the dial is shifted by 6 hours, so time 0 reads 06:00 on day 1 and
// the day count ticks over at 06:00, not midnight. With t = 1500: days = 1, f = 0.25, hours = 12,
// giving day 2 at 12:00. With f = 0.8: 19.2 + 6 = 25.2, which fmod wraps to 01:12.
Clock clock_of(double t) {
    if (!std::isfinite(t) || t < 0) t = 0;
    const double days = std::floor(t / 1200.0);
    const double f = t / 1200.0 - days;
    const double hours = std::fmod(24.0 * f + 6.0, 24.0);
    const int h = int(std::floor(hours));
    // The small allowance keeps whole minutes whole against rounding of the day fraction.
    const int m = std::min(59, int(std::floor((hours - h) * 60.0 + 1e-6)));
    // Saturated: a world file may hold any time at all.
    const std::uint64_t day =
        days >= 0x1p64 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(days) + 1;
    return {day, h, m};
}

// Prints zero-padded HH:MM; hour and minute stay within 0–23 and 0–59, so 16 bytes is plenty.
std::string clock_text(const Clock& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
    return buf;
}

// At 06:00 exactly the sun stands on the horizon and already counts as up.
bool sun_up(double game_time) { return sun_height(game_time) >= 0.0; }

// Maps sun heights from −0.18 to 0.28 onto 0–1, smooths the ramp with a smoothstep curve, and
// lifts the result so night bottoms out at 22%. Worked example: a height of 0 gives d ≈ 0.391,
// smoothstep ≈ 0.340, then 0.340·0.78 + 0.22 ≈ 48%. Midday, at height ≈ 0.963, clamps to 100%.
float daylight_percent(double game_time) {
    const double d = std::clamp((sun_height(game_time) + 0.18) / 0.46, 0.0, 1.0);
    return float((d * d * (3.0 - 2.0 * d) * 0.78 + 0.22) * 100.0);
}

// Yaw is in radians. Index 0 is North (−Z), and increasing yaw turns through East (+X).
std::string_view compass_name(float yaw) {
    static constexpr std::array<std::string_view, 8> NAMES = {
        "North (-Z)", "North-East", "East (+X)", "South-East", "South (+Z)", "South-West", "West (-X)", "North-West"};
    if (!std::isfinite(yaw)) return NAMES[0];
    // fmod keeps the sign of yaw, so negative results are shifted up into [0, 2π).
    double y = std::fmod(double(yaw), TAU);
    if (y < 0) y += TAU;
    // Rounds to the nearest eighth of a turn. A yaw just below 2π rounds to 8, and % 8 folds it
    // back to North. For example, yaw −π/2 becomes 3π/2, which is octant 6, "West (−X)".
    const long octant = std::lround(y / (std::numbers::pi / 4.0)) % 8;
    return NAMES[std::size_t(octant)];
}

// Uses binary units: 52,428,800 bytes prints "50.0 MB", and 1,610,612,736 bytes (1536 MiB) crosses
// the 1024 threshold and prints "1.50 GB".
std::string memory_amount(std::uint64_t bytes) {
    char buf[32];
    const double mib = double(bytes) / 1048576.0;
    if (mib >= 1024.0)
        std::snprintf(buf, sizeof buf, "%.2f GB", mib / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", mib);
    return buf;
}

std::string server_line(const std::string& address, std::optional<float> ping_ms) {
    // Shows "..." until a ping has been measured; after that the ping is rounded to whole
    // milliseconds.
    char ping[32] = "...";
    if (ping_ms) std::snprintf(ping, sizeof ping, "%.0f ms", double(*ping_ms));
    return "Server " + address + "   ping " + ping;
}

// Reads the Linux procfs status file for the current resident size (VmRSS) and its high-water mark
// (VmHWM). Both are listed in kB and are returned in bytes as (current, peak). Returns nothing if
// the file can't be opened or either field is absent.
std::optional<std::pair<std::uint64_t, std::uint64_t>> process_memory() {
    std::ifstream in("/proc/self/status");
    if (!in) return std::nullopt;
    std::optional<std::uint64_t> rss, peak;
    std::string key;
    while (in >> key) {
        std::uint64_t kb = 0;
        if (key == "VmRSS:" && in >> kb) rss = kb * 1024;
        else if (key == "VmHWM:" && in >> kb) peak = kb * 1024;
        // Drops the rest of each line, so only the first word of every line is ever compared as a
        // key.
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    if (!rss || !peak) return std::nullopt;
    return std::pair{*rss, *peak};
}

float chat_alpha(double age, bool open) {
    // An open chat shows every row fully. A closed one keeps a line solid until age 9, fades it
    // linearly over the next 1.5 and hides it from 10.5 on; age 9.75 gives 0.5.
    if (open) return 1.0f;
    return float(std::clamp(1.0 - (age - 9.0) / 1.5, 0.0, 1.0));
}

// Picks which chat lines to draw, giving each its baseline and alpha; a row's line is an index
// into times, so the caller must pass timestamps in the same order as its lines. Faded-out lines
// are skipped without leaving a gap. With no lines, k is 0 and neither loop runs.
std::vector<ChatRow> chat_rows(std::span<const double> times, double now, bool open, bool touch, float height,
                               float s) {
    std::vector<ChatRow> rows;
    const std::size_t n = times.size();
    if (touch) {
        // Touch layout: the last 5 lines, or 8 when chat is open, drawn oldest first from the top
        // of the screen downward in 23-unit steps.
        const std::size_t k = std::min<std::size_t>(n, open ? 8 : 5);
        float y = open ? 124.0f : 76.0f;
        for (std::size_t i = n - k; i < n; ++i) {
            const float a = chat_alpha(now - times[i], open);
            if (a <= 0.0f) continue;
            rows.push_back({i, y, a});
            y += 23.0f;
        }
    } else {
        // Desktop layout: the newest 8 lines, or 16 when open, stacked upward from just above the
        // hotbar.
        const std::size_t k = std::min<std::size_t>(n, open ? 16 : 8);
        // When chat is open the stack moves up 40 so it clears the input box that draw_hud places
        // at height − 150·s.
        float y = height - 150.0f * s - (open ? 40.0f : 0.0f);
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t i = n - 1 - j;
            const float a = chat_alpha(now - times[i], open);
            if (a <= 0.0f) continue;
            rows.push_back({i, y, a});
            y -= 23.0f;
        }
    }
    return rows;
}

ui::Color effect_colour(EffectKind kind) {
    static constexpr std::array<std::array<std::uint8_t, 3>, 20> RGB = {{
        {124, 196, 230}, {90, 108, 129},  {217, 192, 67},  {74, 66, 23},    {255, 199, 0},
        {72, 77, 72},    {248, 36, 35},   {169, 101, 106}, {253, 255, 132}, {205, 92, 171},
        {145, 70, 207},  {255, 153, 0},   {152, 218, 192}, {194, 255, 102}, {246, 246, 246},
        {135, 163, 99},  {88, 118, 83},   {248, 36, 35},   {206, 255, 255}, {243, 207, 185},
    }};
    // The kind's numeric value indexes the table; any value past its 20 entries falls back to the
    // plain text colour.
    const auto i = std::size_t(kind);
    if (i >= RGB.size()) return TEXT;
    // Byte components are scaled to 0–1 and made opaque.
    return {RGB[i][0] / 255.0f, RGB[i][1] / 255.0f, RGB[i][2] / 255.0f, 1.0f};
}

bool harmful(EffectKind k) {
    // draw_hud gives these kinds a red card outline instead of their own colour.
    return k == EffectKind::Slowness || k == EffectKind::MiningFatigue || k == EffectKind::Weakness ||
           k == EffectKind::InstantDamage || k == EffectKind::Poison || k == EffectKind::Hunger ||
           k == EffectKind::Levitation;
}

float effect_card_alpha(float remaining, double clock) {
    // Under 10 remaining, the card flips between 0.6 and 0.3 each quarter of a clock unit. For
    // example, clock 1.3 gives floor 5 (odd) and 0.6, while 1.55 gives 6 (even) and 0.3. Infinite
    // or NaN remaining stays steady at 0.6.
    if (std::isfinite(remaining) && remaining < 10.0f) return (long long)std::floor(4.0 * clock) % 2 != 0 ? 0.6f : 0.3f;
    return 0.6f;
}

std::array<ui::Rect, 3> gm_card_rects(float width, float height) {
    // The three 110-wide cards sit 126 apart (16 gaps) inside the 410-wide panel drawn in section
    // 11. The layout is 24 + 3·110 + 2·16 = 386, which leaves a matching 24 margin on the right.
    // The cards start 50 below the panel's top edge at 0.32·H − 110.
    const float x0 = (width - 410.0f) / 2.0f + 24.0f, y = 0.32f * height - 60.0f;
    return {ui::Rect{x0, y, 110, 110}, ui::Rect{x0 + 126.0f, y, 110, 110}, ui::Rect{x0 + 252.0f, y, 110, 110}};
}

// Card order is Creative 0, Survival 1, Spectator 2; spectator takes priority when both flags are
// set.
std::uint8_t mode_card(bool creative, bool spectator) { return spectator ? 2 : creative ? 0 : 1; }

// Health is measured out of 240. The fill is never narrower than 10, so a nearly dead boss still
// shows a sliver; 60 health on a 520 bar fills 130.
float boss_fill(float health, float width) { return std::max(std::clamp(health / 240.0f, 0.0f, 1.0f) * width, 10.0f); }

std::optional<std::array<float, 2>> name_tag_point(const glm::mat4& view_proj, glm::vec3 cam_pos, glm::vec3 feet,
                                                   float width, float height) {
    // The tag is anchored 2.2 above the feet, and positions are taken relative to the camera
    // before projection, the same way view_proj is applied.
    const glm::vec3 anchor = feet + glm::vec3(0, 2.2f, 0);
    const glm::vec4 clip = view_proj * glm::vec4(anchor - cam_pos, 1.0f);
    // Rejects points behind or almost at the camera (w ≤ 0.1, which also catches NaN) and players
    // more than 64 away.
    if (!(clip.w > 0.1f) || glm::length(anchor - cam_pos) > 64.0f) return std::nullopt;
    const float nx = clip.x / clip.w, ny = clip.y / clip.w;
    // Accepts points up to 10% past the screen edges so tags near the border don't pop out early;
    // NDC y is flipped because screen y grows downward.
    if (!(nx >= -1.1f && nx <= 1.1f && ny >= -1.1f && ny <= 1.1f)) return std::nullopt;
    return std::array<float, 2>{(nx * 0.5f + 0.5f) * width, (0.5f - ny * 0.5f) * height};
}

std::array<float, 2> knob_offset(float dx, float dy) {
    const float len = std::sqrt(dx * dx + dy * dy);
    // Drags within the 56 radius of the stick's base circle pass unchanged. Longer ones are scaled
    // back onto the rim: (60, 80) has length 100 and becomes (33.6, 44.8).
    if (len <= 56.0f) return {dx, dy};
    return {dx * 56.0f / len, dy * 56.0f / len};
}

std::string pylon_line(std::size_t n) {
    return std::to_string(n) + " Storm Pylon" + (n == 1 ? "" : "s") + " healing it";
}

}  // namespace hud

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

using ui::Color;
using ui::Rect;

// Formats into a 256-byte buffer, so longer results are cut short. Arguments must match the
// format's types, which is why callers cast to double or unsigned long long.
std::string fmt(const char* f, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

void text(plat::Draw2D& d, std::string_view s, float x, float y, float size, Color c) { ui::text_left(d, s, x, y, size, c); }
void text_c(plat::Draw2D& d, std::string_view s, float cx, float y, float size, Color c) {
    // Centres the text by measuring its width at the given size and starting half of that to the
    // left of cx.
    ui::text_left(d, s, cx - ui::text_width(d, s, size) / 2.0f, y, size, c);
}
// A disc approximated by a 20-sided polygon.
void circle(plat::Draw2D& d, float x, float y, float r, Color c) { d.polygon(x, y, r, 20, 0.0f, c); }
void tri(plat::Draw2D& d, float x1, float y1, float x2, float y2, float x3, float y3, Color c) {
    const std::array<plat::Vertex2D, 3> v{ui::vertex(x1, y1, 0, 0, c), ui::vertex(x2, y2, 0, 0, c),
                                          ui::vertex(x3, y3, 0, 0, c)};
    const std::array<std::uint16_t, 3> idx{0, 1, 2};
    d.triangles(v, idx);
}
// The selected slot gets a green tint and a thick green outline; the others are dark with a thin
// grey outline.
void slot_box(plat::Draw2D& d, const Rect& r, bool selected) {
    if (selected) {
        ui::rounded_rect(d, r, 6, {0.18f, 0.24f, 0.2f, 0.9f});
        ui::rounded_outline(d, r, 6, 2.5f, hud::GREEN);
    } else {
        ui::rounded_rect(d, r, 6, {0.08f, 0.09f, 0.12f, 0.75f});
        ui::rounded_outline(d, r, 6, 1.0f, {0.35f, 0.38f, 0.45f, 0.6f});
    }
}

// Draws a heart as two round lobes over a downward triangle, scaled by z. With left_only it draws
// just the left lobe and the left half of the triangle, which is how a half heart is shown.
void heart(plat::Draw2D& d, float x, float y, float z, Color c, bool left_only) {
    circle(d, x - 0.24f * z, y - 0.14f * z, 0.29f * z, c);
    if (left_only) {
        tri(d, x - 0.51f * z, y - 0.06f * z, x, y - 0.06f * z, x, y + 0.5f * z, c);
        return;
    }
    circle(d, x + 0.24f * z, y - 0.14f * z, 0.29f * z, c);
    tri(d, x - 0.51f * z, y - 0.06f * z, x + 0.51f * z, y - 0.06f * z, x, y + 0.5f * z, c);
}

// The bone runs down-left from the meat's centre and ends in two small knuckle discs.
void drumstick_bone(plat::Draw2D& d, float x, float y, float S, Color c) {
    d.line(x - 0.1f * S, y + 0.1f * S, x - 0.42f * S, y + 0.42f * S, 0.16f * S, c);
    circle(d, x - 0.44f * S, y + 0.36f * S, 0.1f * S, c);
    circle(d, x - 0.36f * S, y + 0.46f * S, 0.1f * S, c);
}

std::string_view biome_name(Biome b) {
    static constexpr std::array<std::string_view, 9> NAMES = {"Ocean",  "Beach", "Plains",       "Forest",   "Birch Forest",
                                                              "Desert", "Taiga", "Snowy Tundra", "Mountains"};
    const auto i = std::size_t(b);
    // Biome values past the table show as "Unknown".
    return i < NAMES.size() ? NAMES[i] : "Unknown";
}

}  // namespace

void Game::draw_hud() {
    // Without a session there is nothing to show. The sections below draw in order, so later ones
    // paint over earlier ones.
    if (!session) return;
    Session& ss = *session;
    plat::Draw2D& d = draw2d;
    // Works in logical units: the physical window size divided by the drawing scale.
    const float W = float(shell.phys_width()) / d.scale(), H = float(shell.phys_height()) / d.scale();
    const float cx = W / 2.0f, cy = H / 2.0f;
    const float s = settings.gui_scale;
    const double t = shell.clock();
    const Player& p = ss.player;
    // Spectator overrides creative, so the creative-only branches below never run for a spectator.
    const bool spectator = p.spectator, creative = p.creative && !p.spectator;
    const bool screen_open = ss.container.open();
    const bool touching = touch::active();

    // 1. Crosshair and eating bar.
    if (!screen_open && !ss.dead && !spectator && ss.perspective == 0) {
        // Dark bars are drawn first and the white bars 1 unit inside them on top, so the crosshair
        // reads against both light and dark scenes.
        d.rect(cx - 10, cy - 2, 20, 4, {0, 0, 0, 0.55f});
        d.rect(cx - 2, cy - 10, 4, 20, {0, 0, 0, 0.55f});
        d.rect(cx - 9, cy - 1, 18, 2, {1, 1, 1, 0.9f});
        d.rect(cx - 1, cy - 9, 2, 18, {1, 1, 1, 0.9f});
        if (ss.use_time > 0) {
            ui::rounded_rect(d, {cx - 30, cy + 18, 60, 5}, 2.5f, {0, 0, 0, 0.5f});
            // The eating bar fills over 1.6 units of use_time. Its width never drops below 5,
            // which keeps the 2.5-radius rounded ends valid.
            const float pr = std::min(1.0f, ss.use_time / 1.6f);
            if (pr > 0) ui::rounded_rect(d, {cx - 30, cy + 18, std::max(60.0f * pr, 5.0f), 5}, 2.5f, hud::GOLD);
        }
    }

    // 2. Name tags above the other players of a hosted world, and the player list while Tab is held.
    if (ss.hosted) {
        const HostedClient& hc = *ss.hosted;
        // Tags are projected with the same session camera the world view uses, so they line up
        // with the rendered players.
        const Cam cam = view::session_camera(ss, settings, {W, H, t});
        const glm::mat4 vp = cam.view_proj();
        for (const RemotePlayer& rp : hc.players) {
            const auto at = hud::name_tag_point(vp, cam.pos, {rp.pos[0], rp.pos[1], rp.pos[2]}, W, H);
            if (!at) continue;
            const float tw = ui::text_width(d, rp.name, 16);
            d.rect((*at)[0] - (tw + 14) / 2, (*at)[1] - 18, tw + 14, 22, {0, 0, 0, 0.45f});
            text_c(d, rp.name, (*at)[0], (*at)[1] - 2, 16, hud::TEXT);
        }
        // The player list appears only while Tab is held and neither a screen nor chat is open.
        // Its height counts one row for the local player plus one per remote player.
        if (shell.key_down(plat::key::TAB) && !screen_open && !ss.chat_open) {
            const float n = float(hc.players.size() + 1);
            ui::rounded_rect(d, {cx - 160, 70, 320, 24 * n + 44}, 6, {0.02f, 0.03f, 0.05f, 0.75f});
            text_c(d, hc.name + " \u00B7 " + hc.address, cx, 96, 15, hud::GREEN);
            text_c(d, hc.you, cx, 122, 16, hud::TEXT);
            for (std::size_t i = 0; i < hc.players.size(); ++i)
                text_c(d, hc.players[i].name, cx, 122 + 24 * float(i + 1), 16, hud::TEXT);
        }
    }

    // 3. Touch controls.
    const hud::Hotbar hb = hud::hotbar(W, H, s);
    if (touching && !screen_open && !ss.dead) {
        // Opacity is clamped to at least 0.1 so the touch controls never vanish entirely.
        const float a = std::clamp(settings.touch_opacity, 0.1f, 1.0f);
        const Color base{0.05f, 0.06f, 0.08f, 0.45f * a}, ring{1, 1, 1, 0.55f * a}, label{1, 1, 1, 0.85f * a};
        const Color pressed{0.45f, 0.85f, 0.55f, 0.55f * a};
        const touch::Layout lay = touch::Layout::make(W, H, s);
        // An active stick is drawn at its touch origin with the knob kept inside the rim. Without
        // one, only a faint ring marks where the stick sits.
        if (const auto& stick = touch_trackers.stick) {
            const auto [ox, oy] = stick->origin;
            const auto [kx, ky] = hud::knob_offset(stick->current[0] - ox, stick->current[1] - oy);
            circle(d, ox, oy, 56, base);
            d.arc(ox, oy, 56.0f, 0.0f, float(hud::TAU), 2.0f, 30, ring);
            circle(d, ox + kx, oy + ky, 24, {1, 1, 1, 0.35f * a});
        } else {
            d.arc(0.13f * W, H - 120.0f, 56.0f, 0.0f, float(hud::TAU), 1.5f, 30, {1, 1, 1, 0.18f * a});
        }
        auto held = [&](std::uint8_t id) {
            // A button counts as pressed when any tracked touch is assigned to its id.
            return std::any_of(touch_trackers.touch_buttons.begin(), touch_trackers.touch_buttons.end(),
                               [id](const auto& tb) { return tb.second == id; });
        };
        // Sneak reads its own flag rather than the held touches, unlike the other three buttons.
        const std::array<std::tuple<touch::Circle, std::string_view, bool>, 4> round{
            {{lay.jump, "Jump", held(touch::JUMP)},
             {lay.sneak, "Sneak", touch_trackers.touch_sneak},
             {lay.attack, "Break", held(touch::ATTACK)},
             {lay.use, "Place", held(touch::USE)}}};
        for (const auto& [c, name, down] : round) {
            circle(d, c.cx, c.cy, c.radius, down ? pressed : base);
            d.arc(c.cx, c.cy, c.radius, 0.0f, float(hud::TAU), 2.0f, 30, ring);
            text_c(d, name, c.cx, c.cy + 6.0f, 15, label);
        }
        // The "..." button sits 10 to the right of the hotbar's end; 446·s matches hb.w.
        const Rect more{hb.x0 + 446.0f * s + 10.0f, hb.y0, 46.0f * s, 46.0f * s};
        ui::rounded_rect(d, more, 6, base);
        ui::rounded_outline(d, more, 6, 1.5f, ring);
        text_c(d, "...", more.x + more.w / 2.0f, hb.y0 + 23.0f * s + 2.0f, 20, label);
        for (const touch::TopButton& b : lay.top) {
            ui::rounded_rect(d, b.rect, 6, base);
            ui::rounded_outline(d, b.rect, 6, 1.2f, ring);
            text_c(d, b.label, b.rect.x + b.rect.w / 2.0f, 34.0f, 13, label);
        }
    }

    // 4. Boss bar.
    for (const Mob& m : ss.mobs) {
        // Only the first living Tempest Warden within 64 blocks gets a bar, because the loop
        // breaks after drawing one.
        if (m.kind != MobKind::TempestWarden || !m.alive) continue;
        const Vec3 dv{m.pos.x - p.pos.x, m.pos.y - p.pos.y, m.pos.z - p.pos.z};
        // The negated test also skips a NaN distance.
        if (!(std::sqrt(dv.x * dv.x + dv.y * dv.y + dv.z * dv.z) < 64.0f)) continue;
        // The bar is 40% of the screen width, capped at 520.
        const float w = std::min(0.4f * W, 520.0f), x = cx - w / 2.0f;
        text_c(d, "Tempest Warden", cx, 26, 16, hud::TEXT);
        ui::rounded_rect(d, {x, 34, w, 10}, 5, {0, 0, 0, 0.5f});
        ui::rounded_rect(d, {x, 34, hud::boss_fill(m.health, w), 10}, 5, {0.55f, 0.5f, 1, 1});
        if (const std::size_t n = ss.standing_pylons().size(); n > 0) text_c(d, hud::pylon_line(n), cx, 62, 12, hud::LABEL);
        break;
    }

    // 5. Hotbar and bars, or the spectator hint.
    if (spectator) {
        text_c(d, "Spectator Mode", cx, H - 40, 18, {0.75f, 0.8f, 1, 0.75f});
        text_c(d, "Fly with WASD, Space and Ctrl. You can pass through blocks.", cx, H - 18, 14, {1, 1, 1, 0.45f});
    } else {
        const float x0 = hb.x0, y0 = hb.y0, w = hb.w;
        // The offhand slot is drawn in its own backing box to the left of the hotbar.
        if (ss.inventory.offhand) {
            ui::rounded_rect(d, {x0 - 70 * s, y0 - 6 * s, 58 * s, 58 * s}, 10, hud::dark(0.55f));
            slot_box(d, {x0 - 64 * s, y0, 46 * s, 46 * s}, false);
            ui::item_stack(d, atlas_texture, *ss.inventory.offhand, {x0 - 58 * s, y0 + 6 * s, 34 * s, 34 * s}, t);
        }
        ui::rounded_rect(d, {x0 - 6 * s, y0 - 6 * s, w + 12 * s, 58 * s}, 10, hud::dark(0.55f));
        // The selection is wrapped by Inventory::HOTBAR, so an out-of-range index still lands on a
        // slot.
        const std::size_t sel = ss.inventory.selected % Inventory::HOTBAR;
        for (int i = 0; i < 9; ++i) {
            const Rect r = hb.slot(i);
            slot_box(d, r, std::size_t(i) == sel);
            if (const Slot& it = ss.inventory.slots[std::size_t(i)])
                ui::item_stack(d, atlas_texture, *it, {r.x + 6 * s, r.y + 6 * s, 34 * s, 34 * s}, t);
            text(d, std::to_string(i + 1), r.x + 4, y0 + 12, 11, {1, 1, 1, 0.35f});
        }
        // The held item's name shows only while the equip animation or item use is running and the
        // slot holds something.
        if ((ss.equip_anim > 0 || ss.use_time > 0) && ss.inventory.slots[sel])
            text_c(d, items::item_name(ss.inventory.slots[sel]->kind), cx, y0 - 58 * s, 18, {1, 1, 1, 0.9f});

        // Creative mode shows a label in place of the experience bar, hearts, food and air.
        if (creative) {
            text_c(d, "Creative", cx, y0 - 14 * s, 15, {0.6f, 0.85f, 1, 0.7f});
        } else {
            // Experience.
            const hud::XpBar xb = hud::xp_bar(p.xp);
            ui::rounded_rect(d, {x0, y0 - 15 * s, w, 6 * s}, 3, hud::dark(0.75f));
            // A non-zero progress is drawn at least 6·s wide so the rounded bar never collapses.
            if (xb.progress > 0)
                ui::rounded_rect(d, {x0, y0 - 15 * s, std::max(xb.progress * w, 6 * s), 6 * s}, 3,
                                 {0.52f, 0.95f, 0.32f, 1});
            if (xb.level > 0) {
                const std::string lv = std::to_string(xb.level);
                const float lx = cx - ui::text_width(d, lv, 19) / 2.0f, ly = y0 - 20 * s;
                // Four black copies offset by 1.5 in each direction form an outline around the
                // green level number.
                for (const auto& [ox, oy] : std::array<std::pair<float, float>, 4>{{{-1.5f, 0}, {1.5f, 0}, {0, -1.5f}, {0, 1.5f}}})
                    text(d, lv, lx + ox, ly + oy, 19, {0, 0, 0, 0.85f});
                text(d, lv, lx, ly, 19, {0.62f, 1, 0.38f, 1});
            }
            // Hearts.
            const bool hardcore = ss.data.hardcore || ss.data.mode == "hardcore";
            const Color fill = hardcore ? Color{0.55f, 0.06f, 0.1f, 1} : Color{0.9f, 0.16f, 0.2f, 1};
            const Color shine = hardcore ? Color{0.8f, 0.25f, 0.28f, 1} : Color{1, 0.55f, 0.58f, 1};
            const float S = 16 * s;
            // While hurt, the heart outline flips to white on every other twelfth of a clock unit.
            const bool flash = p.hurt_flash > 0 && (long long)std::floor(12.0 * t) % 2 == 0;
            for (int i = 0; i < 10; ++i) {
                const float x = x0 + 9 * s + 18 * s * float(i);
                float y = y0 - 34 * s;
                // At 4 health or less, which is two hearts, each heart bobs with its own phase.
                if (p.health <= 4) y += 1.5f * float(std::sin(1.7 * i + 30.0 * t));
                // Each heart is layered: a larger outline, a dark empty heart, then a full fill
                // with its shine, or only the left half for any partial fill, whatever its
                // fraction.
                heart(d, x, y, S + 3, flash ? Color{1, 1, 1, 0.95f} : Color{0.08f, 0.02f, 0.03f, 0.9f}, false);
                heart(d, x, y, S, {0.22f, 0.1f, 0.12f, 0.95f}, false);
                const float f = hud::icon_fill(p.health, i);
                if (f >= 1) {
                    heart(d, x, y, S, fill, false);
                    circle(d, x - 0.26f * S, y - 0.2f * S, 0.1f * S, shine);
                } else if (f > 0) {
                    heart(d, x, y, S, fill, true);
                }
                if (hardcore) d.rect(x - 1, y - 0.3f * S, 2, 0.5f * S, {0.1f, 0, 0, 0.5f});
            }
            // Food.
            for (int i = 0; i < 10; ++i) {
                // Food icons run right to left from the hotbar's right edge, so icon 0 is the
                // rightmost.
                const float x = x0 + w - 9 * s - 18 * s * float(i);
                float y = y0 - 34 * s;
                // The food row wobbles only when food is under 6 and saturation is used up.
                if (p.food < 6 && p.saturation <= 0) y += 1.2f * float(std::sin(i + 25.0 * t));
                const float mx = x + 0.08f * S, my = y - 0.08f * S;
                circle(d, mx, my, 0.34f * S + 1.5f, {0.06f, 0.04f, 0.03f, 0.9f});
                const float f = hud::icon_fill(p.food, i);
                if (f >= 1) {
                    circle(d, mx, my, 0.34f * S, {0.74f, 0.42f, 0.22f, 1});
                    drumstick_bone(d, x, y, S, {0.95f, 0.92f, 0.86f, 1});
                    circle(d, x - 0.02f * S, y - 0.2f * S, 0.09f * S, {0.95f, 0.7f, 0.5f, 1});
                } else {
                    circle(d, mx, my, 0.34f * S, {0.2f, 0.13f, 0.1f, 0.95f});
                    drumstick_bone(d, x, y, S, {0.3f, 0.28f, 0.26f, 0.9f});
                    // A partial drumstick is drawn as the empty icon with a smaller disc of meat
                    // inside it.
                    if (f > 0) circle(d, mx, my, 0.238f * S, {0.74f, 0.42f, 0.22f, 1});
                }
            }
            // Air.
            if (p.head_in_water || p.air < 15.0f) {
                const int n = hud::air_bubbles(p.air);
                for (int i = 0; i < n; ++i) {
                    const float x = x0 + w - 9 * s - 18 * s * float(i), y = y0 - 56 * s;
                    circle(d, x, y, 7 * s, {0.1f, 0.2f, 0.35f, 0.9f});
                    circle(d, x, y, 6 * s, {0.45f, 0.75f, 1, 0.95f});
                    circle(d, x - 2 * s, y - 2 * s, 1.8f * s, {1, 1, 1, 1});
                }
            }
        }
    }

    // 6. Clock.
    {
        const hud::Clock c = hud::clock_of(ss.game_time);
        const std::string line = "Day " + std::to_string(c.day) + "  \u00B7  " + hud::clock_text(c);
        const float tw = ui::text_width(d, line, 16);
        // The panel is right-aligned by measuring the line; the dot turns gold while sun_up holds
        // and pale blue otherwise.
        const float px = W - tw - 40;
        ui::rounded_rect(d, {px, 14, tw + 24, 30}, 8, hud::dark(0.5f));
        circle(d, px + 14, 29, 5, hud::sun_up(ss.game_time) ? hud::GOLD : Color{0.75f, 0.8f, 1, 1});
        text(d, line, px + 24, 34, 16, hud::TEXT);
    }

    // 7. Frame rate.
    const float dt = shell.frame_time();
    // A zero or negative frame time gives 0 instead of dividing by it. The value is worked out
    // outside the setting's check because the debug panel uses it too.
    const long fps = dt > 0 ? long(1.0f / dt) : 0;
    if (settings.show_fps) {
        const std::string f = std::to_string(fps) + " FPS";
        text(d, f, W - 18 - ui::text_width(d, f, 15), 62, 15, hud::LABEL);
    }

    // 8. Status effects.
    for (std::size_t k = 0; k < p.effects.size(); ++k) {
        const Effect& e = p.effects[k];
        // Effect cards stack downward from y 74, 46 apart. Each card is as wide as the longer of
        // its name or time, plus 54 for the icon and padding.
        const float y = 74.0f + 46.0f * float(k);
        // The amplifier counts from zero, so one is added before it is shown as a roman numeral.
        const std::string name = std::string(effects::name(e.kind)) + " " + effects::roman(e.amplifier + 1u);
        const std::string time = effects::format_time(e.remaining);
        const float cw = std::max(ui::text_width(d, name, 15), ui::text_width(d, time, 13)) + 54;
        const float x = W - cw - 16;
        ui::rounded_rect(d, {x, y, cw, 40}, 8, hud::dark(hud::effect_card_alpha(e.remaining, t)));
        Color kc = hud::effect_colour(e.kind);
        ui::rounded_outline(d, {x, y, cw, 40}, 8, 1.2f,
                            hud::harmful(e.kind) ? Color{0.898f, 0.345f, 0.345f, 0.8f} : Color{kc.r, kc.g, kc.b, 0.8f});
        circle(d, x + 20, y + 20, 11, {0, 0, 0, 0.5f});
        circle(d, x + 20, y + 20, 9, kc);
        circle(d, x + 17, y + 17, 3, {1, 1, 1, 0.6f});
        text(d, name, x + 38, y + 17, 15, hud::TEXT);
        text(d, time, x + 38, y + 33, 13, hud::LABEL);
    }

    // 9. Debug panel.
    if (ss.show_debug) {
        std::vector<std::pair<std::string, Color>> lines;
        const Vec3 pos = p.pos;
        // The arithmetic shift floors negative block coordinates into 16-wide chunks: block −1 is
        // in chunk −1 and block 17 in chunk 1.
        const std::int32_t bx = floor_i32(pos.x), by = floor_i32(pos.y), bz = floor_i32(pos.z);
        const hud::Clock c = hud::clock_of(ss.game_time);
        lines.emplace_back("Quillmere 5.0.1  -  hand-built voxel engine  -  by Brackenfold", hud::GREEN);
        lines.emplace_back(fmt("%ld FPS  (%.1f ms)", fps, double(frame_ms)), hud::TEXT);
        lines.emplace_back(fmt("XYZ  %.2f / %.2f / %.2f", double(pos.x), double(pos.y), double(pos.z)), hud::TEXT);
        lines.emplace_back(fmt("Block %d %d %d   Chunk %d %d", bx, by, bz, bx >> 4, bz >> 4), hud::LABEL);
        // Yaw and pitch are stored in radians and shown in degrees.
        lines.emplace_back(fmt("Facing %s   yaw %.0f  pitch %.0f", std::string(hud::compass_name(p.yaw)).c_str(),
                               double(p.yaw) * 180.0 / std::numbers::pi, double(p.pitch) * 180.0 / std::numbers::pi),
                           hud::LABEL);
        const Light light = ss.world.light_at(bx, by, bz);
        lines.emplace_back(fmt("Biome %s   Light sky %d block %d", std::string(biome_name(ss.world.biome_at(bx, bz))).c_str(),
                               int(light.sky), int(light.block)),
                           hud::LABEL);
        lines.emplace_back(fmt("Time %s (day %llu)   daylight %.0f%%", hud::clock_text(c).c_str(),
                               (unsigned long long)c.day, double(hud::daylight_percent(ss.game_time))),
                           hud::LABEL);
        // Without a renderer, the section counts show as 0/0.
        lines.emplace_back(fmt("Chunks %zu  sections %u/%u  pending %u", ss.world.chunks.size(),
                               renderer ? renderer->drawn_sections : 0u, renderer ? renderer->total_sections : 0u,
                               stream_stats.pending),
                           hud::LABEL);
        lines.emplace_back(fmt("Mobs %zu  items %zu  particles %zu", ss.mobs.size(), ss.drops.size(), ss.particles.size()),
                           hud::LABEL);
        std::size_t edits = 0;
        // Sums the edited cells over every edit group.
        for (const auto& [pos_, cells] : ss.world.edits) edits += cells.size();
        lines.emplace_back(fmt("Seed %llu   mode %s   edits %zu", (unsigned long long)ss.data.seed, ss.data.mode.c_str(), edits),
                           hud::LABEL);
        static constexpr std::array<const char*, 3> CAMERAS{"First person", "Third person (back)", "Third person (front)"};
        // The perspective is reduced modulo 3 so the camera name index stays in range.
        lines.emplace_back(fmt("Camera %s   ground %s  water %s", CAMERAS[ss.perspective % 3], p.on_ground ? "true" : "false",
                               p.in_water ? "true" : "false"),
                           hud::LABEL);
        if (ss.net) lines.emplace_back(hud::server_line(ss.net->address, ss.net->ping_ms), hud::LABEL);
        if (ss.target)
            lines.emplace_back(fmt("Looking at %s (%d %d %d)", std::string(blocks::name(ss.target->block)).c_str(), ss.target->cell.x,
                                   ss.target->cell.y, ss.target->cell.z),
                               hud::LABEL);
        if (const auto mem = hud::process_memory())
            lines.emplace_back("RAM " + hud::memory_amount(mem->first) + "  peak " + hud::memory_amount(mem->second), hud::LABEL);
        else
            lines.emplace_back("RAM n/a", hud::LABEL);
        // The panel is as wide as its widest line plus padding, and 19 units tall per line plus
        // 14.
        float m = 0;
        for (const auto& [l, col] : lines) m = std::max(m, ui::text_width(d, l, 15));
        ui::rounded_rect(d, {12, 12, m + 24, 19.0f * float(lines.size()) + 14}, 8, {0, 0, 0, 0.55f});
        for (std::size_t i = 0; i < lines.size(); ++i) text(d, lines[i].first, 24, 34.0f + 19.0f * float(i), 15, lines[i].second);
    }

    // 10. Chat.
    {
        const double now = session::wall_clock();
        // Timestamps are copied into a parallel vector in chat order, so each row's line index
        // maps straight back into ss.chat.
        std::vector<double> times;
        times.reserve(ss.chat.size());
        for (const ChatLine& l : ss.chat) times.push_back(l.time);
        for (const hud::ChatRow& r : hud::chat_rows(times, now, ss.chat_open, touching, H, s)) {
            const ChatLine& l = ss.chat[r.line];
            const float tw = ui::text_width(d, l.text, 16);
            // Each row's backdrop is at least 320 wide and fades with the row's alpha.
            d.rect(14, r.baseline - 17, std::max(tw + 16, 320.0f), 23, {0, 0, 0, 0.45f * r.alpha});
            text(d, l.text, 22, r.baseline, 16, {l.colour[0], l.colour[1], l.colour[2], r.alpha});
        }
        if (ss.chat_open) {
            // The caret is on for half a unit of wall clock and off for the next half.
            const bool caret = (long long)std::floor(2.0 * now) % 2 == 0;
            const std::string typed = "> " + ss.chat_input;
            if (!touching) {
                // This box sits at the height chat_rows shifts the open desktop chat up by 40 to
                // clear.
                const float y0 = H - 150 * s;
                const Rect box{14, y0 - 22, std::max(W / 2, 520.0f), 34};
                ui::rounded_rect(d, box, 6, {0, 0, 0, 0.7f});
                ui::rounded_outline(d, box, 6, 1, hud::BORDER);
                text(d, typed, 24, y0 + 1, 17, hud::TEXT);
                if (caret) d.rect(ui::text_width(d, typed, 17) + 26, y0 - 14, 2, 19, hud::GREEN);
                // The command hint appears only once the input starts with '/'.
                if (ss.chat_input.starts_with('/'))
                    text(d, "Enter to run  \u00B7  Up for last  \u00B7  Esc to cancel  \u00B7  /help", 14, y0 + 30, 13,
                         hud::MUTED);
            } else {
                // On touch, the input bar sits at the top and the open chat rows start below it at
                // 124; the Send button follows the bar.
                const float cw = std::clamp(0.55f * W, 300.0f, 640.0f);
                ui::rounded_rect(d, {14, 58, cw, 40}, 6, {0, 0, 0, 0.75f});
                ui::rounded_outline(d, {14, 58, cw, 40}, 6, 1, hud::GREEN);
                text(d, typed, 24, 85, 18, hud::TEXT);
                if (caret) d.rect(ui::text_width(d, typed, 18) + 26, 67, 2, 22, hud::GREEN);
                if (ss.chat_input.empty()) text(d, "Tap here to type", 54, 85, 16, hud::MUTED);
                ui::rounded_rect(d, {22 + cw, 58, 90, 40}, 6, ui::ACCENT_DARK);
                text_c(d, "Send", 22 + cw + 45, 84, 17, hud::TEXT);
            }
        }
    }

    // 11. Game-mode switcher.
    if (gm_switch) {
        // An out-of-range switcher value is capped to the last card, Spectator.
        const std::uint8_t card = std::min<std::uint8_t>(*gm_switch, 2);
        static constexpr std::array<std::string_view, 3> NAMES{"Creative", "Survival", "Spectator"};
        // The 410 × 220 panel is centred horizontally with its top at 0.32·H − 110, and the cards
        // from gm_card_rects fall inside it.
        const float x = (W - 410) / 2, y = 0.32f * H - 110;
        ui::rounded_rect(d, {x, y, 410, 220}, 12, {0.02f, 0.03f, 0.05f, 0.82f});
        ui::rounded_outline(d, {x, y, 410, 220}, 12, 1.2f, hud::BORDER);
        text_c(d, NAMES[card], x + 205, y + 34, 24, hud::TEXT);
        const auto cards = hud::gm_card_rects(W, H);
        for (std::size_t i = 0; i < 3; ++i) {
            const Rect& r = cards[i];
            const bool sel = i == card;
            ui::rounded_rect(d, r, 10, sel ? Color{0.18f, 0.26f, 0.2f, 0.95f} : Color{0.08f, 0.09f, 0.12f, 0.9f});
            ui::rounded_outline(d, r, 10, sel ? 3.0f : 1.0f, sel ? hud::GREEN : hud::BORDER);
            const Rect icon{r.x + 22, r.y + 14, 66, 66};
            if (i == 0) ui::item_icon(d, atlas_texture, items::of_block(Block::GrassBlock), icon, 1.0f);
            else if (i == 2) ui::item_icon(d, atlas_texture, items::of_block(Block::Glass), icon, 1.0f);
            else {
                // The sword icon is shrunk to 88% and centred within the 66-unit icon box.
                const float side = 0.88f * 66.0f;
                ui::item_icon(d, atlas_texture, items::IRON_SWORD,
                              {icon.x + (66 - side) / 2, icon.y + (66 - side) / 2, side, side}, 1.0f);
            }
            text_c(d, NAMES[i], r.x + 55, r.y + 100, 14, sel ? hud::TEXT : hud::LABEL);
        }
        // The footer gives switching hints only when the world allows commands; otherwise it shows
        // a red refusal.
        if (ss.data.allow_commands)
            text_c(d, touching ? "Tap a mode to switch  \u00B7  tap outside to close" : "[ F4 ]  Next      Release F3 to switch",
                   x + 205, y + 204, 14, hud::MUTED);
        else
            text_c(d, "Commands are not allowed in this world", x + 205, y + 204, 14, hud::RED);
    }
}

}  // namespace qm
