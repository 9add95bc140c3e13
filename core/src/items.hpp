#pragma once

#include "blocks.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// 1..68 are the blocks of the same number, 100..167 the other items, 0 nothing.
using ItemKind = std::uint16_t;

// One stack. Field order is the order of the saved form.
struct Item {
    ItemKind kind = 0;
    std::uint32_t count = 0;
    std::uint16_t damage = 0;    // wear taken; breaks at the kind's max wear
    std::uint64_t enchants = 0;  // eight packed one-byte entries, 0 = unenchanted
    std::uint8_t work = 0;       // anvil uses counted toward the surcharge, at most 7
    std::uint32_t label = 0;     // custom-name id in items::LABELS, 0 = none

    // The kind's name; the custom name is items::label.
    std::string_view name() const;
    // Whether the two stacks may share one slot.
    bool can_stack_with(const Item& other) const;
    // Remaining durability in 0..1 for kinds that wear out.
    std::optional<float> durability_fraction() const;

    friend bool operator==(const Item&, const Item&) = default;
};

using Slot = std::optional<Item>;

namespace items {

inline constexpr ItemKind STICK = 100;
inline constexpr ItemKind WOODEN_SWORD = 101;
inline constexpr ItemKind WOODEN_PICKAXE = 102;
inline constexpr ItemKind WOODEN_AXE = 103;
inline constexpr ItemKind STONE_SWORD = 104;
inline constexpr ItemKind STONE_PICKAXE = 105;
inline constexpr ItemKind STONE_AXE = 106;
inline constexpr ItemKind IRON_SWORD = 107;
inline constexpr ItemKind IRON_PICKAXE = 108;
inline constexpr ItemKind IRON_AXE = 109;
inline constexpr ItemKind DIAMOND_SWORD = 110;
inline constexpr ItemKind DIAMOND_PICKAXE = 111;
inline constexpr ItemKind DIAMOND_AXE = 112;
inline constexpr ItemKind WOODEN_SHOVEL = 113;
inline constexpr ItemKind STONE_SHOVEL = 114;
inline constexpr ItemKind IRON_SHOVEL = 115;
inline constexpr ItemKind DIAMOND_SHOVEL = 116;
inline constexpr ItemKind COAL = 117;
inline constexpr ItemKind CHARCOAL = 118;
inline constexpr ItemKind IRON_INGOT = 119;
inline constexpr ItemKind GOLD_INGOT = 120;
inline constexpr ItemKind DIAMOND = 121;
inline constexpr ItemKind APPLE = 122;
inline constexpr ItemKind RAW_PORK = 123;
inline constexpr ItemKind COOKED_PORK = 124;
inline constexpr ItemKind RAW_BEEF = 125;
inline constexpr ItemKind STEAK = 126;
inline constexpr ItemKind ROTTEN_FLESH = 127;
inline constexpr ItemKind STRING = 128;
inline constexpr ItemKind LEATHER = 129;
inline constexpr ItemKind GOLDEN_APPLE = 130;
inline constexpr ItemKind STORMWINGS = 131;
inline constexpr ItemKind LEATHER_HOOD = 132;
inline constexpr ItemKind LEATHER_VEST = 133;
inline constexpr ItemKind LEATHER_TROUSERS = 134;
inline constexpr ItemKind LEATHER_BOOTS = 135;
inline constexpr ItemKind GOLD_HELM = 136;
inline constexpr ItemKind GOLD_BREASTPLATE = 137;
inline constexpr ItemKind GOLD_GREAVES = 138;
inline constexpr ItemKind GOLD_BOOTS = 139;
inline constexpr ItemKind IRON_HELM = 140;
inline constexpr ItemKind IRON_BREASTPLATE = 141;
inline constexpr ItemKind IRON_GREAVES = 142;
inline constexpr ItemKind IRON_BOOTS = 143;
inline constexpr ItemKind DIAMOND_HELM = 144;
inline constexpr ItemKind DIAMOND_BREASTPLATE = 145;
inline constexpr ItemKind DIAMOND_GREAVES = 146;
inline constexpr ItemKind DIAMOND_BOOTS = 147;
inline constexpr ItemKind BOOK = 148;
inline constexpr ItemKind ENCHANTED_BOOK = 149;
inline constexpr ItemKind LUMEN_SHARD = 150;
inline constexpr ItemKind WIND_CHARGE = 151;
inline constexpr ItemKind GALE_ROD = 152;
inline constexpr ItemKind MACE = 153;
inline constexpr ItemKind STORM_CORE = 154;
inline constexpr ItemKind VAULT_KEY = 155;
inline constexpr ItemKind EMBER_STRIKER = 156;
inline constexpr ItemKind SUNFORGE_INGOT = 157;
inline constexpr ItemKind SUNFORGE_SWORD = 158;
inline constexpr ItemKind SUNFORGE_PICKAXE = 159;
inline constexpr ItemKind SUNFORGE_AXE = 160;
inline constexpr ItemKind SUNFORGE_SHOVEL = 161;
inline constexpr ItemKind SUNFORGE_HELM = 162;
inline constexpr ItemKind SUNFORGE_BREASTPLATE = 163;
inline constexpr ItemKind SUNFORGE_GREAVES = 164;
inline constexpr ItemKind SUNFORGE_BOOTS = 165;
inline constexpr ItemKind DRIFT_PEARL = 166;
inline constexpr ItemKind GALE_EYE = 167;

inline constexpr std::uint8_t NO_TOOL = 255;
inline constexpr std::uint8_t NO_MATERIAL = 255;
inline constexpr std::uint32_t MAX_STACK = 64;

inline constexpr ItemKind of_block(Block b) { return static_cast<ItemKind>(b); }
// The block an item kind places, none for other kinds.
std::optional<Block> block_of(ItemKind kind);
bool is_valid(ItemKind kind);

std::string_view item_name(ItemKind kind);
std::uint16_t item_tile(ItemKind kind);
std::uint32_t stack_limit(ItemKind kind);

struct ToolInfo {
    std::uint8_t type;  // 0 sword, 1 pickaxe, 2 axe, 3 shovel, NO_TOOL otherwise
    std::uint8_t tier;  // 1 wood .. 5 Sunforge, 0 for non-tools
    friend constexpr bool operator==(const ToolInfo&, const ToolInfo&) = default;
};
ToolInfo tool_info(ItemKind kind);
bool is_tool(ItemKind kind);

struct ArmorInfo {
    std::uint8_t material;  // 0 leather, 1 gold, 2 iron, 3 diamond, 4 Sunforge, NO_MATERIAL otherwise
    std::uint8_t slot;      // 0 helm, 1 chest, 2 legs, 3 boots
    friend constexpr bool operator==(const ArmorInfo&, const ArmorInfo&) = default;
};
ArmorInfo armor_info(ItemKind kind);
bool is_armor(ItemKind kind);
// The armour slot a kind is worn in: the piece's slot, 1 for Stormwings, none otherwise.
std::optional<std::uint8_t> armor_slot(ItemKind kind);
int armor_points(ItemKind kind);
std::optional<std::uint16_t> max_durability(ItemKind kind);
std::array<std::optional<std::uint8_t>, 4> worn_materials(const std::array<Slot, 4>& armor);
float smash_bonus(float fall_distance, int level);
std::optional<ItemKind> sunforge_upgrade(ItemKind kind);

// Slot-list primitives shared by every container. Returns what did not fit.
Slot add_to_slots(std::span<Slot> slots, const Item& stack);
// One click of the primary or secondary button between a slot and the carried stack.
void click_slot(Slot& slot, Slot& carried, bool secondary);

// The crafting result of an n x n grid (n 2 or 3, row-major), none when no recipe matches.
Slot check_recipe(std::span<const Slot> grid, int n);

struct RecipeHint {
    ItemKind icon;
    std::string_view text;
};
// The guide lines of the crafting screens, in order.
std::span<const RecipeHint> recipe_book();

// Custom item names of the loaded world. Use the functions below; each holds the lock throughout.
struct LabelTable {
    std::mutex mutex;
    std::map<std::uint32_t, std::string> names;
};
extern LabelTable LABELS;

std::uint32_t new_label(std::string text);
std::optional<std::string> label(const Item& item);
std::map<std::uint32_t, std::string> labels();
// Ids 0 and 0xFFFFFFFF can never name a label and are dropped.
void set_labels(std::map<std::uint32_t, std::string> table);

}  // namespace items

// The player's items.
struct Inventory {
    static constexpr std::size_t GENERAL = 36;
    static constexpr std::size_t HOTBAR = 9;
    static constexpr std::size_t SAVED = 41;

    std::array<Slot, GENERAL> slots{};  // 0..8 are the hotbar
    Slot offhand;
    std::array<Slot, 4> armor{};  // 0 helm, 1 chest, 2 legs, 3 boots
    std::uint8_t selected = 0;    // hotbar index of the held item

    Slot& held() { return slots[selected % HOTBAR]; }
    const Slot& held() const { return slots[selected % HOTBAR]; }

    // Returns the count that did not fit.
    std::uint32_t add(ItemKind kind, std::uint32_t count);
    Slot add_item(const Item& stack);
    std::optional<std::size_t> find_kind(ItemKind kind) const;
    void scroll(std::int32_t delta);
    bool equip_held();
    void damage_armor(int slot, std::uint32_t amount);
    // True when the held item broke.
    bool damage_held_tool(std::uint32_t amount);

    // slots[0..36], offhand, armor[0..4]
    std::vector<Slot> to_saved() const;
    // Accepts any length and repairs bad entries.
    static Inventory from_saved(std::span<const Slot> saved);
};

}  // namespace qm
