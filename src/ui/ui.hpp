#pragma once
// The interface kit every page shares: the widget palette, rounded and gradient shapes, shadowed
// text, word wrapping, item icons, the keyboard helpers of text input, and the immediate-mode
// widgets of `Ui`. Shapes are built as plain vertex lists first and then handed to the 2-D layer,
// so their geometry and the widgets' input rules can be checked without a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items.hpp"
#include "draw2d.hpp"

namespace qm::plat {
class Shell;
}

namespace qm::ui {

using Color = plat::Color;

// Logical pixels, y down.
struct Point {
    float x = 0, y = 0;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    // Edges count as inside.
    bool contains(Point p) const { return x <= p.x && p.x <= x + w && y <= p.y && p.y <= y + h; }
};

// ---- The widget palette -----------------------------------------------------------------------

inline constexpr Color TEXT{0.937f, 0.949f, 0.965f, 1.0f};
inline constexpr Color TEXT_DIM{0.647f, 0.686f, 0.749f, 1.0f};
inline constexpr Color TEXT_MUTED{0.439f, 0.475f, 0.541f, 1.0f};
inline constexpr Color SHADOW{0.0f, 0.0f, 0.0f, 0.45f};
inline constexpr Color ACCENT{0.40f, 0.835f, 0.49f, 1.0f};
inline constexpr Color ACCENT_DARK{0.176f, 0.42f, 0.247f, 1.0f};
inline constexpr Color ACCENT_BRIGHT{0.49f, 0.91f, 0.573f, 1.0f};
inline constexpr Color BUTTON_FILL{0.149f, 0.173f, 0.22f, 1.0f};
inline constexpr Color BUTTON_HOVER_FILL{0.204f, 0.239f, 0.302f, 1.0f};
inline constexpr Color BUTTON_DISABLED_FILL{0.10f, 0.11f, 0.14f, 1.0f};
inline constexpr Color OUTLINE{0.231f, 0.267f, 0.329f, 1.0f};
inline constexpr Color OUTLINE_HOVER = TEXT_MUTED;
inline constexpr Color FIELD_FILL{0.04f, 0.05f, 0.07f, 1.0f};
inline constexpr Color DANGER{0.40f, 0.14f, 0.15f, 1.0f};
inline constexpr Color DANGER_HOVER{0.66f, 0.22f, 0.22f, 1.0f};
inline constexpr Color PRIMARY_LABEL{0.04f, 0.12f, 0.06f, 1.0f};
inline constexpr Color TOGGLE_OFF{0.20f, 0.22f, 0.27f, 1.0f};
inline constexpr Color TOGGLE_HOVER_WASH{1.0f, 1.0f, 1.0f, 0.04f};
inline constexpr Color SLIDER_TRACK{0.0f, 0.0f, 0.0f, 0.5f};

// ---- Geometry ---------------------------------------------------------------------------------

// One triangle batch for the 2-D layer.
struct Mesh {
    std::vector<plat::Vertex2D> vertices;
    std::vector<std::uint16_t> indices;
};

// A colour channel as stored in a vertex: trunc(clamp(c × 255, 0, 255)).
std::uint8_t channel_byte(float c);
plat::Vertex2D vertex(float x, float y, float u, float v, Color c);

// A fan of 29 vertices (centre, then four 7-point corner arcs) and 84 indices; a plain quad when
// the corner radius comes out below 1.
Mesh rounded_rect_mesh(const Rect& r, float radius, Color c);
// A two-triangle quad: top and bottom colours, or left and right ones when horizontal.
Mesh gradient_mesh(const Rect& r, Color first, Color second, bool horizontal);

struct Segment {
    float x1, y1, x2, y2;
};
struct Arc {
    float cx, cy, radius, start;  // start in radians; every arc sweeps a quarter turn
};
// The four straight sides of a rounded outline and its corner arcs (none when the radius is below 1).
struct OutlineParts {
    std::array<Segment, 4> sides;
    std::vector<Arc> corners;
};
OutlineParts rounded_outline_parts(const Rect& r, float radius);

// ---- Shapes and text --------------------------------------------------------------------------

void rounded_rect(plat::Draw2D& d, const Rect& r, float radius, Color c);
void rounded_outline(plat::Draw2D& d, const Rect& r, float radius, float thickness, Color c);
void gradient_rect(plat::Draw2D& d, const Rect& r, Color top, Color bottom);
void gradient_rect_h(plat::Draw2D& d, const Rect& r, Color left, Color right);

// The integer size the font is drawn at: trunc(size) clamped to 0..65535.
int font_size(float size);
float text_width(plat::Draw2D& d, std::string_view text, float size);
// Shadowed text: the shadow at (x + offset, y + offset), then the text; both positions rounded.
void text_shadowed(plat::Draw2D& d, std::string_view text, float x, float baseline, float size, Color colour,
                   Color shadow, float offset = 1.5f);
// Centred on cx, always in Text muted.
void text_center(plat::Draw2D& d, std::string_view text, float cx, float baseline, float size);
void text_left(plat::Draw2D& d, std::string_view text, float x, float baseline, float size, Color colour);

// Greedy word wrap; a word wider than the limit stands alone on its line. `width_of` measures a line.
std::vector<std::string> wrap(const std::function<float(std::string_view)>& width_of, std::string_view text,
                              float max_width);
std::vector<std::string> wrap(plat::Draw2D& d, std::string_view text, float size, float max_width);

// The text cut to the width with "…" for what is left out: at its end, or at its start so that the
// end (where typing goes on) stays in view. Whole characters only; empty when not even "…" fits.
std::string elide(const std::function<float(std::string_view)>& width_of, std::string_view text, float max_width);
std::string elide_start(const std::function<float(std::string_view)>& width_of, std::string_view text,
                        float max_width);
std::string elide(plat::Draw2D& d, std::string_view text, float size, float max_width);

void page_title(plat::Draw2D& d, std::string_view title, std::string_view subtitle);

// ---- Item icons -------------------------------------------------------------------------------

// Texture coordinates of an atlas tile, pulled in a little against bleeding.
struct TileUv {
    float u0, v0, u1, v1;
};
TileUv tile_uv(std::uint16_t tile);

// Blocks whose icon is flat rather than a cube.
bool is_sprite_block(Block b);
// Whether the item is drawn as a cube.
bool is_cube_icon(ItemKind item);
// The 12 vertices and 18 indices of a cube icon; empty for items drawn flat.
Mesh cube_icon_mesh(ItemKind item, const Rect& r, float opacity);

void item_icon(plat::Draw2D& d, const plat::Texture& atlas, ItemKind item, const Rect& r, float opacity);
// `clock` is the shell's clock in seconds; it drives the enchantment glint.
void item_stack(plat::Draw2D& d, const plat::Texture& atlas, const Item& item, const Rect& r, double clock);

// The enchantment glint: the wash's opacity and the sparkles that sweep across the slot.
float glint_alpha(double clock);
std::vector<Rect> glint_sparkles(const Rect& r, double clock);
// The wear bar over remaining durability f (none at full durability) and its colour, red at 0
// running towards Accent.
std::optional<Rect> wear_bar(const Item& item, const Rect& r);
Color wear_colour(float f);
// The font size of a stack's count in a slot of this height.
float count_size(float height);

// ---- Text input -------------------------------------------------------------------------------

// The keyboard of one frame as the text helpers see it, filled by the game from the window shell.
struct FrameKeys {
    std::deque<char32_t> chars;  // typed since the last frame, oldest first
    bool enter = false;          // Enter or keypad Enter went down this frame
    bool backspace_pressed = false;
    bool backspace_down = false;
};
// Takes this frame's keys from the shell, draining its queue of typed characters.
FrameKeys read_keys(plat::Shell& shell);

// Backspace acts at once, again after 0.45 s, then at most every 0.035 s while held.
struct BackspaceRepeat {
    bool fire = false;
    double next = 0.0;  // shell clock of the next repeat
    void advance(bool pressed, bool held, double clock);
};
extern thread_local BackspaceRepeat BACKSPACE;

// The next typed character: the shell's first, then the on-screen keyboard's.
std::optional<char32_t> next_char(FrameKeys& keys);
bool enter_pressed(const FrameKeys& keys);
bool backspace_repeat();

// ---- Widgets ----------------------------------------------------------------------------------

struct Tap {
    Point pos;
    double time = 0.0;
};

struct TrackedTouch {
    std::uint64_t id = 0;
    Point start;
    double start_time = 0.0;
    bool moved = false;  // travelled more than 14 px from its start
};

// Centred widget labels: the size and where the text sits.
struct LabelPlace {
    float size, x, baseline;
};
float label_size(float height, float k, float lower, float upper);
LabelPlace centred_label(const Rect& r, float label_width, float size);

// The colours a button or tab is drawn in.
struct Look {
    Color fill, outline, label;
    bool outlined;
};
Look button_look(bool enabled, bool hovered);
Look tab_look(bool selected, bool hovered);

// Where a slider can be grabbed: a little wider than its track and down to its bottom.
Rect slider_hit_area(const Rect& r);

// What a text field shows: one star per character for passwords.
std::string display_text(std::string_view text, bool password);
// The caret shows during the first half of every second.
bool caret_visible(double clock);
// Characters a text field accepts.
bool accepts_char(char32_t c);
std::size_t char_count(std::string_view utf8);
void pop_last_char(std::string& utf8);
void append_char(std::string& utf8, char32_t c);

}  // namespace qm::ui

namespace qm {

// The pointer input of one frame, read by every widget drawn in it.
struct Ui {
    std::optional<ui::Tap> last_tap;
    std::optional<ui::TrackedTouch> touch;
    std::uint32_t touch_frames = 0;
    ui::Point pos;
    std::optional<std::string_view> active_slider;  // ids are static texts
    float wheel = 0.0f;
    bool pressed = false;
    bool secondary = false;
    bool down = false;
    bool blocked = false;
    bool double_tap = false;

    bool hovered(const ui::Rect& r) const { return !blocked && r.contains(pos); }
    bool clicked(const ui::Rect& r) const { return !blocked && pressed && r.contains(pos); }

    bool button(plat::Draw2D& d, const ui::Rect& r, std::string_view label, bool enabled);
    bool primary_button(plat::Draw2D& d, const ui::Rect& r, std::string_view label);
    bool danger_button(plat::Draw2D& d, const ui::Rect& r, std::string_view label);
    bool tab(plat::Draw2D& d, const ui::Rect& r, std::string_view label, bool selected);
    std::optional<bool> toggle(plat::Draw2D& d, const ui::Rect& r, std::string_view label, bool value);
    // Only x, y and the width of `r` are used; the slider is 48 px high.
    bool slider(plat::Draw2D& d, std::string_view id, const ui::Rect& r, std::string_view label, float& value,
                float min, float max, const std::function<std::string(float)>& format);
    // True when Enter is given while the field has the focus.
    bool text_field_ex(plat::Draw2D& d, ui::FrameKeys& keys, double clock, const ui::Rect& r, std::string& text,
                       bool& focused, std::string_view placeholder, std::size_t max_chars, bool password);

    // The input halves of the slider and the text field, without drawing. The text field's gives the
    // widget's result.
    bool slider_input(std::string_view id, const ui::Rect& r, float& value, float min, float max);
    bool text_field_input(ui::FrameKeys& keys, const ui::Rect& r, std::string& text, bool& focused,
                          std::size_t max_chars);
};

namespace ui {
// Where the slider's fill and knob stand: (value − min) / (max − min) within 0..1.
float slider_fraction(float value, float min, float max);
}  // namespace ui

}  // namespace qm
