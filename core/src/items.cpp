#include "items.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace qm {
namespace items {
namespace {

constexpr ItemKind FIRST_ITEM = 100;
constexpr ItemKind LAST_ITEM = 167;
constexpr std::string_view UNKNOWN = "Unknown Item";

struct ItemInfo {
    std::string_view name;
    std::uint16_t tile;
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
static_assert(std::size(ITEMS) == LAST_ITEM - FIRST_ITEM + 1);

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
constexpr std::uint16_t TOOL_DURABILITY[5] = {60, 132, 251, 1562, 2400};

const ItemInfo* item_info(ItemKind kind) {
    if (kind < FIRST_ITEM || kind > LAST_ITEM) return nullptr;
    return &ITEMS[kind - FIRST_ITEM];
}

bool is_block_kind(ItemKind kind) { return kind >= 1 && kind < blocks::COUNT; }

// Kinds that never share a slot, whatever their limit says.
bool single_kind(ItemKind kind) {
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
    if (kind == ENCHANTED_BOOK || single_kind(kind)) return 1;
    return MAX_STACK;
}

ToolInfo tool_info(ItemKind kind) {
    const ItemInfo* info = item_info(kind);
    if (info == nullptr || info->tool_type == NO_TOOL) return {NO_TOOL, 0};
    return {info->tool_type, info->tier};
}

bool is_tool(ItemKind kind) { return tool_info(kind).type != NO_TOOL; }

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
        case STORMWINGS: return 432;
        case MACE: return 500;
        case EMBER_STRIKER: return 64;
        default: break;
    }
    if (const ArmorInfo a = armor_info(kind); a.material != NO_MATERIAL)
        return static_cast<std::uint16_t>(ARMOR_BASE[a.material] * ARMOR_SLOT_FACTOR[a.slot] / 13);
    if (const ToolInfo t = tool_info(kind); t.type != NO_TOOL) return TOOL_DURABILITY[t.tier - 1];
    return std::nullopt;
}

std::array<std::optional<std::uint8_t>, 4> worn_materials(const std::array<Slot, 4>& armor) {
    std::array<std::optional<std::uint8_t>, 4> out{};
    for (std::size_t i = 0; i < armor.size(); ++i) {
        if (!armor[i]) continue;
        const ArmorInfo a = armor_info(armor[i]->kind);
        if (a.material != NO_MATERIAL) out[i] = a.material;
    }
    return out;
}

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
        case DIAMOND_BOOTS: return static_cast<ItemKind>(SUNFORGE_HELM + (kind - DIAMOND_HELM));
        default: return std::nullopt;
    }
}

// ---- slot lists -------------------------------------------------------------------------------

Slot add_to_slots(std::span<Slot> slots, const Item& stack) {
    std::uint32_t remaining = stack.count;
    if (remaining == 0) return std::nullopt;
    const std::uint32_t limit = stack_limit(stack.kind);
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

void click_slot(Slot& slot, Slot& carried, bool secondary) {
    if (!carried) {
        if (!slot) return;
        if (!secondary) {
            carried = std::exchange(slot, std::nullopt);
            return;
        }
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
    if (slot->count >= limit) return;
    const std::uint32_t k = secondary ? 1u : std::min(carried->count, limit - slot->count);
    slot->count += k;
    carried->count -= k;
    if (carried->count == 0) carried.reset();
}

// ---- labels -----------------------------------------------------------------------------------

LabelTable LABELS;

namespace {
constexpr std::uint32_t NO_LABEL = 0;
constexpr std::uint32_t BAD_LABEL = std::numeric_limits<std::uint32_t>::max();
}  // namespace

std::uint32_t new_label(std::string text) {
    std::lock_guard lock(LABELS.mutex);
    auto& names = LABELS.names;
    std::uint32_t id = names.empty() ? 1 : names.rbegin()->first + 1;
    if (id == BAD_LABEL || id == NO_LABEL) {
        // The top of the range is taken: reuse the lowest free id instead.
        id = 1;
        for (const auto& [used, _] : names) {
            if (used != id) break;
            ++id;
        }
    }
    names[id] = std::move(text);
    return id;
}

std::optional<std::string> label(const Item& item) {
    if (item.label == NO_LABEL) return std::nullopt;
    std::lock_guard lock(LABELS.mutex);
    const auto it = LABELS.names.find(item.label);
    if (it == LABELS.names.end()) return std::nullopt;
    return it->second;
}

std::map<std::uint32_t, std::string> labels() {
    std::lock_guard lock(LABELS.mutex);
    return LABELS.names;
}

void set_labels(std::map<std::uint32_t, std::string> table) {
    table.erase(NO_LABEL);
    table.erase(BAD_LABEL);
    std::lock_guard lock(LABELS.mutex);
    LABELS.names = std::move(table);
}

}  // namespace items

// ---- Item -------------------------------------------------------------------------------------

std::string_view Item::name() const { return items::item_name(kind); }

bool Item::can_stack_with(const Item& other) const {
    if (kind != other.kind || items::single_kind(kind)) return false;
    return enchants == 0 && other.enchants == 0 && label == other.label;
}

std::optional<float> Item::durability_fraction() const {
    const auto max = items::max_durability(kind);
    if (!max) return std::nullopt;
    const float m = static_cast<float>(*max);
    return std::clamp((m - static_cast<float>(damage)) / m, 0.0f, 1.0f);
}

// ---- Inventory --------------------------------------------------------------------------------

namespace {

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

std::uint32_t Inventory::add(ItemKind kind, std::uint32_t count) {
    const Slot rest = add_item(Item{.kind = kind, .count = count});
    return rest ? rest->count : 0;
}

Slot Inventory::add_item(const Item& stack) { return items::add_to_slots(slots, stack); }

std::optional<std::size_t> Inventory::find_kind(ItemKind kind) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i] && slots[i]->kind == kind) return i;
    return std::nullopt;
}

void Inventory::scroll(std::int32_t delta) {
    const std::int64_t n = static_cast<std::int64_t>(HOTBAR);
    const std::int64_t next = ((static_cast<std::int64_t>(selected % HOTBAR) + delta) % n + n) % n;
    selected = static_cast<std::uint8_t>(next);
}

bool Inventory::equip_held() {
    Slot& hand = held();
    if (!hand) return false;
    const auto slot = items::armor_slot(hand->kind);
    if (!slot) return false;
    std::swap(hand, armor[*slot]);
    return true;
}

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

std::vector<Slot> Inventory::to_saved() const {
    std::vector<Slot> out(slots.begin(), slots.end());
    out.push_back(offhand);
    out.insert(out.end(), armor.begin(), armor.end());
    return out;
}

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
