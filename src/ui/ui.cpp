/*
 * Draws the interface's shapes, text, item icons and widgets on a plat::Draw2D, and turns keyboard
 * and on-screen keyboard input into text edits. Pure helpers build meshes, outlines, sizes and
 * looks as values, and thin wrappers submit them to the backend. Each Ui method draws its widget
 * and reports its result in the same call, using hover, click and press state. Text input merges
 * the hardware keys that read_keys gathers with the phone_kb::STATE queues. backspace_repeat reads
 * the thread-local BACKSPACE, whose fire flag advance sets from the frame's Backspace state.
 */
#include "ui.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "blocks.hpp"
#include "phone_kb.hpp"
#include "shell.hpp"

namespace qm::ui {

namespace {

// Multiplying degrees by DEG gives radians for std::cos and std::sin.
constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

constexpr Color FOLIAGE{0.82f, 1.0f, 0.72f, 1.0f};

// Scales the colour channels by f and replaces alpha; used for the darker cube faces.
Color shade(Color c, float f, float alpha) { return {c.r * f, c.g * f, c.b * f, alpha}; }

void add_quad(Mesh& m, const std::array<Point, 4>& corners, std::uint16_t tile, Color c) {
    // Indices count from the vertices already in the mesh; since they are 16-bit, one mesh can
    // address at most 65,536 vertices.
    const auto base = static_cast<std::uint16_t>(m.vertices.size());
    const TileUv t = tile_uv(tile);
    // UVs run top-left, top-right, bottom-right, bottom-left of the tile, so the caller's corners
    // must go round the quad in that order.
    const std::array<std::array<float, 2>, 4> uv{{{t.u0, t.v0}, {t.u1, t.v0}, {t.u1, t.v1}, {t.u0, t.v1}}};
    for (std::size_t i = 0; i < 4; ++i) m.vertices.push_back(vertex(corners[i].x, corners[i].y, uv[i][0], uv[i][1], c));
    // Two triangles, 0-1-2 and 0-2-3, cover the quad.
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) m.indices.push_back(static_cast<std::uint16_t>(base + i));
}

void submit(plat::Draw2D& d, const Mesh& m, const plat::Texture* texture = nullptr) {
    d.triangles(m.vertices, m.indices, texture);
}

// One scalar value of UTF-8 at the front of `s` and its length in bytes; a malformed byte stands
// alone as U+FFFD.
std::pair<char32_t, std::size_t> decode_one(std::string_view s) {
    // The caller must pass a non-empty view. Example: bytes C3 A9 give len 2, cp = 0xC3 & 0x1F =
    // 3, then (3 << 6) | 0x29 = 0xE9, returned with length 2.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1};
    // A lead byte from 0x80 to 0xBF is a continuation byte and gets len 0.
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    // A sequence cut off at the end of the text also yields U+FFFD with length one, so each call
    // moves forward by at least one byte.
    if (len == 0 || b0 > 0xF4 || s.size() < len) return {0xFFFD, 1};
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest value each length may encode; a longer encoding than needed, such as C0 80 for
    // zero, gives U+FFFD.
    static constexpr char32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, len};
}

// True for the characters Unicode lists as White_Space; wrap splits words on these.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// ---- Geometry ---------------------------------------------------------------------------------

std::uint8_t channel_byte(float c) {
    // Negative values also give 0; the product is truncated, so 0.5 gives 127 and anything from
    // 1.0 up gives 255.
    if (!(c > 0.0f)) return 0;  // also NaN
    return static_cast<std::uint8_t>(std::min(c * 255.0f, 255.0f));
}

plat::Vertex2D vertex(float x, float y, float u, float v, Color c) {
    return {x, y, u, v, {channel_byte(c.r), channel_byte(c.g), channel_byte(c.b), channel_byte(c.a)}};
}

Mesh rounded_rect_mesh(const Rect& r, float radius, Color c) {
    // The radius is limited to half the shorter side, so a 40 by 20 rectangle allows at most 10.
    const float rad = std::min({radius, r.w / 2.0f, r.h / 2.0f});
    Mesh m;
    // Radii under one pixel, and NaN, give a plain four-vertex quad.
    if (!(rad >= 1.0f)) {
        m.vertices = {vertex(r.x, r.y, 0, 0, c), vertex(r.x + r.w, r.y, 0, 0, c),
                      vertex(r.x + r.w, r.y + r.h, 0, 0, c), vertex(r.x, r.y + r.h, 0, 0, c)};
        m.indices = {0, 1, 2, 0, 2, 3};
        return m;
    }
    // One centre vertex plus seven arc points for each of four corners makes 29 vertices; the 28
    // fan triangles need 84 indices.
    m.vertices.reserve(29);
    m.indices.reserve(84);
    m.vertices.push_back(vertex(r.x + r.w / 2.0f, r.y + r.h / 2.0f, 0, 0, c));
    // Corners in clockwise screen order (y grows downwards), each with the angle where its quarter
    // arc starts: top-right from -90, bottom-right from 0, bottom-left from 90, top-left from 180.
    const std::array<std::array<float, 3>, 4> corners{{
        {r.x + r.w - rad, r.y + rad, -90.0f},
        {r.x + r.w - rad, r.y + r.h - rad, 0.0f},
        {r.x + rad, r.y + r.h - rad, 90.0f},
        {r.x + rad, r.y + rad, 180.0f},
    }};
    for (const auto& [cx, cy, start] : corners) {
        // Seven points 15 degrees apart span each quarter circle; the straight sides come from the
        // fan triangle that joins one corner's last point to the next corner's first.
        for (int k = 0; k <= 6; ++k) {
            const float a = (start + 15.0f * float(k)) * DEG;
            m.vertices.push_back(vertex(cx + rad * std::cos(a), cy + rad * std::sin(a), 0, 0, c));
        }
    }
    for (std::uint16_t i = 2; i <= 28; ++i) m.indices.insert(m.indices.end(), {0, std::uint16_t(i - 1), i});
    // Closes the fan from the top-left arc's last vertex back to vertex 1.
    m.indices.insert(m.indices.end(), {0, 28, 1});
    return m;
}

Mesh gradient_mesh(const Rect& r, Color first, Color second, bool horizontal) {
    Mesh m;
    // Vertical: the top edge gets first and the bottom gets second. Horizontal: the left edge gets
    // first and the right gets second. The vertex order stays top-left, top-right, bottom-right,
    // bottom-left.
    m.vertices = {vertex(r.x, r.y, 0, 0, first), vertex(r.x + r.w, r.y, 0, 0, horizontal ? second : first),
                  vertex(r.x + r.w, r.y + r.h, 0, 0, second), vertex(r.x, r.y + r.h, 0, 0, horizontal ? first : second)};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

OutlineParts rounded_outline_parts(const Rect& r, float radius) {
    // Also clamped at zero, so a negative radius gives square corners and full-length sides.
    const float rad = std::max(0.0f, std::min({radius, r.w / 2.0f, r.h / 2.0f}));
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    OutlineParts p{{{
                       {x + rad, y, x + w - rad, y},
                       {x + rad, y + h, x + w - rad, y + h},
                       {x, y + rad, x, y + h - rad},
                       {x + w, y + rad, x + w, y + h - rad},
                   }},
                   {}};
    // Arcs are filled in only when the radius is at least one pixel.
    if (rad >= 1.0f) {
        // rounded_outline sweeps each arc 90 degrees from the angle given here; the top-left arc
        // runs from 180 to 270 degrees.
        p.corners = {{x + rad, y + rad, rad, 180.0f * DEG},
                     {x + w - rad, y + rad, rad, 270.0f * DEG},
                     {x + w - rad, y + h - rad, rad, 0.0f},
                     {x + rad, y + h - rad, rad, 90.0f * DEG}};
    }
    return p;
}

// ---- Shapes and text --------------------------------------------------------------------------

void rounded_rect(plat::Draw2D& d, const Rect& r, float radius, Color c) { submit(d, rounded_rect_mesh(r, radius, c)); }

void rounded_outline(plat::Draw2D& d, const Rect& r, float radius, float thickness, Color c) {
    const OutlineParts p = rounded_outline_parts(r, radius);
    for (const Segment& s : p.sides) d.line(s.x1, s.y1, s.x2, s.y2, thickness, c);
    for (const Arc& a : p.corners) d.arc(a.cx, a.cy, a.radius, a.start, 90.0f * DEG, thickness, 12, c);
}

void gradient_rect(plat::Draw2D& d, const Rect& r, Color top, Color bottom) {
    submit(d, gradient_mesh(r, top, bottom, false));
}

void gradient_rect_h(plat::Draw2D& d, const Rect& r, Color left, Color right) {
    submit(d, gradient_mesh(r, left, right, true));
}

int font_size(float size) {
    // NaN and non-positive sizes give 0; sizes are truncated, so 18.9 becomes 18, and capped at
    // 65535.
    if (!(size > 0.0f)) return 0;
    if (size >= 65535.0f) return 65535;
    return static_cast<int>(size);
}

float text_width(plat::Draw2D& d, std::string_view text, float size) {
    // Empty text skips the backend call and measures 0.
    if (text.empty()) return 0.0f;
    return d.text_width(text, font_size(size));
}

void text_shadowed(plat::Draw2D& d, std::string_view text, float x, float baseline, float size, Color colour,
                   Color shadow, float offset) {
    const int fs = font_size(size);
    // The shadow is drawn first so the text covers it; both positions are rounded to whole pixels,
    // so the shadow keeps the same distance from the text.
    d.text(text, std::round(x + offset), std::round(baseline + offset), fs, shadow);
    d.text(text, std::round(x), std::round(baseline), fs, colour);
}

void text_center(plat::Draw2D& d, std::string_view text, float cx, float baseline, float size) {
    // Centred on cx by its measured width, in the muted colour with the standard shadow.
    text_shadowed(d, text, cx - text_width(d, text, size) / 2.0f, baseline, size, TEXT_MUTED, SHADOW);
}

void text_left(plat::Draw2D& d, std::string_view text, float x, float baseline, float size, Color colour) {
    // The shadow fades with the text, taking 45 percent of the colour's alpha.
    text_shadowed(d, text, x, baseline, size, colour, {0.0f, 0.0f, 0.0f, 0.45f * colour.a});
}

std::vector<std::string> wrap(const std::function<float(std::string_view)>& width_of, std::string_view text,
                              float max_width) {
    std::vector<std::string> lines;
    std::string current;
    // A word joins the current line unless that would exceed max_width; a word wider than
    // max_width starts a line of its own and is never split.
    auto take_word = [&](std::string_view word) {
        std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
        if (width_of(candidate) > max_width && !current.empty()) {
            lines.push_back(std::move(current));
            current = std::string(word);
        } else {
            current = std::move(candidate);
        }
    };
    std::size_t i = 0, word_start = 0;
    bool in_word = false;
    // Runs of white space become a single space between words, and leading or trailing white space
    // is dropped; text with no other characters gives no lines.
    while (i < text.size()) {
        // Example: with width_of counting characters and max_width 7, "one two three" gives "one
        // two" and "three".
        const auto [c, len] = decode_one(text.substr(i));
        if (is_white_space(c)) {
            if (in_word) take_word(text.substr(word_start, i - word_start));
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            word_start = i;
        }
        i += len;
    }
    if (in_word) take_word(text.substr(word_start));
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::vector<std::string> wrap(plat::Draw2D& d, std::string_view text, float size, float max_width) {
    return wrap([&](std::string_view line) { return text_width(d, line, size); }, text, max_width);
}

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// Byte offsets where the characters of the text begin, and its end.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    // Each step advances at least one byte, because decode_one gives malformed bytes length one.
    for (std::size_t i = 0; i < text.size(); i += decode_one(text.substr(i)).second) starts.push_back(i);
    // The last entry is the text's size, so starts has one more entry than the text has
    // characters.
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string elide(const std::function<float(std::string_view)>& width_of, std::string_view text, float max_width) {
    // Empty text, and text that already fits, comes back unchanged.
    if (text.empty() || width_of(text) <= max_width) return std::string(text);
    const std::vector<std::size_t> starts = char_starts(text);
    // cut(k) keeps the first k characters, drops trailing spaces and appends ELLIPSIS; cut(0) is
    // ELLIPSIS alone.
    auto cut = [&](std::size_t k) {
        std::string_view head = text.substr(0, starts[k]);
        while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
        return std::string(head) + std::string(ELLIPSIS);
    };
    // The longest head that fits; widths grow with the head, so a binary search finds it.
    std::size_t lo = 0, hi = starts.size() - 2;
    // If even ELLIPSIS alone is too wide, the result is empty. The search covers k from 0 to one
    // less than the character count, since the full text does not fit.
    if (width_of(cut(0)) > max_width) return {};
    while (lo < hi) {
        // The upper middle makes lo move whenever the test passes. Example: four characters where
        // three plus ELLIPSIS fit: mid 2 fits (lo 2), mid 3 fits (lo 3), result cut(3).
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width_of(cut(mid)) <= max_width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return cut(lo);
}

std::string elide_start(const std::function<float(std::string_view)>& width_of, std::string_view text,
                        float max_width) {
    if (text.empty() || width_of(text) <= max_width) return std::string(text);
    const std::vector<std::size_t> starts = char_starts(text);
    // cut(k) puts ELLIPSIS before the characters from index k on; k equal to the character count
    // leaves ELLIPSIS alone.
    auto cut = [&](std::size_t k) { return std::string(ELLIPSIS) + std::string(text.substr(starts[k])); };
    // The longest tail that fits.
    std::size_t lo = 1, hi = starts.size() - 1;
    // Searches for the smallest k that fits, which is the longest tail; k starts at 1 because the
    // whole text does not fit.
    if (width_of(cut(hi)) > max_width) return {};
    while (lo < hi) {
        // Example: for "abcd", where ELLIPSIS plus two characters fits but plus three does not:
        // mid 2 fits (hi 2), mid 1 fails (lo 2), result is ELLIPSIS followed by "cd".
        const std::size_t mid = (lo + hi) / 2;
        if (width_of(cut(mid)) <= max_width) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return cut(lo);
}

std::string elide(plat::Draw2D& d, std::string_view text, float size, float max_width) {
    return elide([&](std::string_view s) { return text_width(d, s, size); }, text, max_width);
}

void page_title(plat::Draw2D& d, std::string_view title, std::string_view subtitle) {
    // Fixed positions in logical pixels: title at size 46, subtitle at 19, each with a shadow two
    // pixels down and right, and an accent bar between them.
    d.text(title, 66, 110, 46, SHADOW);
    d.text(title, 64, 108, 46, TEXT);
    rounded_rect(d, {64, 122, 64, 4}, 2, ACCENT);
    d.text(subtitle, 66, 154, 19, SHADOW);
    d.text(subtitle, 64, 152, 19, TEXT_DIM);
}

// ---- Item icons -------------------------------------------------------------------------------

TileUv tile_uv(std::uint16_t tile) {
    // The atlas is a 16 by 16 grid of tiles; tile 17 is column 1, row 1, so u0 = 1/16 + 0.0004.
    // The 0.0004 inset keeps the coordinates just inside the tile's edges.
    const float col = float(tile % 16), row = float(tile / 16);
    return {col / 16.0f + 0.0004f, row / 16.0f + 0.0004f, (col + 1.0f) / 16.0f - 0.0004f,
            (row + 1.0f) / 16.0f - 0.0004f};
}

// Blocks listed here are drawn from their item tile like other items, not as a cube.
bool is_sprite_block(Block b) {
    switch (b) {
        case Block::Water:
        case Block::Torch:
        case Block::TallGrass:
        case Block::RedTulip:
        case Block::Buttercup:
        case Block::Lava:
        case Block::DeadBush:
        case Block::Bluebell:
        case Block::Fern: return true;
        default: return false;
    }
}

bool is_cube_icon(ItemKind item) {
    // Only kinds 1 to 68 are cast to Block; anything outside that range is drawn from its item
    // tile.
    return item >= 1 && item <= 68 && !is_sprite_block(static_cast<Block>(item));
}

Mesh cube_icon_mesh(ItemKind item, const Rect& r, float opacity) {
    Mesh m;
    // Items that are not cubes give an empty mesh.
    if (!is_cube_icon(item)) return m;
    const auto b = static_cast<Block>(item);
    const blocks::Tiles tiles = blocks::tiles(b);
    const std::uint16_t front = blocks::front_tile(b);
    // A block with a nonzero front tile shows it on the left face; otherwise the left face uses
    // the side tile.
    const std::uint16_t left_tile = front != 0 ? front : tiles.side;

    const float mg = 0.08f * r.w;
    // The left and right margins are 8 percent of the width, and the top and bottom margins 60
    // percent of that. q is a quarter of the remaining height: the top diamond spans two quarters.
    const float L = r.x + mg, R = r.x + r.w - mg, C = (L + R) / 2.0f;
    const float T = r.y + 0.6f * mg, B = r.y + r.h - 0.6f * mg, q = (B - T) / 4.0f;

    const bool tinted = b == Block::GrassBlock || b == Block::OakLeaves || b == Block::BirchLeaves;
    // Grass keeps grey sides: its side tile already carries its colours.
    const bool tinted_sides = tinted && b != Block::GrassBlock;
    constexpr Color GREY{1.0f, 1.0f, 1.0f, 1.0f};
    // Faces are shaded 1.0, 0.78 and 0.6, top to right, with opacity as the alpha.
    const Color top = shade(tinted ? FOLIAGE : GREY, 1.0f, opacity);
    const Color left = shade(tinted_sides ? FOLIAGE : GREY, 0.78f, opacity);
    const Color right = shade(tinted_sides ? FOLIAGE : GREY, 0.6f, opacity);

    m.vertices.reserve(12);
    m.indices.reserve(18);
    // The diamond starts at its top point, which receives the tile's top-left UV in add_quad.
    add_quad(m, {{{C, T}, {R, T + q}, {C, T + 2 * q}, {L, T + q}}}, tiles.top, top);
    add_quad(m, {{{L, T + q}, {C, T + 2 * q}, {C, B}, {L, B - q}}}, left_tile, left);
    add_quad(m, {{{C, T + 2 * q}, {R, T + q}, {R, B - q}, {C, B}}}, tiles.side, right);
    return m;
}

void item_icon(plat::Draw2D& d, const plat::Texture& atlas, ItemKind item, const Rect& r, float opacity) {
    if (is_cube_icon(item)) {
        submit(d, cube_icon_mesh(item, r, opacity), &atlas);
        return;
    }
    const std::uint16_t tile = items::item_tile(item);
    // Source rectangle in atlas pixels, 16 tiles per row of 16 pixels each, so tile 17 starts at
    // (16, 16).
    const float sx = float(tile % 16) * 16.0f, sy = float(tile / 16) * 16.0f;
    // The icon is inset by 6 percent of the width on every side.
    const float inset = 0.06f * r.w;
    d.textured_quad(atlas, sx, sy, 16, 16, r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset,
                    {1.0f, 1.0f, 1.0f, opacity});
}

// Pulses between 0.1 and 0.2 alpha as the clock runs.
float glint_alpha(double clock) { return float(0.1 + 0.1 * (0.5 + 0.5 * std::sin(2.6 * clock))); }

std::vector<Rect> glint_sparkles(const Rect& r, double clock) {
    const double s = 0.7 * clock;
    // phase is twice the fractional part of 0.7·clock minus 0.5, so the sparkle line sweeps from
    // half a width left of r to 1.5 widths into it, then restarts.
    const float phase = float(2.0 * (s - std::trunc(s)) - 0.5);
    const float base = r.x + r.w * phase;
    std::vector<Rect> out;
    // Six sparkles on a diagonal rising to the right; those outside r horizontally are dropped, so
    // the list can be empty.
    for (int k = 0; k <= 5; ++k) {
        const float i = float(k) / 5.0f;
        const float sx = base + 0.35f * r.w * i;
        if (r.x <= sx && sx <= r.x + r.w - 2.0f) out.push_back({sx, r.y + r.h * (1.0f - i) - 3.0f, 2.5f, 3.0f});
    }
    return out;
}

Color wear_colour(float f) {
    // f = 0 gives (0.898, 0.345, 0.345) and f = 1 gives (0.4, 0.835, 0.49); negative values count
    // as 0, and values above 1 are not limited.
    const float g = std::max(f, 0.0f);
    return {0.898f - 0.498f * g, 0.345f + 0.49f * g, 0.345f + 0.145f * g, 1.0f};
}

std::optional<Rect> wear_bar(const Item& item, const Rect& r) {
    const std::optional<float> f = item.durability_fraction();
    // No bar for items without durability or at full durability; NaN also gives none.
    if (!f || !(*f < 1.0f)) return std::nullopt;
    return Rect{r.x + 0.1f * r.w, r.y + r.h - 3.0f, 0.8f * r.w * *f, 2.0f};
}

// 0.36 of the height, kept between 13 and 18; a 40-pixel slot gives 14.4.
float count_size(float height) { return std::clamp(0.36f * height, 13.0f, 18.0f); }

void item_stack(plat::Draw2D& d, const plat::Texture& atlas, const Item& item, const Rect& r, double clock) {
    item_icon(d, atlas, item.kind, r, 1.0f);
    // Enchanted items get a tint over the whole rect plus the moving sparkles.
    if (item.enchants != 0) {
        d.rect(r.x, r.y, r.w, r.h, {0.62f, 0.45f, 1.0f, glint_alpha(clock)});
        for (const Rect& s : glint_sparkles(r, clock)) d.rect(s.x, s.y, s.w, s.h, {0.9f, 0.85f, 1.0f, 0.55f});
    }
    // Counts below two draw no number.
    if (item.count >= 2) {
        const std::string text = std::to_string(item.count);
        const float size = count_size(r.h);
        // Right-aligned so the number ends one pixel past the right edge, with its baseline one
        // pixel below the bottom.
        const float tx = r.x + r.w + 1.0f - text_width(d, text, size);
        text_shadowed(d, text, tx, r.y + r.h + 1.0f, size, {1.0f, 1.0f, 1.0f, 1.0f}, SHADOW);
    }
    if (const auto bar = wear_bar(item, r)) {
        // A dark full-length track goes down first, then the coloured remaining fraction over it.
        d.rect(r.x + 0.1f * r.w, r.y + r.h - 3.0f, 0.8f * r.w, 3.0f, {0.0f, 0.0f, 0.0f, 0.9f});
        d.rect(bar->x, bar->y, bar->w, bar->h, wear_colour(*item.durability_fraction()));
    }
}

// ---- Text input -------------------------------------------------------------------------------

FrameKeys read_keys(plat::Shell& shell) {
    FrameKeys keys;
    while (const auto c = shell.pop_char()) keys.chars.push_back(*c);
    keys.enter = shell.key_pressed(plat::key::ENTER) || shell.key_pressed(plat::key::NUM_ENTER);
    keys.backspace_pressed = shell.key_pressed(plat::key::BACKSPACE);
    keys.backspace_down = shell.key_down(plat::key::BACKSPACE);
    return keys;
}

thread_local BackspaceRepeat BACKSPACE;

void BackspaceRepeat::advance(bool pressed, bool held, double clock) {
    // A fresh press fires at once and waits 0.45 s before repeating; holding then fires every
    // 0.035 s. Example: a press at 10.0 fires, then firing resumes at 10.45, 10.485 and so on,
    // with fire false on the frames between.
    if (pressed) {
        fire = true;
        next = clock + 0.45;
    } else if (held && clock >= next) {
        fire = true;
        next = clock + 0.035;
    } else {
        fire = false;
    }
}

std::optional<char32_t> next_char(FrameKeys& keys) {
    // Hardware characters come first; the on-screen queue is read only once they run out, and
    // whatever remains in it stays for later calls.
    std::deque<char32_t>* queue = !keys.chars.empty() ? &keys.chars : &phone_kb::STATE.chars;
    if (queue->empty()) return std::nullopt;
    const char32_t c = queue->front();
    queue->pop_front();
    return c;
}

// Enter from either keyboard counts.
bool enter_pressed(const FrameKeys& keys) { return keys.enter || phone_kb::STATE.submit; }

bool backspace_repeat() {
    // The hardware repeat wins; otherwise each call uses up one pending on-screen Backspace.
    if (BACKSPACE.fire) return true;
    if (phone_kb::STATE.backspaces > 0) {
        --phone_kb::STATE.backspaces;
        return true;
    }
    return false;
}


// ---- Widget parts -----------------------------------------------------------------------------

float label_size(float height, float k, float lower, float upper) {
    // Keeps k·height within lower and upper; if lower is above upper, upper wins.
    return std::min(std::max(lower, k * height), upper);
}

LabelPlace centred_label(const Rect& r, float label_width, float size) {
    // The baseline sits 0.34 of the font size below the centre line.
    return {size, r.x + r.w / 2.0f - label_width / 2.0f, r.y + r.h / 2.0f + 0.34f * size};
}

Look button_look(bool enabled, bool hovered) {
    // Disabled buttons show the muted label whether or not they are hovered.
    if (!enabled) return {BUTTON_DISABLED_FILL, OUTLINE, TEXT_MUTED, true};
    if (hovered) return {BUTTON_HOVER_FILL, OUTLINE_HOVER, TEXT, true};
    return {BUTTON_FILL, OUTLINE, TEXT_DIM, true};
}

Look tab_look(bool selected, bool hovered) {
    // Selected tabs are outlined in the accent colour; unselected tabs report no outline.
    if (selected) return {ACCENT_DARK, ACCENT, TEXT, true};
    return {hovered ? BUTTON_HOVER_FILL : BUTTON_FILL, OUTLINE, hovered ? TEXT : TEXT_DIM, false};
}

// Reaches 6 pixels past each end and spans 28 pixels starting 20 below r.y, which covers the track
// drawn from y + 30 to y + 38.
Rect slider_hit_area(const Rect& r) { return {r.x - 6.0f, r.y + 20.0f, r.w + 12.0f, 28.0f}; }

float slider_fraction(float value, float min, float max) {
    // Example: value 2.5 in 0 to 10 gives 0.25.
    const float f = (value - min) / (max - min);
    if (!std::isfinite(f)) return 0.0f;  // an empty range has no position
    return std::clamp(f, 0.0f, 1.0f);
}

std::size_t char_count(std::string_view utf8) {
    std::size_t n = 0;
    // Counts the bytes that are not continuation bytes, so each UTF-8 character counts once.
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void pop_last_char(std::string& utf8) {
    if (utf8.empty()) return;
    std::size_t i = utf8.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) --i;
    utf8.erase(i);
}

void append_char(std::string& utf8, char32_t c) {
    // Writes one to four UTF-8 bytes; c should already pass accepts_char, since the last branch
    // takes any value from 0x10000 up.
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool accepts_char(char32_t c) {
    // Rejects C0 controls, DEL and the C1 range, so Enter or Tab arriving as characters are
    // dropped.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    // Only scalar values can be written back as UTF-8.
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

std::string display_text(std::string_view text, bool password) {
    // Password fields show one asterisk per character, not per byte.
    return password ? std::string(char_count(text), '*') : std::string(text);
}

// On for half a second, off for half: clock 0.3 floors to 0 and shows, 0.7 floors to 1 and hides.
bool caret_visible(double clock) { return std::fmod(std::floor(2.0 * clock), 2.0) == 0.0; }

}  // namespace qm::ui

namespace qm {

namespace {

void centred_text(plat::Draw2D& d, const ui::Rect& r, std::string_view label, float k, float lower, float upper,
                  ui::Color colour) {
    // The size follows the rect height within per-widget limits, then the label is centred with a
    // shadow.
    const float size = ui::label_size(r.h, k, lower, upper);
    const ui::LabelPlace p = ui::centred_label(r, ui::text_width(d, label, size), size);
    ui::text_shadowed(d, label, p.x, p.baseline, size, colour, ui::SHADOW);
}

constexpr float BUTTON_RADIUS = 7.0f;

}  // namespace

bool Ui::button(plat::Draw2D& d, const ui::Rect& r, std::string_view label, bool enabled) {
    const ui::Look look = ui::button_look(enabled, hovered(r));
    ui::rounded_rect(d, r, BUTTON_RADIUS, look.fill);
    ui::rounded_outline(d, r, BUTTON_RADIUS, 1.0f, look.outline);
    centred_text(d, r, label, 0.4f, 14.0f, 24.0f, look.label);
    // Disabled buttons are drawn but never report a click.
    return enabled && clicked(r);
}

bool Ui::primary_button(plat::Draw2D& d, const ui::Rect& r, std::string_view label) {
    // A darker copy 3 pixels lower forms the button's base; this label is drawn without a shadow.
    ui::rounded_rect(d, {r.x, r.y + 3.0f, r.w, r.h}, BUTTON_RADIUS, ui::ACCENT_DARK);
    ui::rounded_rect(d, r, BUTTON_RADIUS, hovered(r) ? ui::ACCENT_BRIGHT : ui::ACCENT);
    const float size = ui::label_size(r.h, 0.4f, 15.0f, 24.0f);
    const ui::LabelPlace p = ui::centred_label(r, ui::text_width(d, label, size), size);
    d.text(label, p.x, p.baseline, ui::font_size(size), ui::PRIMARY_LABEL);
    return clicked(r);
}

bool Ui::danger_button(plat::Draw2D& d, const ui::Rect& r, std::string_view label) {
    ui::rounded_rect(d, r, BUTTON_RADIUS, hovered(r) ? ui::DANGER_HOVER : ui::DANGER);
    centred_text(d, r, label, 0.4f, 14.0f, 22.0f, ui::TEXT);
    return clicked(r);
}

bool Ui::tab(plat::Draw2D& d, const ui::Rect& r, std::string_view label, bool selected) {
    const ui::Look look = ui::tab_look(selected, hovered(r));
    ui::rounded_rect(d, r, BUTTON_RADIUS, look.fill);
    if (look.outlined) ui::rounded_outline(d, r, BUTTON_RADIUS, 1.4f, look.outline);
    centred_text(d, r, label, 0.42f, 14.0f, 20.0f, look.label);
    // Clicking the tab that is already selected reports nothing.
    return !selected && clicked(r);
}

std::optional<bool> Ui::toggle(plat::Draw2D& d, const ui::Rect& r, std::string_view label, bool value) {
    if (hovered(r)) ui::rounded_rect(d, r, 6.0f, ui::TOGGLE_HOVER_WASH);
    ui::text_shadowed(d, label, r.x + 4.0f, r.y + r.h / 2.0f + 6.0f, 18.0f, ui::TEXT, ui::SHADOW);
    const ui::Rect pill{r.x + r.w - 50.0f, r.y + (r.h - 24.0f) / 2.0f, 46.0f, 24.0f};
    ui::rounded_rect(d, pill, 12.0f, value ? ui::ACCENT_DARK : ui::TOGGLE_OFF);
    d.polygon(pill.x + (value ? 34.0f : 12.0f), pill.y + 12.0f, 9.0f, 20, 0.0f,
              value ? ui::ACCENT : ui::OUTLINE_HOVER);
    // Returns the new value on a click and nullopt otherwise; the caller stores it.
    if (clicked(r)) return !value;
    return std::nullopt;
}

bool Ui::slider_input(std::string_view id, const ui::Rect& r, float& value, float min, float max) {
    // An unblocked press inside the hit area makes this slider the dragged one; active_slider
    // keeps its id across frames.
    if (!blocked && pressed && ui::slider_hit_area(r).contains(pos)) active_slider = id;
    // A drag goes on under a modal that opened after it began.
    if (!down || active_slider != id) return false;
    // Maps pointer x into 0 to 1 across the rect, and a zero or negative width gives 0. Example:
    // r.x 100, width 200, pointer at 150 gives 0.25, so a range of 0 to 10 gives 2.5.
    const float t = r.w > 0.0f ? std::clamp((pos.x - r.x) / r.w, 0.0f, 1.0f) : 0.0f;
    const float v = min + (max - min) * t;
    // Changes no larger than float epsilon, or NaN, leave value untouched and report no change.
    if (!(std::abs(v - value) > 1.1920929e-7f)) return false;
    value = v;
    return true;
}

bool Ui::slider(plat::Draw2D& d, std::string_view id, const ui::Rect& r, std::string_view label, float& value,
                float min, float max, const std::function<std::string(float)>& format) {
    const float x = r.x, y = r.y, w = r.w;
    ui::text_shadowed(d, label, x, y + 16.0f, 17.0f, ui::TEXT_DIM, ui::SHADOW);
    // The value text shows the value the frame began with.
    const std::string shown = format(value);
    ui::text_shadowed(d, shown, x + w - ui::text_width(d, shown, 17.0f), y + 16.0f, 17.0f, ui::ACCENT, ui::SHADOW);

    // Runs after the value text is drawn but before the track, so the track and knob already show
    // the new value.
    const bool changed = slider_input(id, r, value, min, max);

    const float f = ui::slider_fraction(value, min, max);
    ui::rounded_rect(d, {x, y + 30.0f, w, 8.0f}, 4.0f, ui::SLIDER_TRACK);
    ui::rounded_rect(d, {x, y + 30.0f, std::max(w * f, 8.0f), 8.0f}, 4.0f, ui::ACCENT_DARK);
    // The knob grows while hovered or dragged.
    const bool large = hovered(ui::slider_hit_area(r)) || active_slider == id;
    const float kx = x + w * f, ky = y + 34.0f;
    d.polygon(kx, ky, large ? 10.0f : 8.5f, 20, 0.0f, ui::SHADOW);
    d.polygon(kx, ky, large ? 8.5f : 7.0f, 20, 0.0f, ui::ACCENT);
    return changed;
}

bool Ui::text_field_input(ui::FrameKeys& keys, const ui::Rect& r, std::string& text, bool& focused,
                          std::size_t max_chars) {
    // Any unblocked press settles focus: inside focuses, outside unfocuses.
    if (pressed && !blocked) focused = r.contains(pos);
    if (!focused) return false;
    phone_kb::want_open();
    std::size_t count = ui::char_count(text);
    // Every pending character is taken even past max_chars, so extra input is thrown away rather
    // than kept for later.
    while (const auto c = ui::next_char(keys)) {
        if (!ui::accepts_char(*c) || count >= max_chars) continue;
        ui::append_char(text, *c);
        ++count;
    }
    // At most one character is removed per call.
    if (ui::backspace_repeat()) ui::pop_last_char(text);
    return ui::enter_pressed(keys);
}

bool Ui::text_field_ex(plat::Draw2D& d, ui::FrameKeys& keys, double clock, const ui::Rect& r, std::string& text,
                       bool& focused, std::string_view placeholder, std::size_t max_chars, bool password) {
    // Input runs first, so the outline and caret already follow a focus change made by this
    // frame's press.
    const bool entered = text_field_input(keys, r, text, focused, max_chars);
    ui::rounded_rect(d, r, BUTTON_RADIUS, ui::FIELD_FILL);
    const ui::Color outline = focused ? ui::ACCENT : hovered(r) ? ui::OUTLINE_HOVER : ui::OUTLINE;
    ui::rounded_outline(d, r, BUTTON_RADIUS, 1.4f, outline);

    const float tx = r.x + 14.0f, baseline = r.y + r.h / 2.0f + 6.46f;
    if (focused || !text.empty()) {
        // Kept inside the field; while typing, the end with the caret stays in view.
        const auto width = [&](std::string_view s) { return ui::text_width(d, s, 19.0f); };
        const std::string full = ui::display_text(text, password);
        // Leaves 14 pixels of padding on each side.
        const float room = r.w - 28.0f;
        // While focused the end of the text stays visible next to the caret; unfocused, the start
        // is kept.
        const std::string shown = focused ? ui::elide_start(width, full, room) : ui::elide(width, full, room);
        ui::text_shadowed(d, shown, tx, baseline, 19.0f, ui::TEXT, ui::SHADOW);
        // The caret sits 2 pixels after the visible text.
        if (focused && ui::caret_visible(clock))
            d.rect(tx + ui::text_width(d, shown, 19.0f) + 2.0f, r.y + 10.0f, 2.0f, r.h - 20.0f, ui::ACCENT);
    } else {
        ui::text_shadowed(d, placeholder, tx, baseline, 19.0f, ui::TEXT_MUTED, ui::SHADOW);
    }
    return entered;
}

}  // namespace qm
