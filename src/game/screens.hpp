#pragma once
// The container screens: the panel frame, slot widgets, the player section, quick moves and the
// station sections of every kind. The rules that decide what a click or a quick move does, and the
// layout of the panel, are plain functions here so they can be checked without a window.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "enchant.hpp"
#include "session.hpp"
#include "items.hpp"
#include "ui.hpp"

namespace qm::screens {

inline constexpr ui::Color PANEL_FILL{0.075f, 0.09f, 0.122f, 0.94f};
inline constexpr ui::Color TEXT = ui::TEXT;
inline constexpr ui::Color LABEL = ui::TEXT_DIM;
inline constexpr ui::Color MUTED = ui::TEXT_MUTED;
inline constexpr ui::Color SHADOW = ui::SHADOW;
inline constexpr ui::Color BORDER = ui::OUTLINE;
inline constexpr ui::Color BORDER_HOVER = ui::TEXT_MUTED;
inline constexpr ui::Color GREEN = ui::ACCENT;
inline constexpr ui::Color GOLD{0.98f, 0.8f, 0.32f, 1.0f};
inline constexpr ui::Color RED{0.898f, 0.345f, 0.345f, 1.0f};

enum class SlotAction : std::uint8_t { None = 0, Clicked = 1, QuickMove = 2 };

// What may be put into a slot.
using Filter = std::function<bool(const Item&)>;
bool accept_all(const Item& item);
Filter armor_piece(std::uint8_t index);
bool smeltable(const Item& item);
bool fuel(const Item& item);
bool enchantable(const Item& item);
bool gear(const Item& item);
bool diamond_gear(const Item& item);

// The press on a hovered slot: a quick move of a non-empty slot, or a click through
// items::click_slot when the filter (or a same-kind stack in the slot) lets it through.
SlotAction press_slot(Slot& slot, Slot& carried, bool primary, bool secondary, bool quick, const Filter& filter);
// A slot that takes one kind only (Lumen Shards, Sunforge Ingots).
Filter only_kind(ItemKind kind);

// The slot widgets of one frame: they draw, report the tooltip candidate and apply clicks.
struct Ctx {
    Slot hover;
    Ui& ui;
    plat::Draw2D& d;
    const plat::Texture& atlas;
    bool quick = false;
    double clock = 0;

    SlotAction slot(const ui::Rect& r, Slot& slot, Slot& carried, const Filter& filter);
    // True when the result slot was pressed; the caller does the taking.
    bool output(const ui::Rect& r, const Slot& result);
};

// The progress arrow of the furnace, anvil and Forge Bench, and the furnace's flame.
void arrow(plat::Draw2D& d, float x, float y, float progress);
void flame(plat::Draw2D& d, float x, float y, float fraction, double clock);

// ---- Layout ----

struct Panel {
    float x = 0, y = 0, w = 480, h = 490;
    float left() const { return x + 26; }     // L
    float right() const { return x + 454; }   // R
    float content() const { return y + 56; }  // C
    float bottom() const { return y + h; }    // B
    ui::Rect rect() const { return {x, y, w, h}; }
};
Panel panel(std::int32_t kind, float width, float height, bool recipe_book_open);
// A player slot (0..35) of the section under every station.
ui::Rect player_slot(const Panel& p, std::size_t index);
// Whether a point lies outside the panel (and outside the recipe book while it shows).
bool outside(const Panel& p, ui::Point pointer, bool book_shown);
std::string_view title(std::int32_t kind);

// ---- Moving stacks ----

// Shift on a player slot: where the stack goes depends on the open screen.
void quick_move(Session& s, std::size_t index, const ContainerScreen& screen);
// A stack moved into the player's 36 slots; what does not fit stays in the source.
void to_player(Session& s, Slot& source);

// One item (secondary) or the whole stack (primary alone) taken off the carried stack to be dropped.
std::optional<Item> take_drop(Slot& carried, bool primary, bool secondary);
// Where a dropped stack starts and how it flies, from the player's eye and look.
struct Throw {
    Vec3 pos, vel;
};
Throw drop_throw(const Player& player);

// Taking a crafting result: with quick, repeated into the player's slots (at most 64 rounds).
// Queues the click sound whenever a recipe matched. n is the grid width.
void take_craft(Session& s, int n, bool quick);
// Taking a furnace output; returns how many items moved (smelting experience is the caller's).
std::uint32_t take_furnace_output(Slot& output, Slot& carried, std::span<Slot> player, bool quick);

// ---- Station results ----

bool offer_affordable(const enchant::Offer& offer, bool not_survival, std::uint32_t xp_total, const Slot& shards);
std::string offer_title(const enchant::Offer& offer);
Slot forge_result(const Slot& gear_slot, const Slot& ingot);

// ---- Creative list ----

enum class CreativeTab : std::uint8_t { BuildingBlocks = 0, Nature = 1, ToolsCombat = 2, FoodMaterials = 3, Search = 4, Inventory = 5 };
std::vector<ItemKind> creative_items();
std::vector<ItemKind> creative_filter(CreativeTab tab, std::string_view search);
std::uint32_t creative_rows_visible(CreativeTab tab);
// The largest first row for n entries.
float creative_max_scroll(std::size_t n, CreativeTab tab);
// One wheel step (positive: up) from the stored scroll, kept within 0..max.
float creative_wheel(float scroll, float wheel, float max);
// A press on a list cell: quick fills the hotbar, a carried stack is binned, else a stack is taken.
void creative_take(Session& s, ItemKind kind, bool secondary, bool quick);

// ---- Tooltip ----

struct TipLine {
    std::string text;
    ui::Color colour;
};
std::vector<TipLine> tooltip_lines(const Item& item);
// The box's top-left: pointer + (16, -10), kept 6 px inside the screen.
ui::Point tooltip_pos(ui::Point pointer, float box_w, float box_h, float screen_w, float screen_h);

}  // namespace qm::screens
