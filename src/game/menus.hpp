#pragma once
// The arithmetic of the menu pages and overlays, apart from drawing: layouts, list scrolling,
// the texts their values are shown as. The pages themselves are members of Game.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "draw2d.hpp"
#include "settings.hpp"

namespace qm::menus {

using Color = plat::Color;

inline constexpr Color LABEL{0.647f, 0.686f, 0.749f, 1.0f};
inline constexpr Color MUTED{0.439f, 0.475f, 0.541f, 1.0f};
inline constexpr Color RED{0.898f, 0.345f, 0.345f, 1.0f};
inline constexpr Color GOLD{0.98f, 0.8f, 0.32f, 1.0f};
inline constexpr Color CREATIVE_BLUE{0.45f, 0.75f, 1.0f, 1.0f};
inline constexpr std::string_view VERSION = "5.0.1";

// ---- Title page ----

// Everything on the title page scales with the window height, within 0.62 to 1.
float title_scale(float h);

struct TitleLayout {
    float r;          // the scale R
    float logo_size;  // 92R
    float baseline;   // S, the logo's baseline
    float col_w, col_x, top, button_h;  // main column C, x0, Y, H
    float side_w, side_x;                // side column D, x1
    float model_w, model_x, model_y, model_h;  // player panel P, px, py, ph
};
TitleLayout title_layout(float w, float h);

// The name over the title page's model: the account's when logged in, else the trimmed player
// name, "Player" when blank.
std::string shown_player_name(const Settings& s);

// ---- World list ----

// Played time: "59s", "1m", "1h 2m" (the world list, the pause menu and the death screen).
std::string play_time_text(double seconds);
std::string last_played_text(std::uint64_t now_ms, std::uint64_t last_played_ms);

struct ModeLook {
    std::string_view label;
    Color colour;
};
ModeLook mode_look(std::string_view summary_mode);

// The list column's width and left edge.
float list_width(float w);
// The largest scroll offset of n rows in a window h high.
float list_scroll_limit(std::size_t n, float h);
// One wheel step of the list (only when the pointer is over it and the page is not blocked),
// then the offset pulled back within the current limit.
float list_scroll_step(float scroll, float wheel, bool over_list, std::size_t n, float h);
// Rows are drawn whole and only while they touch the list area.
bool row_visible(float top, float h);
bool is_legacy_version(std::string_view version);

// ---- Create World page ----

float create_panel_top(float h);
std::string_view mode_word(std::uint8_t mode);
std::string new_world_name(std::string_view field);
std::string trim(std::string_view text);

// ---- Options ----

std::string volume_text(float v);
std::string percent_text(float v);
std::string factor_text(float v);
std::string degrees_text(float v);
std::string chunks_text(float v);
std::string brightness_text(float v);

struct OptionsFrame {
    float px, py, gw, gh;  // the panel
    float tab_w;           // each of the five tabs
    float x0, top, width, height;  // the content area x0, D, F, Hc
};
OptionsFrame options_frame(float w, float h);

std::string_view touch_mode_text(std::uint8_t mode);

// The Controls tab's key list: rows 40 apart in the action order of the options page.
inline constexpr float KEY_ROW = 40.0f;
inline constexpr float KEY_LIST_HEIGHT = KEY_ROW * float(ACTION_COUNT);
std::string_view action_label(Action a);
std::string binding_text(const Binding& b);
float key_scroll_limit(float list_height);

// ---- Pause, death and advancements ----

// The day number (from 1) and the "06:00" clock of a game time, as the HUD shows them.
std::int64_t day_number(double game_time);
std::string clock_text(double game_time);
bool hardcore_world(bool hardcore_flag, std::string_view mode);
inline constexpr float ADVANCEMENT_LIST_HEIGHT = 880.0f;
float advancement_scroll_limit(float panel_h);
// The thumb of a scroll bar beside a list `visible` high that shows `content` of it from `scroll`
// down: its top and height, at least 24 px; none when everything fits.
struct ScrollThumb {
    float y, h;
};
std::optional<ScrollThumb> scroll_thumb(float top, float visible, float content, float scroll);

// ---- Skins ----

// The display name of the preset with this id (the first preset's for an unknown id).
std::string_view preset_name(std::string_view id);

struct SkinCards {
    float card_w, card_h, x0;
};
SkinCards skin_cards(float w, float h);
std::size_t skin_pages(std::size_t imported);
// An imported skin's card name: the file name without its last extension, "Custom" when empty.
std::string skin_file_label(std::string_view path);
// The copy's file name: ASCII letters, digits, ".", "-" and "_" stay, any other character becomes
// "_", and a leading "." is guarded so the copy is never hidden.
std::string safe_file_name(std::string_view name);

// ---- Drawing shared by the pages ----

// The standard panel or card: shadow, fill and outline, corner radius 10.
void panel(plat::Draw2D& d, float x, float y, float w, float h);
// Shadowed text with its left edge at x / centred on cx; y is the baseline.
void text(plat::Draw2D& d, std::string_view s, float x, float baseline, float size, Color colour);
void text_centred(plat::Draw2D& d, std::string_view s, float cx, float baseline, float size, Color colour);

}  // namespace qm::menus
