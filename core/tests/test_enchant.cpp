/*
 * Checks the enchantment helpers against items: the per-id table, the gear class of each item
 * kind, packing up to eight enchantments into one 64-bit value, text lookup, applying and merging,
 * seeded enchanting-table offers, and anvil combining and repair. An Item holds its enchantments
 * only in packed form, so tests set them through pack and read them through list or level. Anvil
 * results carry cost, right_used and the new item, whose work count raises the cost of later anvil
 * uses.
 */
#include "enchant.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace qm;
using enchant::EnchantList;

namespace {

// A single item with every other field defaulted, so comparing against a fresh one detects any
// change.
Item one(ItemKind kind) { return Item{.kind = kind, .count = 1}; }
// The list goes through pack, so malformed entries in a case are cleaned the same way the code
// under test would clean them.
Item with(ItemKind kind, const EnchantList& list) {
    Item it = one(kind);
    it.enchants = enchant::pack(list);
    return it;
}

}  // namespace

TEST(Enchant, TableData) {
    struct Row {
        int id;
        std::string_view name, key;
        int max;
        bool doubled;
    };
    // Ids run 1 to 16; the doubled column is anvil_double, which makes an enchantment cost twice
    // its level in merges.
    const Row rows[] = {
        {1, "Keen Edge", "keen_edge", 5, false},     {2, "Gravebane", "gravebane", 5, false},
        {3, "Webcutter", "webcutter", 5, false},     {4, "Heavy Blow", "heavy_blow", 2, false},
        {5, "Emberstrike", "emberstrike", 2, true},  {6, "Plunder", "plunder", 3, false},
        {7, "Swiftwork", "swiftwork", 5, false},     {8, "Prospector", "prospector", 3, false},
        {9, "Gentle Hand", "gentle_hand", 1, true},  {10, "Sturdy", "sturdy", 3, false},
        {11, "Renewal", "renewal", 1, true},         {12, "Guard", "guard", 4, false},
        {13, "Soft Landing", "soft_landing", 4, false}, {14, "Weight", "weight", 5, true},
        {15, "Pierce", "pierce", 4, true},           {16, "Updraft", "updraft", 3, true},
    };
    for (const Row& r : rows) {
        const auto e = enchant::from_id(static_cast<std::uint8_t>(r.id));
        ASSERT_TRUE(e.has_value()) << r.id;
        EXPECT_EQ(enchant::name(*e), r.name);
        EXPECT_EQ(enchant::key(*e), r.key);
        EXPECT_EQ(enchant::max_level(*e), r.max);
        EXPECT_EQ(enchant::anvil_double(*e), r.doubled);
    }
    // Any id outside 1..16 has no entry.
    for (int id : {0, 17, 31, 255}) EXPECT_FALSE(enchant::from_id(static_cast<std::uint8_t>(id)).has_value());
}

TEST(Enchant, GearClasses) {
    // gear_of gives one class per item group: 0 swords, 1 axes, 2 pickaxes, 3 shovels, 4 the mace,
    // 5 head, chest and leg armour, 6 boots, 7 Stormwings, 8 both book kinds, and 255 for anything
    // else, raw kind numbers included.
    const std::pair<ItemKind, int> cases[] = {
        {items::WOODEN_SWORD, 0},   {items::SUNFORGE_SWORD, 0}, {items::IRON_AXE, 1},      {items::DIAMOND_PICKAXE, 2},
        {items::STONE_SHOVEL, 3},   {items::MACE, 4},           {items::LEATHER_HOOD, 5},  {items::GOLD_GREAVES, 5},
        {items::SUNFORGE_BREASTPLATE, 5}, {items::IRON_BOOTS, 6}, {items::SUNFORGE_BOOTS, 6}, {items::STORMWINGS, 7},
        {items::BOOK, 8},           {items::ENCHANTED_BOOK, 8}, {items::EMBER_STRIKER, 255}, {items::COAL, 255},
        {3, 255},                   {0, 255},                   {999, 255},
    };
    for (auto [kind, gear] : cases) EXPECT_EQ(enchant::gear_of(kind), gear) << kind;
}

// Each byte holds an id in its low five bits and the level minus one in its top three. For example
// 0x23 is 001 00011, id 3 at level 2, and 0xE1 is 111 00001, Keen Edge at level 8.
TEST(Enchant, PackingRoundTripAndBadBytes) {
    // Lowest byte 0x01, next 0x23: Keen Edge I, then id 3 at level 2.
    EXPECT_EQ(enchant::list(0x2301), (EnchantList{{Enchant::KeenEdge, 1}, {Enchant::Webcutter, 2}}));
    // Bytes with an id outside 1..16 are skipped wherever they sit.
    EXPECT_EQ(enchant::list(0x1F00'0000'E100'1F00ull), (EnchantList{{Enchant::KeenEdge, 8}}));
    // A zero byte has id 0, so an all-zero value lists nothing.
    EXPECT_TRUE(enchant::list(0).empty());
    EXPECT_TRUE(enchant::list(0xF1F1'F1F1'F1F1'F1F1ull).empty());  // id 17 everywhere

    const EnchantList full = {{Enchant::KeenEdge, 8}, {Enchant::Updraft, 1}, {Enchant::Sturdy, 3},
                              {Enchant::Guard, 4},    {Enchant::Plunder, 2}, {Enchant::Weight, 5},
                              {Enchant::Renewal, 1},  {Enchant::Pierce, 7}};
    // list reads bytes from the lowest up, so the order given to pack comes back unchanged.
    EXPECT_EQ(enchant::list(enchant::pack(full)), full);
    EXPECT_EQ(enchant::pack({{Enchant::KeenEdge, 1}}), 0x01u);
    // Updraft is id 16 at level 8, 111 10000, the highest valid byte.
    EXPECT_EQ(enchant::pack({{Enchant::Updraft, 8}}), 0xF0u);

    // Bad input to the packer: level 0 and unknown ids left out, levels past 8 kept at 8, at most eight.
    EnchantList bad = {{Enchant::Sturdy, 0}, {static_cast<Enchant>(0), 2}, {static_cast<Enchant>(40), 1},
                       {Enchant::Guard, 200}};
    // Guard at 200 is kept at 8, the most three bits can hold, and not cut to its table maximum of
    // 4.
    EXPECT_EQ(enchant::list(enchant::pack(bad)), (EnchantList{{Enchant::Guard, 8}}));
    EnchantList nine = full;
    nine.push_back({Enchant::Swiftwork, 1});
    // Eight bytes fill the 64 bits, so the ninth entry has no room and is left out.
    EXPECT_EQ(enchant::list(enchant::pack(nine)), full);

    // level gives 0 for an enchantment that is not in the value.
    EXPECT_EQ(enchant::level(0x2301, Enchant::Webcutter), 2);
    EXPECT_EQ(enchant::level(0x2301, Enchant::Gravebane), 0);
}

TEST(Enchant, Find) {
    // find ignores case, treats spaces, hyphens and underscores alike, and trims surrounding
    // whitespace. A prefix picks the lowest id that starts with it: 's' gives Swiftwork (7) before
    // Sturdy (10) and Soft Landing (13), and 'g' gives Gravebane (2). Other punctuation makes the
    // match fail.
    const std::pair<std::string_view, std::optional<Enchant>> cases[] = {
        {"keen edge", Enchant::KeenEdge},   {"Keen-Edge", Enchant::KeenEdge}, {"keen", Enchant::KeenEdge},
        {"  KEEN_EDGE\t", Enchant::KeenEdge}, {"\xC2\xA0keen\xE3\x80\x80", Enchant::KeenEdge},
        {"p", Enchant::Plunder},            {"pierce", Enchant::Pierce},      {"s", Enchant::Swiftwork},
        {"soft landing", Enchant::SoftLanding}, {"g", Enchant::Gravebane},  {"gentle", Enchant::GentleHand},
        {"xyz", std::nullopt},              {"keen edge!", std::nullopt},     {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (auto [text, want] : cases) EXPECT_EQ(enchant::find(text), want) << '"' << text << '"';
}

TEST(Enchant, Apply) {
    Item sword = with(items::IRON_SWORD, {{Enchant::Gravebane, 2}});
    // Gravebane and Keen Edge clash, and a refused apply leaves the packed value untouched.
    EXPECT_FALSE(enchant::apply(sword, Enchant::KeenEdge, 3));  // same group
    EXPECT_EQ(enchant::list(sword.enchants), (EnchantList{{Enchant::Gravebane, 2}}));

    sword = with(items::IRON_SWORD, {{Enchant::KeenEdge, 5}, {Enchant::Plunder, 1}});
    // The existing entry is overwritten in its own byte, not appended, even when the new level is
    // lower.
    EXPECT_TRUE(enchant::apply(sword, Enchant::KeenEdge, 3));  // replaced, even when lower
    EXPECT_EQ(enchant::list(sword.enchants), (EnchantList{{Enchant::KeenEdge, 3}, {Enchant::Plunder, 1}}));

    Item boots = one(items::LEATHER_BOOTS);
    // Levels above the table maximum are lowered to it, so Guard given 9 is stored as 4.
    EXPECT_TRUE(enchant::apply(boots, Enchant::Guard, 9));
    EXPECT_EQ(enchant::level(boots.enchants, Enchant::Guard), 4);

    struct Refused {
        ItemKind kind;
        Enchant e;
        int level;
    };
    // Refusals cover an enchantment the gear class does not take, an item with no gear class, a
    // level of zero or below, and ids outside 1..16. In each case the item must still equal a
    // fresh one.
    for (const Refused& r : {Refused{items::IRON_SWORD, Enchant::Guard, 1}, Refused{items::IRON_HELM, Enchant::SoftLanding, 1},
                             Refused{items::DIAMOND_PICKAXE, Enchant::KeenEdge, 1}, Refused{items::COAL, Enchant::Sturdy, 1},
                             Refused{items::EMBER_STRIKER, Enchant::Sturdy, 1}, Refused{items::IRON_SWORD, Enchant::Sturdy, 0},
                             Refused{items::IRON_SWORD, Enchant::Sturdy, -3}, Refused{items::IRON_SWORD, static_cast<Enchant>(0), 1},
                             Refused{items::IRON_SWORD, static_cast<Enchant>(17), 1}}) {
        Item it = one(r.kind);
        EXPECT_FALSE(enchant::apply(it, r.e, r.level)) << r.kind;
        EXPECT_EQ(it, one(r.kind));
    }

    // A book takes anything, still subject to the groups.
    Item book = one(items::BOOK);
    EXPECT_TRUE(enchant::apply(book, Enchant::Weight, 2));
    EXPECT_TRUE(enchant::apply(book, Enchant::SoftLanding, 1));
    EXPECT_FALSE(enchant::apply(book, Enchant::Pierce, 1));
    // apply never changes the kind; only enchant_with turns a Book into an Enchanted Book.
    EXPECT_EQ(book.kind, items::BOOK);
}

TEST(Enchant, ApplyOnAFullyPackedItem) {
    Item book = one(items::ENCHANTED_BOOK);
    const Enchant eight[] = {Enchant::KeenEdge, Enchant::HeavyBlow, Enchant::Emberstrike, Enchant::Plunder,
                             Enchant::Swiftwork, Enchant::Prospector, Enchant::Sturdy, Enchant::Renewal};
    // Eight distinct ids use every byte.
    for (Enchant e : eight) ASSERT_TRUE(enchant::apply(book, e, 1));
    const Item before = book;
    // A ninth distinct enchantment has no free byte, so it is refused and the item is unchanged.
    EXPECT_FALSE(enchant::apply(book, Enchant::Guard, 1));
    EXPECT_EQ(book, before);
    // Applying one that is already present reuses its byte, so it still succeeds.
    EXPECT_TRUE(enchant::apply(book, Enchant::Sturdy, 3));
    EXPECT_EQ(enchant::level(book.enchants, Enchant::Sturdy), 3);
    EXPECT_EQ(enchant::list(book.enchants).size(), 8u);
}

TEST(Enchant, EnchantWithTurnsABookIntoAnEnchantedBook) {
    Item book = one(items::BOOK);
    // enchant_with applies the entries in order, clamping levels and skipping refused ones:
    // Renewal 4 becomes 1 and Pierce is dropped.
    enchant::enchant_with(book, {{Enchant::Renewal, 4}, {Enchant::Weight, 1}, {Enchant::Pierce, 1}});
    EXPECT_EQ(book.kind, items::ENCHANTED_BOOK);
    EXPECT_EQ(enchant::list(book.enchants), (EnchantList{{Enchant::Renewal, 1}, {Enchant::Weight, 1}}));
    Item sword = one(items::STONE_SWORD);
    // Guard is not allowed on a sword and is skipped, while the sword keeps its kind.
    enchant::enchant_with(sword, {{Enchant::Guard, 1}, {Enchant::Plunder, 2}});
    EXPECT_EQ(sword.kind, items::STONE_SWORD);
    EXPECT_EQ(enchant::list(sword.enchants), (EnchantList{{Enchant::Plunder, 2}}));
}

TEST(Enchant, MergeInto) {
    struct Case {
        const char* what;
        ItemKind kind;
        EnchantList target, source, after;
        std::uint32_t cost;
    };
    // merge_into returns a cost: for each entry that changes the target, its new level, doubled
    // when anvil_double is set. Equal levels 3 and 3 make 4 for a cost of 4, Emberstrike 2 costs 2
    // times 2, and the book case is 2 times 2 for Weight plus 1 for Guard.
    const Case cases[] = {
        {"equal levels step up", items::IRON_SWORD, {{Enchant::KeenEdge, 3}}, {{Enchant::KeenEdge, 3}},
         {{Enchant::KeenEdge, 4}}, 4},
        {"at the maximum nothing changes", items::IRON_SWORD, {{Enchant::KeenEdge, 5}}, {{Enchant::KeenEdge, 5}},
         {{Enchant::KeenEdge, 5}}, 0},
        {"higher level wins", items::IRON_SWORD, {{Enchant::Plunder, 1}}, {{Enchant::Plunder, 3}},
         {{Enchant::Plunder, 3}}, 3},
        {"lower level does nothing", items::IRON_SWORD, {{Enchant::Plunder, 3}}, {{Enchant::Plunder, 1}},
         {{Enchant::Plunder, 3}}, 0},
        {"doubled cost", items::IRON_SWORD, {}, {{Enchant::Emberstrike, 2}}, {{Enchant::Emberstrike, 2}}, 4},
        {"not allowed is skipped", items::IRON_SWORD, {}, {{Enchant::Guard, 2}, {Enchant::Sturdy, 1}},
         {{Enchant::Sturdy, 1}}, 1},
        {"clash dropped for free", items::IRON_SWORD, {{Enchant::Gravebane, 1}}, {{Enchant::KeenEdge, 4}},
         {{Enchant::Gravebane, 1}}, 0},
        {"books take everything", items::BOOK, {}, {{Enchant::Weight, 2}, {Enchant::Guard, 1}},
         {{Enchant::Weight, 2}, {Enchant::Guard, 1}}, 5},
        {"no gear takes nothing", items::COAL, {}, {{Enchant::Sturdy, 1}}, {}, 0},
        // Hand-made data past the maximum is worth only the maximum.
        {"levels past the maximum", items::IRON_SWORD, {{Enchant::KeenEdge, 5}}, {{Enchant::KeenEdge, 8}},
         {{Enchant::KeenEdge, 5}}, 0},
    };
    for (const Case& c : cases) {
        Item target = with(c.kind, c.target);
        EXPECT_EQ(enchant::merge_into(target, enchant::pack(c.source)), c.cost) << c.what;
        EXPECT_EQ(enchant::list(target.enchants), c.after) << c.what;
    }
}

// No offer is made for a non-gear item, a block item or kind 0, whatever the shelf count.
TEST(Enchant, TableOffersNeedGear) {
    for (ItemKind k : {items::of_block(Block::Stone), items::EMBER_STRIKER, items::COAL, ItemKind(0)})
        for (const auto& offer : enchant::table_offers(k, 15, 12345)) EXPECT_FALSE(offer.has_value()) << k;
}

TEST(Enchant, TableOfferRules) {
    const std::set<Enchant> sword_pool = {Enchant::KeenEdge, Enchant::Gravebane, Enchant::Webcutter, Enchant::HeavyBlow,
                                          Enchant::Emberstrike, Enchant::Plunder, Enchant::Sturdy};
    bool saw_two = false;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        // Shelf counts cycle through 0..19, so the cap at 15 is crossed.
        const std::uint32_t shelves = static_cast<std::uint32_t>(seed % 20);
        const std::uint32_t m = std::min<std::uint32_t>(shelves, 15);
        const auto offers = enchant::table_offers(items::IRON_SWORD, shelves, seed * 0x9E37ull);
        for (std::uint32_t k = 0; k < 3; ++k) {
            ASSERT_TRUE(offers[k].has_value());
            const auto& o = *offers[k];
            EXPECT_EQ(o.lumen, k + 1);
            // With m the capped shelf count, slot 0 costs m/3+1 to m/3+5, slot 1 costs 2m/3+4 to
            // 2m/3+9, and slot 2 costs m+8 to m+15 clipped at 30. For 9 shelves that is 4..8,
            // 10..15 and 17..24.
            const std::uint32_t lo = k == 0 ? m / 3 + 1 : k == 1 ? 2 * m / 3 + 4 : std::min(m + 8, 30u);
            const std::uint32_t hi = k == 0 ? m / 3 + 5 : k == 1 ? 2 * m / 3 + 9 : std::min(m + 15, 30u);
            EXPECT_GE(o.level_cost, lo);
            EXPECT_LE(o.level_cost, hi);
            ASSERT_GE(o.enchants.size(), 1u);
            // Only the third offer may carry a second enchantment.
            ASSERT_LE(o.enchants.size(), k == 2 ? 2u : 1u);
            for (const auto& el : o.enchants) {
                // Every pick comes from what a sword accepts, at a level from 1 to the table
                // maximum.
                EXPECT_TRUE(sword_pool.count(el.enchant));
                EXPECT_GE(el.level, 1);
                EXPECT_LE(el.level, enchant::max_level(el.enchant));
            }
            if (o.enchants.size() == 2) {
                saw_two = true;
                // A second pick never repeats or clashes with the first.
                EXPECT_FALSE(enchant::clashes(o.enchants[0].enchant, o.enchants[1].enchant));
                EXPECT_NE(o.enchants[0].enchant, o.enchants[1].enchant);
            }
        }
        // The same inputs always give the same offers.
        EXPECT_EQ(offers, enchant::table_offers(items::IRON_SWORD, shelves, seed * 0x9E37ull));
    }
    // Across 400 seeds at least one third offer has two entries, so that branch is reached.
    EXPECT_TRUE(saw_two);

    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        for (const auto& o : enchant::table_offers(items::STORMWINGS, 7, seed)) {
            ASSERT_TRUE(o.has_value());
            // Stormwings are offered only Sturdy.
            for (const auto& el : o->enchants) EXPECT_EQ(el.enchant, Enchant::Sturdy);
        }
        const auto sword = enchant::table_offers(items::DIAMOND_SWORD, 15, seed);
        // With 15 shelves the third offer costs 23 to 30.
        EXPECT_GE(sword[2]->level_cost, 23u);
        EXPECT_LE(sword[2]->level_cost, 30u);
        // Books are never offered ids above 13, so Weight, Pierce and Updraft do not appear.
        for (const auto& o : enchant::table_offers(items::BOOK, 3, seed))
            for (const auto& el : o->enchants) EXPECT_LE(static_cast<int>(el.enchant), 13);
    }
}

TEST(Enchant, TableOffersFollowTheSeededStream) {
    // Worked by hand from the stream rules for a wooden pickaxe, no shelves, seed 0.
    std::uint64_t x = 0 ^ (std::uint64_t{102} * 0x9e3779b9ull);
    // The seed value is mixed with shifts and multiplications before any draw.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    // Setting the low bit keeps the state nonzero, which the shift-xor step needs because a zero
    // state would stay zero forever.
    x |= 1;
    // Each call is one shift-xor update. table_offers draws from the same sequence, one value for
    // an offer's cost and then one for its enchantment, offer by offer.
    auto step = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // The wooden pickaxe pool in ascending id order, 7 to 10, indexed by a draw modulo 4.
    const Enchant pool[] = {Enchant::Swiftwork, Enchant::Prospector, Enchant::GentleHand, Enchant::Sturdy};
    const auto offers = enchant::table_offers(items::WOODEN_PICKAXE, 0, 0);
    // With no shelves slot 0 costs 1..5, so the draw is taken modulo 5 plus 1.
    const std::uint32_t cost0 = static_cast<std::uint32_t>(step() % 5) + 1;
    const Enchant e0 = pool[step() % 4];
    EXPECT_EQ(offers[0]->level_cost, cost0);
    EXPECT_EQ(offers[0]->enchants.front().enchant, e0);
    EXPECT_EQ(offers[0]->enchants.front().level, 1);  // ceil(cost0 * max / 30) is 1 for any max here
    // Slot 1 with no shelves costs 4..9, so modulo 6 plus 4, drawn after the two values used by
    // offer 0.
    const std::uint32_t cost1 = static_cast<std::uint32_t>(step() % 6) + 4;
    EXPECT_EQ(offers[1]->level_cost, cost1);
    EXPECT_EQ(offers[1]->enchants.front().enchant, pool[step() % 4]);
}

TEST(Enchant, AnvilBookOntoGear) {
    Item book = with(items::ENCHANTED_BOOK, {{Enchant::Emberstrike, 2}});
    // Emberstrike is doubled, so level 2 costs 4; one book is used and the sword's work goes from
    // 0 to 1.
    const auto r = enchant::anvil_combine(one(items::IRON_SWORD), book, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->cost, 4u);
    EXPECT_EQ(r->right_used, 1u);
    EXPECT_EQ(r->item.work, 1);
    EXPECT_EQ(enchant::level(r->item.enchants, Enchant::Emberstrike), 2);

    book.work = 2;  // right surcharge 3
    Item left = one(items::IRON_SWORD);
    left.work = 3;  // left surcharge 7
    // Work w adds a surcharge of 2^w - 1: 3 for the book's work 2 and 7 for the sword's work 3, on
    // top of the merge cost of 4. The result's work is 4, one more than the left's 3.
    const auto r2 = enchant::anvil_combine(left, book, 1);
    EXPECT_EQ(r2->cost, 4u + 3u + 7u);
    EXPECT_EQ(r2->item.work, 4);

    // A book that adds nothing gives nothing.
    EXPECT_FALSE(enchant::anvil_combine(one(items::IRON_HELM), book, 1).has_value());
    // Books onto a Book keep it a Book.
    const auto r3 = enchant::anvil_combine(one(items::BOOK), book, 1);
    ASSERT_TRUE(r3.has_value());
    EXPECT_EQ(r3->item.kind, items::BOOK);
    // Only gear goes on the left.
    EXPECT_FALSE(enchant::anvil_combine(one(items::COAL), book, 1).has_value());
    EXPECT_FALSE(enchant::anvil_combine(one(items::EMBER_STRIKER), book, 1).has_value());
}

TEST(Enchant, AnvilCombiningTwoOfAKind) {
    // Two unworn, unenchanted swords gain nothing from each other, so there is no result.
    EXPECT_FALSE(enchant::anvil_combine(one(items::IRON_SWORD), one(items::IRON_SWORD), 1).has_value());

    Item a = with(items::IRON_SWORD, {{Enchant::KeenEdge, 3}});
    const Item b = with(items::IRON_SWORD, {{Enchant::KeenEdge, 3}});
    auto r = enchant::anvil_combine(a, b, 1);
    ASSERT_TRUE(r.has_value());
    // Equal Keen Edge 3 levels rise to 4, costing 4 as merge_into does.
    EXPECT_EQ(r->cost, 4u);
    EXPECT_EQ(enchant::level(r->item.enchants, Enchant::KeenEdge), 4);

    // Repair: 251 max, left remaining 51, right remaining 201, bonus 30 -> full.
    a = one(items::IRON_SWORD);
    a.damage = 200;
    Item worn_b = one(items::IRON_SWORD);
    worn_b.damage = 50;
    r = enchant::anvil_combine(a, worn_b, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->item.damage, 0);
    EXPECT_EQ(r->cost, 2u);

    // Partial repair: remaining 51 + 11 + 30 = 92 -> wear 159.
    worn_b.damage = 240;
    r = enchant::anvil_combine(a, worn_b, 1);
    // New wear is the maximum minus the new remaining durability: 251 - 92 = 159.
    EXPECT_EQ(r->item.damage, 159);
    EXPECT_EQ(r->cost, 2u);

    // A right item worn past its maximum adds less than nothing and cannot make things worse.
    worn_b.damage = 60000;
    EXPECT_FALSE(enchant::anvil_combine(a, worn_b, 1).has_value());
}

TEST(Enchant, AnvilRepairByMaterial) {
    Item sword = one(items::IRON_SWORD);
    sword.damage = 100;
    // One ingot repairs 62 of the 100 wear, leaving 38, and the cost is one level per ingot used.
    auto r = enchant::anvil_combine(sword, Item{.kind = items::IRON_INGOT, .count = 1}, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->item.damage, 38);
    EXPECT_EQ(r->cost, 1u);
    EXPECT_EQ(r->right_used, 1u);
    // The third argument caps how many of the right stack may be taken. Two ingots repair 124,
    // more than the 100 worn, so the third ingot is not used and wear stops at 0.
    r = enchant::anvil_combine(sword, Item{.kind = items::IRON_INGOT, .count = 3}, 3);
    EXPECT_EQ(r->item.damage, 0);
    EXPECT_EQ(r->right_used, 2u);
    EXPECT_EQ(r->cost, 2u);

    struct Case {
        ItemKind kind;
        ItemKind material;
        std::uint16_t per_unit;
    };
    const Case cases[] = {
        {items::STORMWINGS, items::LEATHER, 108},   {items::MACE, items::GALE_ROD, 125},
        {items::LEATHER_HOOD, items::LEATHER, 14},  {items::GOLD_BREASTPLATE, items::GOLD_INGOT, 27},
        {items::DIAMOND_BOOTS, items::DIAMOND, 120}, {items::SUNFORGE_GREAVES, items::SUNFORGE_INGOT, 184},
        {items::WOODEN_AXE, items::of_block(Block::OakPlanks), 15}, {items::STONE_SHOVEL, items::of_block(Block::Cobblestone), 33},
        {items::DIAMOND_PICKAXE, items::DIAMOND, 390}, {items::SUNFORGE_SWORD, items::SUNFORGE_INGOT, 600},
    };
    for (const Case& c : cases) {
        Item worn = one(c.kind);
        // Wear is set below the maximum so the item stays unbroken. With a cap of one unit, the
        // repair must equal the listed amount, or all the wear if that is less.
        worn.damage = 2000 < *items::max_durability(c.kind) ? 2000 : *items::max_durability(c.kind) - 1;
        const auto rr = enchant::anvil_combine(worn, Item{.kind = c.material, .count = 64}, 1);
        ASSERT_TRUE(rr.has_value()) << c.kind;
        EXPECT_EQ(worn.damage - rr->item.damage, std::min<int>(c.per_unit, worn.damage)) << c.kind;
    }

    // Wrong material, an unworn item, or no material at all give nothing.
    sword.kind = items::WOODEN_SWORD;
    sword.damage = 10;
    // Birch planks are not taken as material for a wooden sword.
    EXPECT_FALSE(enchant::anvil_combine(sword, one(items::of_block(Block::BirchPlanks)), 1).has_value());
    EXPECT_FALSE(enchant::anvil_combine(one(items::WOODEN_SWORD), one(items::of_block(Block::OakPlanks)), 1).has_value());
    // A cap of 0 allows no material at all, so nothing happens.
    EXPECT_FALSE(enchant::anvil_combine(sword, one(items::of_block(Block::OakPlanks)), 0).has_value());
    EXPECT_FALSE(enchant::anvil_combine(one(items::BOOK), one(items::BOOK), 1).has_value());
}

TEST(Enchant, AnvilWorkGrowsToSeven) {
    Item sword = one(items::IRON_SWORD);
    std::uint32_t expected_surcharge = 0;
    for (int use = 0; use < 10; ++use) {
        sword.damage = 100;
        const auto r = enchant::anvil_combine(sword, one(items::IRON_INGOT), 1);
        ASSERT_TRUE(r.has_value());
        // Each use costs one ingot plus the surcharge from the sword's work before the use: 0, 1,
        // 3, 7 and so on.
        EXPECT_EQ(r->cost, 1u + expected_surcharge);
        EXPECT_EQ(r->item.work, std::min(use + 1, 7));
        sword = r->item;
        // Work stops at 7, so the surcharge levels off at 127.
        expected_surcharge = (1u << sword.work) - 1;
    }
}
