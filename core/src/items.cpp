/*
 * Describes every item kind and the operations on stacks of them. Kinds from 1 below
 * `blocks::COUNT` are blocks and defer to `blocks::`, while kinds 100..167 read a fixed table from
 * which tool and armour facts, stack limits and durability follow. Slot lists are filled by
 * `add_to_slots` and edited by `click_slot`. Crafting matches a grid against a recipe table built
 * at compile time, and custom labels live in a shared, mutex-guarded table keyed by the id an
 * `Item` stores. `Inventory` combines these for adding, equipping, wear and its saved list.
 */
#include "items.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace qm {
namespace items {
namespace {

// `ITEMS` is indexed at kind - 100; a kind outside this range that is not a block gets the Unknown
// Item name and tile 0.
constexpr ItemKind FIRST_ITEM = 100;
constexpr ItemKind LAST_ITEM = 167;
constexpr std::string_view UNKNOWN = "Unknown Item";

struct ItemInfo {
    std::string_view name;
    std::uint16_t tile;
    // tool_type 0..3 is sword, pickaxe, axe, shovel; tier 1..5 runs Wooden, Stone, Iron, Diamond,
    // Sunforge and indexes the per-tier tables at tier - 1.
    std::uint8_t tool_type;
    std::uint8_t tier;
};

// Kinds 100..167.
constexpr ItemInfo ITEMS[] = {
    {"Stick", 90, NO_TOOL, 0},  // 100
    {"Wooden Sword", 91, 0, 1},  // 101
    {"Wooden Pickaxe", 92, 1, 1},  // 102
    {"Wooden Axe", 93, 2, 1},  // 103
    {"Stone Sword", 95, 0, 2},  // 104
    {"Stone Pickaxe", 96, 1, 2},  // 105
    {"Stone Axe", 97, 2, 2},  // 106
    {"Iron Sword", 99, 0, 3},  // 107
    {"Iron Pickaxe", 100, 1, 3},  // 108
    {"Iron Axe", 101, 2, 3},  // 109
    {"Diamond Sword", 103, 0, 4},  // 110
    {"Diamond Pickaxe", 104, 1, 4},  // 111
    {"Diamond Axe", 105, 2, 4},  // 112
    {"Wooden Shovel", 94, 3, 1},  // 113
    {"Stone Shovel", 98, 3, 2},  // 114
    {"Iron Shovel", 102, 3, 3},  // 115
    {"Diamond Shovel", 106, 3, 4},  // 116
    {"Coal", 107, NO_TOOL, 0},  // 117
    {"Charcoal", 108, NO_TOOL, 0},  // 118
    {"Iron Ingot", 109, NO_TOOL, 0},  // 119
    {"Gold Ingot", 110, NO_TOOL, 0},  // 120
    {"Diamond", 111, NO_TOOL, 0},  // 121
    {"Apple", 112, NO_TOOL, 0},  // 122
    {"Raw Pork", 114, NO_TOOL, 0},  // 123
    {"Cooked Pork", 115, NO_TOOL, 0},  // 124
    {"Raw Beef", 116, NO_TOOL, 0},  // 125
    {"Steak", 117, NO_TOOL, 0},  // 126
    {"Rotten Flesh", 118, NO_TOOL, 0},  // 127
    {"String", 119, NO_TOOL, 0},  // 128
    {"Leather", 120, NO_TOOL, 0},  // 129
    {"Golden Apple", 113, NO_TOOL, 0},  // 130
    {"Stormwings", 157, NO_TOOL, 0},  // 131
    {"Leather Hood", 121, NO_TOOL, 0},  // 132
    {"Leather Vest", 122, NO_TOOL, 0},  // 133
    {"Leather Trousers", 123, NO_TOOL, 0},  // 134
    {"Leather Boots", 124, NO_TOOL, 0},  // 135
    {"Gold Helm", 125, NO_TOOL, 0},  // 136
    {"Gold Breastplate", 126, NO_TOOL, 0},  // 137
    {"Gold Greaves", 127, NO_TOOL, 0},  // 138
    {"Gold Boots", 128, NO_TOOL, 0},  // 139
    {"Iron Helm", 129, NO_TOOL, 0},  // 140
    {"Iron Breastplate", 130, NO_TOOL, 0},  // 141
    {"Iron Greaves", 131, NO_TOOL, 0},  // 142
    {"Iron Boots", 132, NO_TOOL, 0},  // 143
    {"Diamond Helm", 133, NO_TOOL, 0},  // 144
    {"Diamond Breastplate", 134, NO_TOOL, 0},  // 145
    {"Diamond Greaves", 135, NO_TOOL, 0},  // 146
    {"Diamond Boots", 136, NO_TOOL, 0},  // 147
    {"Book", 137, NO_TOOL, 0},  // 148
    {"Enchanted Book", 138, NO_TOOL, 0},  // 149
    {"Lumen Shard", 139, NO_TOOL, 0},  // 150
    {"Wind Charge", 140, NO_TOOL, 0},  // 151
    {"Gale Rod", 141, NO_TOOL, 0},  // 152
    {"Mace", 142, NO_TOOL, 0},  // 153
    {"Storm Core", 143, NO_TOOL, 0},  // 154
    {"Vault Key", 144, NO_TOOL, 0},  // 155
    {"Ember Striker", 145, NO_TOOL, 0},  // 156
    {"Sunforge Ingot", 146, NO_TOOL, 0},  // 157
    {"Sunforge Sword", 147, 0, 5},  // 158
    {"Sunforge Pickaxe", 148, 1, 5},  // 159
    {"Sunforge Axe", 149, 2, 5},  // 160
    {"Sunforge Shovel", 150, 3, 5},  // 161
    {"Sunforge Helm", 151, NO_TOOL, 0},  // 162
    {"Sunforge Breastplate", 152, NO_TOOL, 0},  // 163
    {"Sunforge Greaves", 153, NO_TOOL, 0},  // 164
    {"Sunforge Boots", 154, NO_TOOL, 0},  // 165
    {"Drift Pearl", 155, NO_TOOL, 0},  // 166
    {"Gale Eye", 156, NO_TOOL, 0},  // 167
};
// Stops the build if the table gains or loses a row without LAST_ITEM moving with it.
static_assert(std::size(ITEMS) == LAST_ITEM - FIRST_ITEM + 1);

// Kinds 132..147 run four per material (leather, gold, iron, diamond) in slot order helm,
// breastplate, greaves, boots; `armor_info`, `sunforge_upgrade` and the armour recipes all rely on
// this layout. Sunforge armour (162..165) is handled apart as material 4.
constexpr ItemKind ARMOR_FIRST = LEATHER_HOOD;
constexpr ItemKind ARMOR_LAST = DIAMOND_BOOTS;

// Durability of armour: base per material times a slot factor, over 13.
constexpr std::uint32_t ARMOR_BASE[5] = {70, 90, 220, 480, 640};
constexpr std::uint32_t ARMOR_SLOT_FACTOR[4] = {11, 16, 15, 13};
constexpr int ARMOR_POINTS[5][4] = {
    {1, 3, 2, 1},  // leather
    {2, 4, 3, 1},  // gold
    {2, 5, 4, 2},  // iron
    {3, 7, 5, 3},  // diamond
    {3, 8, 6, 3},  // Sunforge
};
// Tool durability by tier - 1; Stormwings, Mace and Ember Striker take fixed values in
// `max_durability` instead.
constexpr std::uint16_t TOOL_DURABILITY[5] = {60, 132, 251, 1562, 2400};

const ItemInfo* item_info(ItemKind kind) {
    if (kind < FIRST_ITEM || kind > LAST_ITEM) return nullptr;
    return &ITEMS[kind - FIRST_ITEM];
}

// Kind 0 means no item, so block kinds start at 1.
bool is_block_kind(ItemKind kind) { return kind >= 1 && kind < blocks::COUNT; }

// Kinds that never share a slot, whatever their limit says.
bool single_kind(ItemKind kind) {
    // `stack_limit` gives these a limit of 1, and `can_stack_with` refuses them outright.
    return kind == STORMWINGS || kind == MACE || kind == EMBER_STRIKER || is_armor(kind) || is_tool(kind);
}

}  // namespace

std::optional<Block> block_of(ItemKind kind) {
    if (!is_block_kind(kind)) return std::nullopt;
    return static_cast<Block>(kind);
}

bool is_valid(ItemKind kind) { return is_block_kind(kind) || item_info(kind) != nullptr; }

std::string_view item_name(ItemKind kind) {
    if (is_block_kind(kind)) return blocks::name(static_cast<Block>(kind));
    if (const ItemInfo* info = item_info(kind)) return info->name;
    return UNKNOWN;
}

std::uint16_t item_tile(ItemKind kind) {
    if (is_block_kind(kind)) return blocks::icon_tile(static_cast<Block>(kind));
    if (const ItemInfo* info = item_info(kind)) return info->tile;
    return 0;
}

std::uint32_t stack_limit(ItemKind kind) {
    // Enchanted books also hold one per slot but are not a single kind, so `add_to_slots` only
    // places them in empty slots.
    if (kind == ENCHANTED_BOOK || single_kind(kind)) return 1;
    return MAX_STACK;
}

ToolInfo tool_info(ItemKind kind) {
    const ItemInfo* info = item_info(kind);
    if (info == nullptr || info->tool_type == NO_TOOL) return {NO_TOOL, 0};
    return {info->tool_type, info->tier};
}

bool is_tool(ItemKind kind) { return tool_info(kind).type != NO_TOOL; }

// Example: Iron Greaves, kind 142, is index 10, which gives material 10 / 4 = 2 (iron) and slot 10
// % 4 = 2.
ArmorInfo armor_info(ItemKind kind) {
    if (kind >= ARMOR_FIRST && kind <= ARMOR_LAST) {
        const int i = kind - ARMOR_FIRST;
        return {static_cast<std::uint8_t>(i / 4), static_cast<std::uint8_t>(i % 4)};
    }
    if (kind >= SUNFORGE_HELM && kind <= SUNFORGE_BOOTS)
        return {4, static_cast<std::uint8_t>(kind - SUNFORGE_HELM)};
    return {NO_MATERIAL, 0};
}

bool is_armor(ItemKind kind) { return armor_info(kind).material != NO_MATERIAL; }

std::optional<std::uint8_t> armor_slot(ItemKind kind) {
    // Stormwings go in slot 1, the breastplate slot. They have no armour material, so
    // `armor_points` gives them 0 and `worn_materials` leaves that slot empty.
    if (kind == STORMWINGS) return 1;
    const ArmorInfo a = armor_info(kind);
    if (a.material == NO_MATERIAL) return std::nullopt;
    return a.slot;
}

int armor_points(ItemKind kind) {
    const ArmorInfo a = armor_info(kind);
    if (a.material == NO_MATERIAL) return 0;
    return ARMOR_POINTS[a.material][a.slot];
}

std::optional<std::uint16_t> max_durability(ItemKind kind) {
    switch (kind) {
        // Fixed values for the three gear kinds outside the tool and armour tables.
        case STORMWINGS: return 432;
        case MACE: return 500;
        case EMBER_STRIKER: return 64;
        default: break;
    }
    // Base times slot factor over 13, rounded down. Examples: Iron Breastplate 220 x 16 / 13 =
    // 270, Leather Hood 70 x 11 / 13 = 59, Diamond Boots 480.
    if (const ArmorInfo a = armor_info(kind); a.material != NO_MATERIAL)
        return static_cast<std::uint16_t>(ARMOR_BASE[a.material] * ARMOR_SLOT_FACTOR[a.slot] / 13);
    if (const ToolInfo t = tool_info(kind); t.type != NO_TOOL) return TOOL_DURABILITY[t.tier - 1];
    return std::nullopt;
}

// One entry per armour slot: the material index, or empty for an empty slot or a worn piece
// without material.
std::array<std::optional<std::uint8_t>, 4> worn_materials(const std::array<Slot, 4>& armor) {
    std::array<std::optional<std::uint8_t>, 4> out{};
    for (std::size_t i = 0; i < armor.size(); ++i) {
        if (!armor[i]) continue;
        const ArmorInfo a = armor_info(armor[i]->kind);
        if (a.material != NO_MATERIAL) out[i] = a.material;
    }
    return out;
}

// Each unit of fall adds 4 for the first 3 units, 2 for the next 5 and 1 beyond 8, plus half the
// level per unit over the whole fall. Negative falls count as no fall. Example: a fall of 10 at
// level 2 gives 12 + 10 + 2 + 10 = 34.
float smash_bonus(float fall_distance, int level) {
    // A NaN fall counts as no fall.
    const float x = fall_distance > 0.0f ? fall_distance : 0.0f;
    return 4.0f * std::min(x, 3.0f) + 2.0f * std::min(std::max(x - 3.0f, 0.0f), 5.0f) + std::max(x - 8.0f, 0.0f) +
           x * 0.5f * static_cast<float>(level);
}

std::optional<ItemKind> sunforge_upgrade(ItemKind kind) {
    switch (kind) {
        case DIAMOND_SWORD: return SUNFORGE_SWORD;
        case DIAMOND_PICKAXE: return SUNFORGE_PICKAXE;
        case DIAMOND_AXE: return SUNFORGE_AXE;
        case DIAMOND_SHOVEL: return SUNFORGE_SHOVEL;
        case DIAMOND_HELM:
        case DIAMOND_BREASTPLATE:
        case DIAMOND_GREAVES:
        // Maps by offset, which relies on Diamond and Sunforge armour both being in slot order:
        // Diamond Greaves (146) becomes 162 + 2 = 164.
        case DIAMOND_BOOTS: return static_cast<ItemKind>(SUNFORGE_HELM + (kind - DIAMOND_HELM));
        default: return std::nullopt;
    }
}

// ---- slot lists -------------------------------------------------------------------------------

Slot add_to_slots(std::span<Slot> slots, const Item& stack) {
    // Places the stack in two passes and returns what did not fit, or nullopt once all of it is
    // placed; a count of 0 places nothing.
    std::uint32_t remaining = stack.count;
    if (remaining == 0) return std::nullopt;
    const std::uint32_t limit = stack_limit(stack.kind);
    // Only kinds at the full limit top up existing stacks, and only when both are unenchanted and
    // carry the same label. Single kinds and enchanted books go straight to empty slots.
    if (limit == MAX_STACK) {
        for (Slot& s : slots) {
            if (!s || s->kind != stack.kind || s->label != stack.label || s->enchants != 0 || stack.enchants != 0 ||
                s->count >= limit)
                continue;
            const std::uint32_t take = std::min(remaining, limit - s->count);
            s->count += take;
            remaining -= take;
            if (remaining == 0) return std::nullopt;
        }
    }
    // Each empty slot takes at most the limit, so a single-kind stack of count 3 spreads over
    // three empty slots.
    for (Slot& s : slots) {
        if (s) continue;
        Item placed = stack;
        placed.count = std::min(remaining, limit);
        s = placed;
        remaining -= placed.count;
        if (remaining == 0) return std::nullopt;
    }
    Item rest = stack;
    rest.count = remaining;
    return rest;
}

// With an empty hand, a primary click takes the whole stack and a secondary click the larger half.
// Over an empty slot, primary drops everything carried and secondary drops one. Over a different
// kind both clicks swap, but over the same kind that cannot stack only primary swaps. Otherwise
// items move into the slot up to its limit: all that fits on primary, one on secondary.
void click_slot(Slot& slot, Slot& carried, bool secondary) {
    if (!carried) {
        if (!slot) return;
        if (!secondary) {
            carried = std::exchange(slot, std::nullopt);
            return;
        }
        // Example: a stack of 5 leaves 2 in the slot and carries 3, while a stack of 1 empties the
        // slot.
        const std::uint32_t n = slot->count;
        const std::uint32_t half = n - n / 2;  // ceil(n / 2) without overflow
        carried = *slot;
        carried->count = half;
        slot->count = n - half;
        if (slot->count == 0) slot.reset();
        return;
    }
    if (!slot) {
        if (!secondary) {
            slot = std::exchange(carried, std::nullopt);
            return;
        }
        slot = *carried;
        slot->count = 1;
        if (--carried->count == 0) carried.reset();
        return;
    }
    if (slot->kind != carried->kind) {
        std::swap(slot, carried);
        return;
    }
    if (!slot->can_stack_with(*carried)) {
        if (!secondary) std::swap(slot, carried);
        return;
    }
    const std::uint32_t limit = stack_limit(slot->kind);
    // A full slot takes nothing, and the carried stack stays as it is.
    if (slot->count >= limit) return;
    const std::uint32_t k = secondary ? 1u : std::min(carried->count, limit - slot->count);
    slot->count += k;
    carried->count -= k;
    if (carried->count == 0) carried.reset();
}

// ---- crafting ---------------------------------------------------------------------------------

namespace {

// Pattern markers: 0 needs an empty cell, each ANY value accepts any of three block kinds, and M
// is replaced by a material in `with_material`. The three marker values lie above every kind in
// ITEMS, so they never equal a real item.
constexpr ItemKind E = 0;            // cell must be empty
constexpr ItemKind ANY_PLANKS = 9001;
constexpr ItemKind ANY_STONE = 9002;
constexpr ItemKind M = 9100;         // material placeholder of the tool and armour shapes

struct Recipe {
    ItemKind result;
    std::uint8_t count;
    std::uint8_t rows;
    std::uint8_t cols;
    // Cells past rows x cols stay 0, and `check_recipe` never reads them.
    std::array<ItemKind, 9> cells;  // row-major, rows x cols used
};

constexpr ItemKind b(Block block) { return of_block(block); }

// `check_recipe` returns the first match, so order decides between recipes of one shape; the two
// Torch recipes differ only in fuel.
constexpr Recipe BASIC[] = {
    {BOOK, 1, 1, 2, {LEATHER, STRING}},
    {WIND_CHARGE, 4, 1, 1, {GALE_ROD}},
    {MACE, 1, 2, 1, {STORM_CORE, GALE_ROD}},
    {EMBER_STRIKER, 1, 2, 1, {IRON_INGOT, COAL}},
    {GALE_EYE, 1, 1, 2, {GALE_ROD, DRIFT_PEARL}},
    {b(Block::Bookshelf), 1, 3, 3, {ANY_PLANKS, ANY_PLANKS, ANY_PLANKS, BOOK, BOOK, BOOK, ANY_PLANKS, ANY_PLANKS, ANY_PLANKS}},
    {b(Block::EnchantingTable), 1, 3, 3,
     {E, BOOK, E, DIAMOND, b(Block::StoneBricks), DIAMOND, b(Block::StoneBricks), b(Block::StoneBricks), b(Block::StoneBricks)}},
    {b(Block::Anvil), 1, 3, 3, {IRON_INGOT, IRON_INGOT, IRON_INGOT, E, IRON_INGOT, E, IRON_INGOT, IRON_INGOT, IRON_INGOT}},
    {b(Block::OakPlanks), 4, 1, 1, {b(Block::OakLog)}},
    {b(Block::BirchPlanks), 4, 1, 1, {b(Block::BirchLog)}},
    {b(Block::PinePlanks), 4, 1, 1, {b(Block::PineLog)}},
    {STICK, 4, 2, 1, {ANY_PLANKS, ANY_PLANKS}},
    {b(Block::CraftingTable), 1, 2, 2, {ANY_PLANKS, ANY_PLANKS, ANY_PLANKS, ANY_PLANKS}},
    {b(Block::Torch), 4, 2, 1, {COAL, STICK}},
    {b(Block::Torch), 4, 2, 1, {CHARCOAL, STICK}},
    {b(Block::Furnace), 1, 3, 3, {ANY_STONE, ANY_STONE, ANY_STONE, ANY_STONE, E, ANY_STONE, ANY_STONE, ANY_STONE, ANY_STONE}},
    {b(Block::Chest), 1, 3, 3, {ANY_PLANKS, ANY_PLANKS, ANY_PLANKS, ANY_PLANKS, E, ANY_PLANKS, ANY_PLANKS, ANY_PLANKS, ANY_PLANKS}},
    {b(Block::Sandstone), 1, 2, 2, {b(Block::Sand), b(Block::Sand), b(Block::Sand), b(Block::Sand)}},
    {b(Block::StoneBricks), 4, 2, 2, {b(Block::Stone), b(Block::Stone), b(Block::Stone), b(Block::Stone)}},
    {b(Block::Lantern), 1, 3, 3, {E, IRON_INGOT, E, IRON_INGOT, b(Block::Torch), IRON_INGOT, E, IRON_INGOT, E}},
    {b(Block::MossyCobblestone), 1, 1, 2, {b(Block::Cobblestone), b(Block::Fern)}},
    {GOLDEN_APPLE, 1, 3, 3, {GOLD_INGOT, GOLD_INGOT, GOLD_INGOT, GOLD_INGOT, APPLE, GOLD_INGOT, GOLD_INGOT, GOLD_INGOT, GOLD_INGOT}},
};

// Shapes in the order sword, pickaxe, axe, shovel; the result kind is filled in per material.
constexpr Recipe TOOL_SHAPES[4] = {
    {0, 1, 3, 1, {M, M, STICK}},
    {0, 1, 3, 3, {M, M, M, E, STICK, E, E, STICK, E}},
    {0, 1, 3, 2, {M, M, M, STICK, E, STICK}},
    {0, 1, 3, 1, {M, STICK, STICK}},
};
// Row m of TOOL_RESULTS is made from TOOL_MATERIALS[m], so any plank or any stone counts for the
// Wooden and Stone tiers.
constexpr ItemKind TOOL_MATERIALS[4] = {ANY_PLANKS, ANY_STONE, IRON_INGOT, DIAMOND};
constexpr ItemKind TOOL_RESULTS[4][4] = {
    {WOODEN_SWORD, WOODEN_PICKAXE, WOODEN_AXE, WOODEN_SHOVEL},
    {STONE_SWORD, STONE_PICKAXE, STONE_AXE, STONE_SHOVEL},
    {IRON_SWORD, IRON_PICKAXE, IRON_AXE, IRON_SHOVEL},
    {DIAMOND_SWORD, DIAMOND_PICKAXE, DIAMOND_AXE, DIAMOND_SHOVEL},
};

// Helm, chest, legs, boots; the result is 132 + 4 x material + slot.
constexpr Recipe ARMOR_SHAPES[4] = {
    {0, 1, 2, 3, {M, M, M, M, E, M}},
    {0, 1, 3, 3, {M, E, M, M, M, M, M, M, M}},
    {0, 1, 3, 3, {M, M, M, M, E, M, M, E, M}},
    {0, 1, 2, 3, {M, E, M, M, E, M}},
};
// Only four armour materials get recipes here; Sunforge armour has none in this table.
constexpr ItemKind ARMOR_MATERIALS[4] = {LEATHER, GOLD_INGOT, IRON_INGOT, DIAMOND};

constexpr Recipe with_material(Recipe shape, ItemKind result, ItemKind material) {
    shape.result = result;
    for (ItemKind& c : shape.cells)
        if (c == M) c = material;
    return shape;
}

// 22 basic recipes plus 16 tools and 16 armour pieces; the assert below catches a change to BASIC
// that this count does not follow.
constexpr std::size_t RECIPE_COUNT = std::size(BASIC) + 32;

// Fills BASIC first, then tools material by material, then armour, whose result is ARMOR_FIRST + 4
// x material + slot: iron (2) greaves (2) gives 132 + 10 = 142.
constexpr std::array<Recipe, RECIPE_COUNT> build_recipes() {
    std::array<Recipe, RECIPE_COUNT> all{};
    std::size_t n = 0;
    for (const Recipe& r : BASIC) all[n++] = r;
    for (int m = 0; m < 4; ++m)
        for (int t = 0; t < 4; ++t) all[n++] = with_material(TOOL_SHAPES[t], TOOL_RESULTS[m][t], TOOL_MATERIALS[m]);
    for (int m = 0; m < 4; ++m)
        for (int s = 0; s < 4; ++s)
            all[n++] = with_material(ARMOR_SHAPES[s], static_cast<ItemKind>(ARMOR_FIRST + 4 * m + s), ARMOR_MATERIALS[m]);
    return all;
}

constexpr std::array<Recipe, RECIPE_COUNT> RECIPES = build_recipes();
static_assert(RECIPE_COUNT == 54);

// An empty slot and a slot of kind 0 both count as empty. ANY_STONE accepts stone, cobblestone and
// mossy cobblestone.
bool cell_matches(ItemKind want, const Slot& cell) {
    const ItemKind have = cell ? cell->kind : 0;
    switch (want) {
        case E: return have == 0;
        case ANY_PLANKS: return have == b(Block::OakPlanks) || have == b(Block::BirchPlanks) || have == b(Block::PinePlanks);
        case ANY_STONE: return have == b(Block::Stone) || have == b(Block::Cobblestone) || have == b(Block::MossyCobblestone);
        default: return have == want;
    }
}

// Text for display only; `check_recipe` never reads it, and some entries describe smelting rather
// than a grid.
constexpr RecipeHint RECIPE_BOOK[] = {
    {b(Block::OakPlanks), "1 log  ->  4 planks"},
    {STICK, "2 planks stacked  ->  4 sticks"},
    {b(Block::CraftingTable), "4 planks in a square"},
    {b(Block::Torch), "coal or charcoal over a stick"},
    {WOODEN_PICKAXE, "3 planks on top, 2 sticks below"},
    {STONE_PICKAXE, "3 cobblestone on top, 2 sticks below"},
    {STONE_SWORD, "2 cobblestone over a stick"},
    {STONE_AXE, "3 material in an L, 2 sticks"},
    {STONE_SHOVEL, "1 material over 2 sticks"},
    {b(Block::Furnace), "8 cobblestone in a ring (table)"},
    {b(Block::Chest), "8 planks in a ring (table)"},
    {IRON_PICKAXE, "iron ingots: smelt iron ore"},
    {b(Block::Glass), "smelt sand in a furnace"},
    {b(Block::Lantern), "4 iron ingots around a torch"},
    {GOLDEN_APPLE, "8 gold ingots around an apple"},
    {b(Block::StoneBricks), "4 stone in a square"},
    {IRON_HELM, "armor: helm 5, breastplate 8, greaves 7, boots 4"},
    {BOOK, "leather next to string"},
    {b(Block::EnchantingTable), "book, 2 diamonds, 4 stone bricks"},
    {b(Block::Anvil), "7 iron ingots: 3 top, 1 middle, 3 bottom"},
    {b(Block::Bookshelf), "3 planks, 3 books, 3 planks"},
    {LEATHER_VEST, "leather, gold, iron or diamond; shaped like the piece"},
};

}  // namespace

// Takes the bounding box of the filled cells, so a shape may sit anywhere in the grid. The box is
// compared with each recipe of the same height and width, as drawn or mirrored left to right. An
// extra item anywhere widens the box, so the grid no longer matches that shape. Example: a stone
// sword in the right column of a 3 x 3 grid has a 3 x 1 box and matches the sword shape.
Slot check_recipe(std::span<const Slot> grid, int n) {
    // A short list or an odd size matches nothing rather than reading past the end.
    if (n < 1 || n > 3 || grid.size() < static_cast<std::size_t>(n * n)) return std::nullopt;
    // The grid is row-major with n cells per row, and only its first n x n entries are read.
    auto at = [&](int r, int c) -> const Slot& { return grid[static_cast<std::size_t>(r * n + c)]; };
    int top = n, bottom = -1, left = n, right = -1;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (at(r, c) && at(r, c)->kind != 0) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
    if (bottom < 0) return std::nullopt;
    const int h = bottom - top + 1, w = right - left + 1;
    for (const Recipe& rec : RECIPES) {
        if (rec.rows != h || rec.cols != w) continue;
        bool plain = true, mirrored = true;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const Slot& cell = at(top + r, left + c);
                plain = plain && cell_matches(rec.cells[r * w + c], cell);
                mirrored = mirrored && cell_matches(rec.cells[r * w + (w - 1 - c)], cell);
            }
        // The count comes from the recipe, e.g. 4 planks from one log.
        if (plain || mirrored) return Item{.kind = rec.result, .count = rec.count};
    }
    return std::nullopt;
}

std::span<const RecipeHint> recipe_book() { return RECIPE_BOOK; }

// ---- labels -----------------------------------------------------------------------------------

LabelTable LABELS;

namespace {
// Label id 0 means an item has no label. The largest id is never handed out by `new_label`, and
// `set_labels` strips it.
constexpr std::uint32_t NO_LABEL = 0;
constexpr std::uint32_t BAD_LABEL = std::numeric_limits<std::uint32_t>::max();
}  // namespace

// Normally gives the id after the highest one in use. Only when that would reach the reserved top
// id does it scan for the lowest gap; with ids 1, 2 and 4 upward in use, the scan gives 3.
std::uint32_t new_label(std::string text) {
    std::lock_guard lock(LABELS.mutex);
    auto& names = LABELS.names;
    std::uint32_t id = names.empty() ? 1 : names.rbegin()->first + 1;
    if (id == BAD_LABEL || id == NO_LABEL) {
        // The top of the range is taken: reuse the lowest free id instead.
        id = 1;
        // The map is ordered and never holds 0, so walking up from 1 stops at the first id that is
        // absent.
        for (const auto& [used, _] : names) {
            if (used != id) break;
            ++id;
        }
    }
    names[id] = std::move(text);
    return id;
}

std::optional<std::string> label(const Item& item) {
    // An unlabelled item returns without taking the lock; an id the table does not hold also gives
    // nullopt.
    if (item.label == NO_LABEL) return std::nullopt;
    std::lock_guard lock(LABELS.mutex);
    const auto it = LABELS.names.find(item.label);
    if (it == LABELS.names.end()) return std::nullopt;
    return it->second;
}

// Returns a copy made under the lock, so the caller can read it while others add labels.
std::map<std::uint32_t, std::string> labels() {
    std::lock_guard lock(LABELS.mutex);
    return LABELS.names;
}

// Replaces the whole table; the reserved ids are removed before locking, so the lock covers only
// the move.
void set_labels(std::map<std::uint32_t, std::string> table) {
    table.erase(NO_LABEL);
    table.erase(BAD_LABEL);
    std::lock_guard lock(LABELS.mutex);
    LABELS.names = std::move(table);
}

}  // namespace items

// ---- Item -------------------------------------------------------------------------------------

std::string_view Item::name() const { return items::item_name(kind); }

// Labels must be equal, and two unlabelled stacks (both 0) count as equal.
bool Item::can_stack_with(const Item& other) const {
    if (kind != other.kind || items::single_kind(kind)) return false;
    return enchants == 0 && other.enchants == 0 && label == other.label;
}

// Clamped to 0..1, so wear past the maximum reads as 0; kinds without durability give nullopt.
// Example: an Iron Sword with damage 51 gives 200 / 251, about 0.8.
std::optional<float> Item::durability_fraction() const {
    const auto max = items::max_durability(kind);
    if (!max) return std::nullopt;
    const float m = static_cast<float>(*max);
    return std::clamp((m - static_cast<float>(damage)) / m, 0.0f, 1.0f);
}

// ---- Inventory --------------------------------------------------------------------------------

namespace {

// Wear stops at the 16-bit maximum instead of wrapping, because `add_wear` sums in 64 bits before
// capping.
constexpr std::uint32_t MAX_WEAR = 65535;

std::uint16_t add_wear(std::uint16_t wear, std::uint32_t amount) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{wear} + amount, MAX_WEAR));
}

// A saved entry is kept only as a real stack of a known kind, no larger than its limit.
Slot validated(const Slot& entry) {
    if (!entry || entry->count == 0 || !items::is_valid(entry->kind)) return std::nullopt;
    Item item = *entry;
    item.count = std::min(item.count, items::stack_limit(item.kind));
    return item;
}

}  // namespace

// Returns how many of `count` did not fit, and 0 when all were placed.
std::uint32_t Inventory::add(ItemKind kind, std::uint32_t count) {
    const Slot rest = add_item(Item{.kind = kind, .count = count});
    return rest ? rest->count : 0;
}

Slot Inventory::add_item(const Item& stack) { return items::add_to_slots(slots, stack); }

// Index of the first general slot holding the kind.
std::optional<std::size_t> Inventory::find_kind(ItemKind kind) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i] && slots[i]->kind == kind) return i;
    return std::nullopt;
}

// Wraps in either direction. The first modulo brings a stored selection past the hotbar back into
// range, and adding n before the last modulo makes a negative remainder positive: from 0, delta -1
// gives HOTBAR - 1.
void Inventory::scroll(std::int32_t delta) {
    const std::int64_t n = static_cast<std::int64_t>(HOTBAR);
    const std::int64_t next = ((static_cast<std::int64_t>(selected % HOTBAR) + delta) % n + n) % n;
    selected = static_cast<std::uint8_t>(next);
}

// Swaps rather than moves, so a piece already worn in that slot comes back into the hand; items
// with no armour slot stay where they are.
bool Inventory::equip_held() {
    Slot& hand = held();
    if (!hand) return false;
    const auto slot = items::armor_slot(hand->kind);
    if (!slot) return false;
    std::swap(hand, armor[*slot]);
    return true;
}

// Ignores a bad slot index, an empty slot and pieces without durability. A piece whose wear
// reaches its maximum breaks and empties the slot.
void Inventory::damage_armor(int slot, std::uint32_t amount) {
    if (slot < 0 || slot >= static_cast<int>(armor.size())) return;
    Slot& piece = armor[slot];
    if (!piece) return;
    const auto max = items::max_durability(piece->kind);
    if (!max) return;
    const std::uint16_t wear = add_wear(piece->damage, amount);
    if (piece->kind == items::STORMWINGS) {
        // Worn wings wear down to their last point but never break.
        piece->damage = std::min<std::uint16_t>(wear, *max - 1);
        return;
    }
    piece->damage = wear;
    if (wear >= *max) piece.reset();
}

// Returns true only when the held item broke and was removed. Armour, wings and kinds without
// durability take no wear here.
bool Inventory::damage_held_tool(std::uint32_t amount) {
    Slot& hand = held();
    if (!hand || hand->kind == items::STORMWINGS || items::is_armor(hand->kind)) return false;
    const auto max = items::max_durability(hand->kind);
    if (!max) return false;
    hand->damage = add_wear(hand->damage, amount);
    if (hand->damage < *max) return false;
    hand.reset();
    return true;
}

// Layout: the general slots, then the offhand, then the armour slots in order.
std::vector<Slot> Inventory::to_saved() const {
    std::vector<Slot> out(slots.begin(), slots.end());
    out.push_back(offhand);
    out.insert(out.end(), armor.begin(), armor.end());
    return out;
}

// Reads the same layout back, and each entry passes through `validated`; a shorter list leaves the
// remaining slots empty. An armour entry that does not belong in its slot goes into the general
// slots. Whatever does not fit there goes to the offhand if it is empty, and otherwise is not
// kept.
Inventory Inventory::from_saved(std::span<const Slot> saved) {
    Inventory inv;
    for (std::size_t i = 0; i < GENERAL && i < saved.size(); ++i) inv.slots[i] = validated(saved[i]);
    if (saved.size() > GENERAL) inv.offhand = validated(saved[GENERAL]);
    for (std::size_t j = 0; j < inv.armor.size(); ++j) {
        const std::size_t at = GENERAL + 1 + j;
        if (at >= saved.size()) break;
        const Slot entry = validated(saved[at]);
        if (!entry) continue;
        if (items::armor_slot(entry->kind) == j) {
            inv.armor[j] = entry;
            continue;
        }
        // Something that cannot be worn here moves to the general slots, then the offhand.
        const Slot rest = items::add_to_slots(inv.slots, *entry);
        if (rest && !inv.offhand) inv.offhand = rest;
    }
    return inv;
}

}  // namespace qm
