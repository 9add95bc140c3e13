/*
 * Checks the item catalogue lookups against a hand-written table of expected values. It also
 * covers the block-backed kinds, invalid kinds, armour layout and wear, worn materials, Sunforge
 * upgrades, the smash bonus and stacking rules. The label tests share one process-wide table
 * through items::set_labels and items::new_label, so the ItemLabels fixture empties it before and
 * after each of them. One of them also calls new_label from four threads at once.
 */
#include "items.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace qm;

namespace {

// One expected catalogue entry; a tool_type of 255 marks a non-tool, and its tier is then expected
// to read back as 0 whatever the row holds.
struct ItemRow {
    ItemKind kind;
    std::string_view name;
    std::uint16_t tile;
    std::uint32_t stack;
    std::uint8_t tool_type, tier;
    std::uint16_t max_wear;  // 0: does not wear
};

// Rows run over kinds 100 to 167 in order; kinds 1 to 68 are blocks checked separately, and 99 and
// 168 are expected invalid, so this table spans the whole non-block range. Tiles do not follow
// kind order (Golden Apple is 113, Stormwings 157).
constexpr ItemRow ITEM_ROWS[] = {
    {100, "Stick", 90, 64, 255, 0, 0},
    {101, "Wooden Sword", 91, 1, 0, 1, 60},
    {102, "Wooden Pickaxe", 92, 1, 1, 1, 60},
    {103, "Wooden Axe", 93, 1, 2, 1, 60},
    {104, "Stone Sword", 95, 1, 0, 2, 132},
    {105, "Stone Pickaxe", 96, 1, 1, 2, 132},
    {106, "Stone Axe", 97, 1, 2, 2, 132},
    {107, "Iron Sword", 99, 1, 0, 3, 251},
    {108, "Iron Pickaxe", 100, 1, 1, 3, 251},
    {109, "Iron Axe", 101, 1, 2, 3, 251},
    {110, "Diamond Sword", 103, 1, 0, 4, 1562},
    {111, "Diamond Pickaxe", 104, 1, 1, 4, 1562},
    {112, "Diamond Axe", 105, 1, 2, 4, 1562},
    {113, "Wooden Shovel", 94, 1, 3, 1, 60},
    {114, "Stone Shovel", 98, 1, 3, 2, 132},
    {115, "Iron Shovel", 102, 1, 3, 3, 251},
    {116, "Diamond Shovel", 106, 1, 3, 4, 1562},
    {117, "Coal", 107, 64, 255, 0, 0},
    {118, "Charcoal", 108, 64, 255, 0, 0},
    {119, "Iron Ingot", 109, 64, 255, 0, 0},
    {120, "Gold Ingot", 110, 64, 255, 0, 0},
    {121, "Diamond", 111, 64, 255, 0, 0},
    {122, "Apple", 112, 64, 255, 0, 0},
    {123, "Raw Pork", 114, 64, 255, 0, 0},
    {124, "Cooked Pork", 115, 64, 255, 0, 0},
    {125, "Raw Beef", 116, 64, 255, 0, 0},
    {126, "Steak", 117, 64, 255, 0, 0},
    {127, "Rotten Flesh", 118, 64, 255, 0, 0},
    {128, "String", 119, 64, 255, 0, 0},
    {129, "Leather", 120, 64, 255, 0, 0},
    {130, "Golden Apple", 113, 64, 255, 0, 0},
    {131, "Stormwings", 157, 1, 255, 0, 432},
    {132, "Leather Hood", 121, 1, 255, 0, 59},
    {133, "Leather Vest", 122, 1, 255, 0, 86},
    {134, "Leather Trousers", 123, 1, 255, 0, 80},
    {135, "Leather Boots", 124, 1, 255, 0, 70},
    {136, "Gold Helm", 125, 1, 255, 0, 76},
    {137, "Gold Breastplate", 126, 1, 255, 0, 110},
    {138, "Gold Greaves", 127, 1, 255, 0, 103},
    {139, "Gold Boots", 128, 1, 255, 0, 90},
    {140, "Iron Helm", 129, 1, 255, 0, 186},
    {141, "Iron Breastplate", 130, 1, 255, 0, 270},
    {142, "Iron Greaves", 131, 1, 255, 0, 253},
    {143, "Iron Boots", 132, 1, 255, 0, 220},
    {144, "Diamond Helm", 133, 1, 255, 0, 406},
    {145, "Diamond Breastplate", 134, 1, 255, 0, 590},
    {146, "Diamond Greaves", 135, 1, 255, 0, 553},
    {147, "Diamond Boots", 136, 1, 255, 0, 480},
    {148, "Book", 137, 64, 255, 0, 0},
    {149, "Enchanted Book", 138, 1, 255, 0, 0},
    {150, "Lumen Shard", 139, 64, 255, 0, 0},
    {151, "Wind Charge", 140, 64, 255, 0, 0},
    {152, "Gale Rod", 141, 64, 255, 0, 0},
    {153, "Mace", 142, 1, 255, 0, 500},
    {154, "Storm Core", 143, 64, 255, 0, 0},
    {155, "Vault Key", 144, 64, 255, 0, 0},
    {156, "Ember Striker", 145, 1, 255, 0, 64},
    {157, "Sunforge Ingot", 146, 64, 255, 0, 0},
    {158, "Sunforge Sword", 147, 1, 0, 5, 2400},
    {159, "Sunforge Pickaxe", 148, 1, 1, 5, 2400},
    {160, "Sunforge Axe", 149, 1, 2, 5, 2400},
    {161, "Sunforge Shovel", 150, 1, 3, 5, 2400},
    {162, "Sunforge Helm", 151, 1, 255, 0, 541},
    {163, "Sunforge Breastplate", 152, 1, 255, 0, 787},
    {164, "Sunforge Greaves", 153, 1, 255, 0, 738},
    {165, "Sunforge Boots", 154, 1, 255, 0, 640},
    {166, "Drift Pearl", 155, 64, 255, 0, 0},
    {167, "Gale Eye", 156, 64, 255, 0, 0},
};

// Sets only kind and count; the durability test relies on a fresh item reading as undamaged.
Item stack_of(ItemKind kind, std::uint32_t count) { return Item{.kind = kind, .count = count}; }

}  // namespace

TEST(Items, TableOfItemKinds) {
    for (const ItemRow& r : ITEM_ROWS) {
        // Tags any failure inside the loop with the kind, since one loop checks every row.
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(items::item_name(r.kind), r.name);
        EXPECT_EQ(items::item_tile(r.kind), r.tile);
        EXPECT_EQ(items::stack_limit(r.kind), r.stack);
        // Tool info is compared as a whole pair, with the tier forced to 0 for rows whose
        // tool_type is 255.
        EXPECT_EQ(items::tool_info(r.kind), (items::ToolInfo{r.tool_type, r.tool_type == 255 ? std::uint8_t(0) : r.tier}));
        // max_durability is an optional: empty for kinds that do not wear, the wear limit
        // otherwise.
        if (r.max_wear == 0) {
            EXPECT_FALSE(items::max_durability(r.kind).has_value());
        } else {
            EXPECT_EQ(items::max_durability(r.kind), r.max_wear);
        }
        EXPECT_TRUE(items::is_valid(r.kind));
    }
}

TEST(Items, BlockKindsUseTheBlockData) {
    // Block kinds share their number with the Block value and take name and icon from the block
    // data; they all stack to 64, are no tool and never wear.
    for (int k = 1; k <= 68; ++k) {
        const Block b = static_cast<Block>(k);
        EXPECT_EQ(items::item_name(k), blocks::name(b));
        EXPECT_EQ(items::item_tile(k), blocks::icon_tile(b));
        EXPECT_EQ(items::stack_limit(k), 64u);
        EXPECT_EQ(items::tool_info(k).type, items::NO_TOOL);
        EXPECT_FALSE(items::max_durability(k).has_value());
        EXPECT_EQ(items::block_of(k), b);
    }
    // Pins one number in the block list itself, which the loop above cannot catch because both
    // sides read the same data.
    EXPECT_EQ(items::item_name(42), "Furnace");
}

TEST(Items, InvalidKinds) {
    // Values just outside each valid range (0 and 69 around the blocks, 99 and 168 around the
    // items) plus far-off ones.
    for (int k : {0, 69, 99, 168, 1000, 65535}) {
        SCOPED_TRACE(k);
        const auto kind = static_cast<ItemKind>(k);
        // An invalid kind still yields a printable name and tile 0 instead of failing.
        EXPECT_EQ(items::item_name(kind), "Unknown Item");
        EXPECT_EQ(items::item_tile(kind), 0);
        EXPECT_FALSE(items::is_valid(kind));
        EXPECT_FALSE(items::block_of(kind).has_value());
        EXPECT_EQ(items::armor_info(kind), (items::ArmorInfo{items::NO_MATERIAL, 0}));
    }
}

TEST(Items, ArmourLayoutPointsAndDurability) {
    // Rows are the five materials in kind order (leather, gold, iron, diamond, Sunforge); columns
    // are the slots head, chest, legs, feet.
    constexpr int POINTS[5][4] = {{1, 3, 2, 1}, {2, 4, 3, 1}, {2, 5, 4, 2}, {3, 7, 5, 3}, {3, 8, 6, 3}};
    for (int m = 0; m < 5; ++m) {
        for (int s = 0; s < 4; ++s) {
            // The first four materials sit in runs of four from kind 132, e.g. Iron Greaves is 132
            // + 4*2 + 2 = 142; Sunforge armour starts separately at 162.
            const ItemKind kind = static_cast<ItemKind>(m < 4 ? 132 + 4 * m + s : 162 + s);
            SCOPED_TRACE(kind);
            EXPECT_EQ(items::armor_info(kind), (items::ArmorInfo{std::uint8_t(m), std::uint8_t(s)}));
            EXPECT_EQ(items::armor_slot(kind), s);
            EXPECT_EQ(items::armor_points(kind), POINTS[m][s]);
            EXPECT_EQ(items::stack_limit(kind), 1u);
            // Older armour tiles are the kind minus 11 (Iron Helm 140 gives tile 129); Sunforge
            // tiles start at 151.
            EXPECT_EQ(items::item_tile(kind), m < 4 ? kind - 11 : 151 + s);
        }
    }
    // Integer division after multiplying.
    EXPECT_EQ(items::max_durability(items::LEATHER_HOOD), 59);
    EXPECT_EQ(items::max_durability(items::SUNFORGE_BREASTPLATE), 787);
    // Wings go in the chest slot but are not armour.
    EXPECT_EQ(items::armor_slot(items::STORMWINGS), 1);
    EXPECT_EQ(items::armor_info(items::STORMWINGS).material, items::NO_MATERIAL);
    EXPECT_EQ(items::armor_points(items::STORMWINGS), 0);
    // Tools and block kinds have no armour slot.
    EXPECT_FALSE(items::armor_slot(items::IRON_SWORD).has_value());
    EXPECT_FALSE(items::armor_slot(3).has_value());
}

TEST(Items, WornMaterials) {
    // Stormwings fill the chest slot but have no material, so that entry is empty like the empty
    // legs slot; gold is material 1 and Sunforge 4.
    const std::array<Slot, 4> armor{stack_of(items::GOLD_HELM, 1), stack_of(items::STORMWINGS, 1), std::nullopt,
                                    stack_of(items::SUNFORGE_BOOTS, 1)};
    const auto m = items::worn_materials(armor);
    EXPECT_EQ(m[0], 1);
    EXPECT_FALSE(m[1].has_value());
    EXPECT_FALSE(m[2].has_value());
    EXPECT_EQ(m[3], 4);
}

TEST(Items, SunforgeUpgrade) {
    // Each diamond tool and diamond armour piece maps to its Sunforge counterpart; iron gear,
    // Sunforge gear, plain materials and kind 0 have none.
    const std::pair<ItemKind, ItemKind> ups[] = {{110, 158}, {111, 159}, {112, 160}, {116, 161},
                                                 {144, 162}, {145, 163}, {146, 164}, {147, 165}};
    for (auto [from, to] : ups) EXPECT_EQ(items::sunforge_upgrade(from), to) << from;
    for (ItemKind k : {items::IRON_SWORD, items::SUNFORGE_SWORD, items::SUNFORGE_HELM, items::DIAMOND, ItemKind(0)})
        EXPECT_FALSE(items::sunforge_upgrade(k).has_value()) << k;
}

TEST(Items, SmashBonus) {
    struct Case {
        float fall;
        int level;
        float bonus;
    };
    // Zero, negative and NaN falls give 0. The level-0 cases fit 4 per block up to 3 blocks, 2 per
    // block up to 8, then 1 per block (10 gives 12 + 10 + 2 = 24). Each level then adds half the
    // fall (level 2 at 10 gives 24 + 10 = 34).
    const Case cases[] = {
        {0, 0, 0},       {-5, 3, 0},   {2, 0, 8},       {3, 0, 12},  {5, 0, 16},
        {8, 0, 22},      {10, 0, 24},  {10, 2, 34},     {1.5f, 1, 6.75f},
        {std::numeric_limits<float>::quiet_NaN(), 5, 0},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(items::smash_bonus(c.fall, c.level), c.bonus) << c.fall;
}

TEST(Items, CanStackWith) {
    Item steak = stack_of(items::STEAK, 3);
    Item labelled = steak;
    labelled.label = 3;
    // Kind 12 is a block kind, given wear and work values to show those fields do not stop
    // stacking.
    Item worn = stack_of(12, 5);
    worn.damage = 7;
    worn.work = 2;
    // A plain Book with one enchant bit set, used for the enchanted-versus-plain cases.
    Item enchanted_book = stack_of(items::BOOK, 1);
    enchanted_book.enchants = 0x01;
    struct Case {
        const char* what;
        Item a, b;
        bool stacks;
    };
    // Stacking needs the same kind, the same label and no enchantments: even two identically
    // enchanted books refuse. Tools, armour, wings, mace and striker never stack, even with
    // identical copies.
    const Case cases[] = {
        {"same plain stacks", steak, stack_of(items::STEAK, 60), true},
        {"labels differ", steak, labelled, false},
        {"wear and work ignored", stack_of(12, 5), worn, true},
        {"different kinds", stack_of(12, 1), stack_of(3, 1), false},
        {"enchanted book vs plain book", enchanted_book, stack_of(items::BOOK, 1), false},
        {"both enchanted the same", enchanted_book, enchanted_book, false},
        {"tools", stack_of(items::IRON_SWORD, 1), stack_of(items::IRON_SWORD, 1), false},
        {"armour", stack_of(items::IRON_HELM, 1), stack_of(items::IRON_HELM, 1), false},
        {"wings", stack_of(items::STORMWINGS, 1), stack_of(items::STORMWINGS, 1), false},
        {"mace", stack_of(items::MACE, 1), stack_of(items::MACE, 1), false},
        {"striker", stack_of(items::EMBER_STRIKER, 1), stack_of(items::EMBER_STRIKER, 1), false},
    };
    // Each pair is tried both ways, so can_stack_with must be symmetric.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.can_stack_with(c.b), c.stacks) << c.what;
        EXPECT_EQ(c.b.can_stack_with(c.a), c.stacks) << c.what;
    }
}

TEST(Items, DurabilityFraction) {
    Item sword = stack_of(items::WOODEN_SWORD, 1);
    // A wooden sword wears out at 60, so 15 damage leaves 45/60 = 0.75, and damage past 60 clamps
    // to 0 rather than going negative.
    EXPECT_FLOAT_EQ(*sword.durability_fraction(), 1.0f);
    sword.damage = 15;
    EXPECT_FLOAT_EQ(*sword.durability_fraction(), 0.75f);
    sword.damage = 500;  // past the max wear
    EXPECT_FLOAT_EQ(*sword.durability_fraction(), 0.0f);
    EXPECT_FALSE(stack_of(items::STICK, 1).durability_fraction().has_value());
    EXPECT_EQ(stack_of(items::STICK, 1).name(), "Stick");
}

// The fixture clears the shared label table around every test so that ids and sizes cannot leak
// from one test into another.
class ItemLabels : public testing::Test {
protected:
    void SetUp() override { items::set_labels({}); }
    void TearDown() override { items::set_labels({}); }
};

TEST_F(ItemLabels, NewIdsFollowTheLargest) {
    EXPECT_TRUE(items::labels().empty());
    // An empty table hands out 1; set_labels then replaces the whole table, so "first" is gone and
    // the next id follows the largest, 7, giving 8.
    EXPECT_EQ(items::new_label("first"), 1u);
    items::set_labels({{1, "a"}, {7, "b"}});
    EXPECT_EQ(items::new_label("c"), 8u);
    Item it = stack_of(items::IRON_SWORD, 1);
    it.label = 8;
    EXPECT_EQ(items::label(it), "c");
    // Label 0 means unlabelled, and 5 is a gap in the table; both look up as nothing.
    it.label = 0;
    EXPECT_FALSE(items::label(it).has_value());
    it.label = 5;
    EXPECT_FALSE(items::label(it).has_value());
    EXPECT_EQ(items::labels().size(), 3u);
}

TEST_F(ItemLabels, TheReservedIdsAreNeverUsed) {
    // A loaded table cannot carry the ids that mean "none" or that have no successor.
    items::set_labels({{0, "zero"}, {0xFFFFFFFFu, "top"}, {0xFFFFFFFEu, "last"}});
    // Only 0xFFFFFFFE survives loading; 0 and 0xFFFFFFFF are dropped.
    const auto loaded = items::labels();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.begin()->first, 0xFFFFFFFEu);
    // One more than the largest would be 0xFFFFFFFF: the lowest free id is taken instead.
    EXPECT_EQ(items::new_label("x"), 1u);
    // After that fallback, ids keep filling upward from the lowest free one.
    EXPECT_EQ(items::new_label("y"), 2u);
}

// Four threads each take 200 ids from the empty table; 800 entries ending at id 800 mean no id was
// issued twice or skipped.
TEST_F(ItemLabels, ConcurrentNewLabelsGetDistinctIds) {
    constexpr int PER_THREAD = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < PER_THREAD; ++i) items::new_label("n");
        });
    for (auto& t : threads) t.join();
    const auto table = items::labels();
    EXPECT_EQ(table.size(), 4u * PER_THREAD);
    EXPECT_EQ(table.rbegin()->first, 4u * PER_THREAD);
}
