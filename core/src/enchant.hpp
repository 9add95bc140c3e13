#pragma once

#include "items.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qm {

enum class Enchant : std::uint8_t {
    KeenEdge = 1,
    Gravebane = 2,
    Webcutter = 3,
    HeavyBlow = 4,
    Emberstrike = 5,
    Plunder = 6,
    Swiftwork = 7,
    Prospector = 8,
    GentleHand = 9,
    Sturdy = 10,
    Renewal = 11,
    Guard = 12,
    SoftLanding = 13,
    Weight = 14,
    Pierce = 15,
    Updraft = 16,
};

namespace enchant {

inline constexpr int COUNT = 16;
inline constexpr std::size_t MAX_ENTRIES = 8;  // bytes in a packed value
inline constexpr int MAX_PACKED_LEVEL = 8;     // three bits of level minus one

// Gear classes of item kinds.
inline constexpr std::uint8_t GEAR_SWORD = 0;
inline constexpr std::uint8_t GEAR_AXE = 1;
inline constexpr std::uint8_t GEAR_PICKAXE = 2;
inline constexpr std::uint8_t GEAR_SHOVEL = 3;
inline constexpr std::uint8_t GEAR_MACE = 4;
inline constexpr std::uint8_t GEAR_ARMOR = 5;
inline constexpr std::uint8_t GEAR_BOOTS = 6;
inline constexpr std::uint8_t GEAR_WINGS = 7;
inline constexpr std::uint8_t GEAR_BOOK = 8;
inline constexpr std::uint8_t GEAR_NONE = 255;

struct EnchantLevel {
    Enchant enchant;
    std::uint8_t level;
    friend constexpr bool operator==(const EnchantLevel&, const EnchantLevel&) = default;
};
// In packing order.
using EnchantList = std::vector<EnchantLevel>;

std::optional<Enchant> from_id(std::uint8_t id);
std::string_view name(Enchant e);
// The name in lower case with spaces as "_".
std::string_view key(Enchant e);
std::uint8_t max_level(Enchant e);
// Whether the anvil charges this enchantment twice.
bool anvil_double(Enchant e);
// Whether the two may sit on one item (same exclusive group and different).
bool clashes(Enchant a, Enchant b);

std::uint8_t gear_of(ItemKind kind);
// Whether `e` may go on gear class `gear` (books take everything).
bool allowed_on(Enchant e, std::uint8_t gear);

EnchantList list(std::uint64_t packed);
// Entries with a level of 0 are left out, levels above 8 kept at 8, entries past the eighth dropped.
std::uint64_t pack(const EnchantList& enchants);
std::uint8_t level(std::uint64_t packed, Enchant e);

std::optional<Enchant> find(std::string_view text);

bool apply(Item& item, Enchant e, int level);
void enchant_with(Item& item, const EnchantList& enchants);
// Returns the enchantment part of the anvil cost.
std::uint32_t merge_into(Item& target, std::uint64_t source);

struct Offer {
    EnchantList enchants;  // one or two
    std::uint32_t level_cost;
    std::uint32_t lumen;  // 1, 2 or 3
    friend bool operator==(const Offer&, const Offer&) = default;
};
std::array<std::optional<Offer>, 3> table_offers(ItemKind kind, std::uint32_t shelves, std::uint64_t seed);

struct AnvilResult {
    Item item;
    std::uint32_t cost;        // levels, at least 1
    std::uint32_t right_used;  // right-hand items used up
    friend bool operator==(const AnvilResult&, const AnvilResult&) = default;
};
std::optional<AnvilResult> anvil_combine(const Item& left, const Item& right, std::uint32_t right_count);

}  // namespace enchant
}  // namespace qm
