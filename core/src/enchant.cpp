/*
 * Holds the sixteen enchantments with their level limits, the gear classes each may go on or be
 * offered for, and their exclusive groups. Also holds the byte packing of an item's enchantments
 * into one 64-bit value, name lookup from typed text, and the enchanting table and anvil rules.
 * `apply`, `merge_into` and `anvil_combine` all unpack with `list`, edit an `EnchantList` and
 * repack with `pack`. Offers come from a seeded xor-shift stream, so one item kind, shelf count
 * and seed always give the same three offers.
 */
#include "enchant.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace qm::enchant {
namespace {

// Gear classes become bit positions in a 16-bit mask; `offered_on` and `allowed_on` check `gear <
// 16` first, so GEAR_NONE never reaches the shift.
constexpr std::uint16_t bit(std::uint8_t gear) { return static_cast<std::uint16_t>(1u << gear); }

constexpr std::uint16_t SWORD = bit(GEAR_SWORD), AXE = bit(GEAR_AXE), PICK = bit(GEAR_PICKAXE),
                        SHOVEL = bit(GEAR_SHOVEL), MACE = bit(GEAR_MACE), ARMOR = bit(GEAR_ARMOR),
                        BOOTS = bit(GEAR_BOOTS), WINGS = bit(GEAR_WINGS), BOOK = bit(GEAR_BOOK);
constexpr std::uint16_t DIGGERS = AXE | PICK | SHOVEL;
constexpr std::uint16_t ALL_GEAR = SWORD | AXE | PICK | SHOVEL | MACE | ARMOR | BOOTS | WINGS;

// One row per enchantment, at index id - 1. `goes_on` and `offered` can differ: Renewal may go on
// every gear class but only a book's table offers it, and the three mace-only entries are offered
// on no book. A nonzero `group` makes entries of that group clash, e.g. group 1 holds Keen Edge,
// Gravebane and Webcutter.
struct Info {
    std::string_view name;
    std::string_view key;
    std::uint8_t max_level;
    std::uint16_t goes_on;  // gear classes it may be applied to
    std::uint16_t offered;  // gear classes whose table offers it
    bool anvil_double;
    std::uint8_t group;  // exclusive group, 0 for none
};

// Ids 1..16.
constexpr Info TABLE[COUNT] = {
    {"Keen Edge", "keen_edge", 5, SWORD | AXE, SWORD | AXE | BOOK, false, 1},
    {"Gravebane", "gravebane", 5, SWORD | AXE | MACE, SWORD | AXE | MACE | BOOK, false, 1},
    {"Webcutter", "webcutter", 5, SWORD | AXE | MACE, SWORD | AXE | MACE | BOOK, false, 1},
    {"Heavy Blow", "heavy_blow", 2, SWORD, SWORD | BOOK, false, 0},
    {"Emberstrike", "emberstrike", 2, SWORD | MACE, SWORD | MACE | BOOK, true, 0},
    {"Plunder", "plunder", 3, SWORD, SWORD | BOOK, false, 0},
    {"Swiftwork", "swiftwork", 5, DIGGERS, DIGGERS | BOOK, false, 0},
    {"Prospector", "prospector", 3, DIGGERS, DIGGERS | BOOK, false, 2},
    {"Gentle Hand", "gentle_hand", 1, DIGGERS, DIGGERS | BOOK, true, 2},
    {"Sturdy", "sturdy", 3, ALL_GEAR, ALL_GEAR | BOOK, false, 0},
    {"Renewal", "renewal", 1, ALL_GEAR, BOOK, true, 0},
    {"Guard", "guard", 4, ARMOR | BOOTS, ARMOR | BOOTS | BOOK, false, 0},
    {"Soft Landing", "soft_landing", 4, BOOTS, BOOTS | BOOK, false, 0},
    {"Weight", "weight", 5, MACE, MACE, true, 3},
    {"Pierce", "pierce", 4, MACE, MACE, true, 3},
    {"Updraft", "updraft", 3, MACE, MACE, true, 0},
};

constexpr std::uint8_t id_of(Enchant e) { return static_cast<std::uint8_t>(e); }
constexpr bool valid_id(std::uint8_t id) { return id >= 1 && id <= COUNT; }

// Callers pass enumerators; a stray value reads as the first entry rather than past the table.
const Info& info(Enchant e) { return TABLE[valid_id(id_of(e)) ? id_of(e) - 1 : 0]; }

bool offered_on(Enchant e, std::uint8_t gear) { return gear < 16 && (info(e).offered & bit(gear)) != 0; }

// Prior-work penalty of 2^work - 1 levels, with work capped at 7: work 0 costs 0, 1 costs 1, 3
// costs 7, and 7 or more costs 127.
std::uint32_t pow2_minus_one(std::uint8_t work) { return (1u << std::min<std::uint8_t>(work, 7)) - 1; }

// ---- the offers' random stream ----

struct Stream {
    // The state must start nonzero, which `offer_stream` ensures with its final `| 1`; each
    // shift-xor step can be undone, so a nonzero state never becomes zero. `unit` scales the top
    // 24 bits into [0, 1).
    std::uint64_t x;
    void step() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    float unit() const { return static_cast<float>(x >> 40) * (1.0f / 16777216.0f); }
};

// Mixes the item kind into the seed through shift, xor and multiply rounds, so different kinds
// with one seed get unrelated streams.
Stream offer_stream(ItemKind kind, std::uint64_t seed) {
    std::uint64_t x = seed ^ (static_cast<std::uint64_t>(kind) * 0x9e3779b9ull);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return {x | 1};
}

// Rounds up the cost's share of 30 times the maximum level, then keeps the result between 1 and
// the maximum. Example: cost 7 for a level-5 enchantment gives ceil(35 / 30) = 2, and cost 30
// gives 5.
std::uint8_t offer_level(std::uint32_t cost, Enchant e) {
    const float m = static_cast<float>(max_level(e));
    const float n = std::clamp(std::ceil(static_cast<float>(cost) * m / 30.0f), 0.0f, 255.0f);
    const auto whole = static_cast<std::uint8_t>(n);
    return whole == 0 ? 1 : std::min(whole, max_level(e));
}

// ---- anvil repair by material ----

std::optional<ItemKind> repair_material(ItemKind kind) {
    // Mace and Stormwings have their own materials. Armour maps by material index and tools by
    // tier, so a Wooden tool takes Oak Planks and a Stone tool Cobblestone. With no material,
    // `anvil_combine` refuses the repair.
    if (kind == items::MACE) return items::GALE_ROD;
    if (kind == items::STORMWINGS) return items::LEATHER;
    constexpr ItemKind BY_MATERIAL[5] = {items::LEATHER, items::GOLD_INGOT, items::IRON_INGOT, items::DIAMOND,
                                         items::SUNFORGE_INGOT};
    if (const auto a = items::armor_info(kind); a.material != items::NO_MATERIAL) return BY_MATERIAL[a.material];
    constexpr ItemKind BY_TIER[5] = {items::of_block(Block::OakPlanks), items::of_block(Block::Cobblestone),
                                     items::IRON_INGOT, items::DIAMOND, items::SUNFORGE_INGOT};
    if (const auto t = items::tool_info(kind); t.type != items::NO_TOOL) return BY_TIER[t.tier - 1];
    return std::nullopt;
}

// Wear one unit of material takes away.
std::uint32_t repair_per_unit(ItemKind kind) {
    // Each value is about a quarter of the maximum durability that items.cpp gives. Four units,
    // the most `anvil_combine` takes at once, therefore restore about a full item. Example: Iron
    // Breastplate, 220 x 16 / 52 = 67 per unit against a maximum of 270.
    if (kind == items::STORMWINGS) return 108;
    if (kind == items::MACE) return 125;
    constexpr std::uint32_t BASE[5] = {70, 90, 220, 480, 640};
    constexpr std::uint32_t SLOT_FACTOR[4] = {11, 16, 15, 13};
    if (const auto a = items::armor_info(kind); a.material != items::NO_MATERIAL)
        return std::max<std::uint32_t>(BASE[a.material] * SLOT_FACTOR[a.slot] / 52, 1);
    constexpr std::uint32_t BY_TIER[5] = {15, 33, 62, 390, 600};
    return BY_TIER[items::tool_info(kind).tier - 1];
}

}  // namespace

std::optional<Enchant> from_id(std::uint8_t id) {
    if (!valid_id(id)) return std::nullopt;
    return static_cast<Enchant>(id);
}

std::string_view name(Enchant e) { return info(e).name; }
std::string_view key(Enchant e) { return info(e).key; }
std::uint8_t max_level(Enchant e) { return info(e).max_level; }
bool anvil_double(Enchant e) { return info(e).anvil_double; }

bool clashes(Enchant a, Enchant b) { return a != b && info(a).group != 0 && info(a).group == info(b).group; }

// Tool types 0..3 (sword, pickaxe, axe, shovel) are reordered into gear classes. Armour slot 3 is
// its own class, so Soft Landing fits only boots, while the other slots share GEAR_ARMOR. Plain
// and enchanted books are both GEAR_BOOK.
std::uint8_t gear_of(ItemKind kind) {
    if (kind == items::MACE) return GEAR_MACE;
    if (kind == items::STORMWINGS) return GEAR_WINGS;
    if (kind == items::BOOK || kind == items::ENCHANTED_BOOK) return GEAR_BOOK;
    if (const auto t = items::tool_info(kind); t.type != items::NO_TOOL) {
        constexpr std::uint8_t BY_TYPE[4] = {GEAR_SWORD, GEAR_PICKAXE, GEAR_AXE, GEAR_SHOVEL};
        return BY_TYPE[t.type];
    }
    if (const auto a = items::armor_info(kind); a.material != items::NO_MATERIAL)
        return a.slot == 3 ? GEAR_BOOTS : GEAR_ARMOR;
    return GEAR_NONE;
}

bool allowed_on(Enchant e, std::uint8_t gear) {
    if (gear == GEAR_BOOK) return true;
    return gear < 16 && (info(e).goes_on & bit(gear)) != 0;
}

// Each byte holds one entry, with the id in the low five bits and level minus one in the top
// three. Bytes with id 0 or above 16 are skipped, so gaps are allowed. Example: 0x47 is id 7
// (Swiftwork) at level (0x47 >> 5) + 1 = 3.
EnchantList list(std::uint64_t packed) {
    EnchantList out;
    for (std::size_t i = 0; i < MAX_ENTRIES; ++i) {
        const auto byte = static_cast<std::uint8_t>(packed >> (8 * i));
        const std::uint8_t id = byte & 0x1F;
        if (!valid_id(id)) continue;
        out.push_back({static_cast<Enchant>(id), static_cast<std::uint8_t>((byte >> 5) + 1)});
    }
    return out;
}

// Entries fill successive bytes in list order, and skipped entries take no byte. Duplicates are
// not merged here; `apply` is what keeps one entry per enchantment.
std::uint64_t pack(const EnchantList& enchants) {
    std::uint64_t packed = 0;
    std::size_t n = 0;
    for (const EnchantLevel& el : enchants) {
        if (n == MAX_ENTRIES) break;
        if (!valid_id(id_of(el.enchant)) || el.level == 0) continue;
        const int lv = std::min<int>(el.level, MAX_PACKED_LEVEL);
        const std::uint64_t byte = id_of(el.enchant) | static_cast<std::uint64_t>(lv - 1) << 5;
        packed |= byte << (8 * n++);
    }
    return packed;
}

std::uint8_t level(std::uint64_t packed, Enchant e) {
    for (const EnchantLevel& el : list(packed))
        if (el.enchant == e) return el.level;
    return 0;
}

// First tries an exact key match, then the first key in id order that begins with the text.
// Example: " Keen-Edge " becomes keen_edge exactly, and "s" gives Swiftwork, which comes before
// Sturdy and Soft Landing.
std::optional<Enchant> find(std::string_view text) {
    // Unicode white space at the ends, as UTF-8.
    constexpr std::string_view SPACES[] = {
        " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
        "\xE2\x81\x9F", "\xE3\x80\x80"};
    // Repeats until a pass removes nothing, since removing one space can uncover another that an
    // earlier SPACES entry matches.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view s : SPACES) {
            if (text.starts_with(s)) {
                text.remove_prefix(s.size());
                trimmed = true;
            }
            if (text.ends_with(s)) {
                text.remove_suffix(s.size());
                trimmed = true;
            }
        }
    }
    // Nothing typed names nothing, rather than the first enchantment of all.
    if (text.empty()) return std::nullopt;
    std::string typed(text);
    for (char& c : typed) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ' ' || c == '-') c = '_';
    }
    for (std::uint8_t id = 1; id <= COUNT; ++id)
        if (TABLE[id - 1].key == typed) return static_cast<Enchant>(id);
    for (std::uint8_t id = 1; id <= COUNT; ++id)
        if (TABLE[id - 1].key.starts_with(typed)) return static_cast<Enchant>(id);
    return std::nullopt;
}

// Refuses an unknown id, a level of 0 or less, non-gear, a class the enchantment may not go on,
// any clash, and a ninth entry. An existing entry of the same enchantment is overwritten, so this
// can lower a level. The cap at the maximum (at most 5) keeps levels within the three packed bits.
bool apply(Item& item, Enchant e, int lv) {
    if (!valid_id(id_of(e)) || lv <= 0) return false;
    const std::uint8_t gear = gear_of(item.kind);
    if (gear == GEAR_NONE || !allowed_on(e, gear)) return false;
    EnchantList current = list(item.enchants);
    for (const EnchantLevel& el : current)
        if (clashes(el.enchant, e)) return false;
    const auto capped = static_cast<std::uint8_t>(std::min<int>(lv, max_level(e)));
    const auto it = std::find_if(current.begin(), current.end(), [e](const EnchantLevel& el) { return el.enchant == e; });
    if (it != current.end()) {
        it->level = capped;
    } else {
        if (current.size() >= MAX_ENTRIES) return false;
        current.push_back({e, capped});
    }
    item.enchants = pack(current);
    return true;
}

// A plain book becomes an enchanted book first; entries that `apply` refuses are dropped without
// any report.
void enchant_with(Item& item, const EnchantList& enchants) {
    if (item.kind == items::BOOK) item.kind = items::ENCHANTED_BOOK;
    for (const EnchantLevel& el : enchants) apply(item, el.enchant, el.level);
}

// When both levels are equal the result rises by one up to the maximum; otherwise the higher level
// wins. Entries not allowed on the class, or refused through a clash, add no cost. Example: 2 onto
// 2 of a level-5 enchantment gives 3 at cost 3, while 1 onto 3 is skipped. Emberstrike reaching 2
// costs 4.
std::uint32_t merge_into(Item& target, std::uint64_t source) {
    const std::uint8_t gear = gear_of(target.kind);
    if (gear == GEAR_NONE) return 0;
    std::uint32_t cost = 0;
    for (const EnchantLevel& el : list(source)) {
        if (!allowed_on(el.enchant, gear)) continue;
        const std::uint8_t have = level(target.enchants, el.enchant);
        const std::uint8_t top = max_level(el.enchant);
        const int want = el.level == have ? std::min(el.level + 1, int{top}) : std::max(el.level, have);
        // Levels past the maximum (possible only in hand-made data) count as the maximum.
        const int next = std::min(want, int{top});
        if (next == have) continue;
        if (apply(target, el.enchant, next)) cost += static_cast<std::uint32_t>(next) * (anvil_double(el.enchant) ? 2 : 1);
    }
    return cost;
}

// Each offer steps the stream once for its cost and once for its main enchantment. The third offer
// steps again for the 45% roll and once more for the second pick, so changing any draw shifts
// everything after it. `lumen` is the slot number 1..3.
std::array<std::optional<Offer>, 3> table_offers(ItemKind kind, std::uint32_t shelves, std::uint64_t seed) {
    std::array<std::optional<Offer>, 3> offers{};
    const std::uint8_t gear = gear_of(kind);
    if (gear == GEAR_NONE) return offers;
    // Shelves above 15 count as 15. With 15 shelves the costs fall in 6..10, 14..19 and 23..30;
    // with none, in 1..5, 4..9 and 8..15.
    const std::uint32_t m = std::min<std::uint32_t>(shelves, 15);

    std::vector<Enchant> candidates;
    for (std::uint8_t id = 1; id <= COUNT; ++id)
        if (offered_on(static_cast<Enchant>(id), gear)) candidates.push_back(static_cast<Enchant>(id));
    if (candidates.empty()) return offers;

    Stream rng = offer_stream(kind, seed);
    for (std::uint32_t k = 0; k < 3; ++k) {
        rng.step();
        std::uint32_t cost = 0;
        if (k == 0) cost = static_cast<std::uint32_t>(rng.x % 5) + m / 3 + 1;
        if (k == 1) cost = static_cast<std::uint32_t>(rng.x % 6) + 2 * m / 3 + 4;
        if (k == 2) cost = std::min<std::uint32_t>(static_cast<std::uint32_t>(rng.x % 8) + m + 8, 30);
        rng.step();
        const Enchant main = candidates[rng.x % candidates.size()];
        Offer offer{{{main, offer_level(cost, main)}}, cost, k + 1};
        if (k == 2) {
            rng.step();
            if (rng.unit() < 0.45f) {
                std::vector<Enchant> others;
                for (Enchant c : candidates)
                    if (c != main && !clashes(c, main)) others.push_back(c);
                if (!others.empty()) {
                    rng.step();
                    const Enchant second = others[rng.x % others.size()];
                    offer.enchants.push_back({second, offer_level(cost, second)});
                }
            }
        }
        offers[k] = std::move(offer);
    }
    return offers;
}

// Each branch returns nullopt when nothing would change. Every success adds the left item's
// penalty, raises work to one past the larger of the two (at most 7), and costs at least 1 level.
std::optional<AnvilResult> anvil_combine(const Item& left, const Item& right, std::uint32_t right_count) {
    if (gear_of(left.kind) == GEAR_NONE) return std::nullopt;
    Item result = left;
    std::uint32_t cost = 0;
    std::uint32_t used = 1;
    const auto wear_max = items::max_durability(left.kind);

    if (right.kind == items::ENCHANTED_BOOK) {
        cost = merge_into(result, right.enchants);
        if (result.enchants == left.enchants) return std::nullopt;
        cost += pow2_minus_one(right.work);
    } else if (right.kind == left.kind && wear_max) {
        const std::int64_t w = *wear_max;
        const std::int64_t left_rest = w - left.damage;
        // Adds both items' remaining durability and 12% of the maximum, capped at the maximum.
        // Example: two Iron Swords (251) with damage 200 and 100 give 51 + 151 + 30 = 232, so the
        // result has damage 19 and the repair costs 2.
        const std::int64_t combined = std::min(left_rest + (w - right.damage) + 12 * w / 100, w);
        std::uint32_t repair = 0;
        if (combined > left_rest) {
            result.damage = static_cast<std::uint16_t>(w - combined);
            repair = 2;
        }
        cost = merge_into(result, right.enchants);
        if (result == left) return std::nullopt;
        cost += repair + pow2_minus_one(right.work);
    } else {
        const auto material = repair_material(left.kind);
        if (!material || right.kind != *material || left.damage == 0) return std::nullopt;
        const std::uint32_t per_unit = repair_per_unit(left.kind);
        // Example: an Iron Breastplate with damage 150 at 67 per unit needs ceil(150 / 67) = 3
        // units. With 5 ingots on the right, 3 are used, damage drops to 0 and the cost is 3.
        const std::uint32_t units = std::min({(left.damage + per_unit - 1) / per_unit, right_count, 4u});
        // Repairing with no material at hand is no repair at all.
        if (units == 0) return std::nullopt;
        result.damage = static_cast<std::uint16_t>(left.damage > units * per_unit ? left.damage - units * per_unit : 0);
        cost = units;
        used = units;
    }

    result.work = static_cast<std::uint8_t>(std::min(std::max(left.work, right.work) + 1, 7));
    cost += pow2_minus_one(left.work);
    return AnvilResult{result, std::max<std::uint32_t>(cost, 1), used};
}

}  // namespace qm::enchant
