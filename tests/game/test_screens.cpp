/*
 * Unit tests for the inventory-screen helpers in the screens namespace. They cover how a slot
 * press moves items between a slot and the carried stack, which items the slot filters accept,
 * where panels and player slots sit on a 1280 by 720 screen, and how shift-moves route stacks for
 * each screen kind. They also cover crafting and furnace takes, creative-list filtering and
 * scrolling, tooltips, and enchant and forge results. Most tests build a fresh Session, change its
 * inventory, grid or containers directly, call one helper, and then check the slots it touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screens.hpp"
#include "xp.hpp"

namespace qm {
namespace {

using screens::SlotAction;

// Builds a bare Item of the given kind and count, with every other field left at its default, so
// equality checks compare only kind and count.
Item stack(ItemKind kind, std::uint32_t count) {
    Item it;
    it.kind = kind;
    it.count = count;
    return it;
}
// Raw kind numbers for items that the tests use without an items:: name.
constexpr ItemKind OAK_LOG = 5, OAK_PLANKS = 8, SAND = 10, IRON_ORE = 14, STONE = 3;

// Each test that needs a session builds a new one from a new world, so inventory, grid, cursor and
// sound state never carry over between tests.
Session test_session() { return Session::start(WorldData::make_new("Screens", "survival", 99), false, "Ann"); }

// A table of single presses. Each row gives the slot and carried stack going in, the button and
// shift flags, whether the helm filter applies, and the action and both stacks expected
// afterwards.
TEST(Screens, SlotPressRules) {
    struct Case {
        const char* name;
        Slot slot, carried;
        bool primary, secondary, quick;
        bool helm_filter;
        SlotAction action;
        Slot slot_after, carried_after;
    };
    // A helm stands in for any item that the head-slot filter accepts; dirt (kind 2) stands for
    // one it refuses.
    const Item dirt = stack(2, 10), helm = stack(items::DIAMOND_HELM, 1);
    const std::vector<Case> cases{
        {"no press", dirt, std::nullopt, false, false, false, false, SlotAction::None, dirt, std::nullopt},
        {"empty slot, nothing carried", std::nullopt, std::nullopt, true, false, false, false, SlotAction::Clicked,
         std::nullopt, std::nullopt},
        {"pick up", dirt, std::nullopt, true, false, false, false, SlotAction::Clicked, std::nullopt, dirt},
        {"take half", dirt, std::nullopt, false, true, false, false, SlotAction::Clicked, stack(2, 5), stack(2, 5)},
        {"shift on a stack leaves the carried one", dirt, stack(STONE, 3), true, false, true, false,
         SlotAction::QuickMove, dirt, stack(STONE, 3)},
        {"shift on an empty slot places", std::nullopt, stack(STONE, 3), true, false, true, false, SlotAction::Clicked,
         stack(STONE, 3), std::nullopt},
        {"filter refuses", std::nullopt, dirt, true, false, false, true, SlotAction::None, std::nullopt, dirt},
        {"filter takes a helm", std::nullopt, helm, true, false, false, true, SlotAction::Clicked, helm, std::nullopt},
        {"same kind goes through", helm, helm, true, false, false, true, SlotAction::Clicked, helm, helm},
        {"both buttons act as secondary", std::nullopt, stack(2, 4), true, true, false, false, SlotAction::Clicked,
         stack(2, 1), stack(2, 3)},
    };
    // The name is streamed into every expectation so a failing row can be identified.
    for (const Case& c : cases) {
        // The rows are const, but press_slot changes its slot and carried arguments, so it works
        // on copies.
        Slot slot = c.slot, carried = c.carried;
        // Rows without the helm filter wrap accept_all in a Filter so that the press sees no
        // restriction.
        const screens::Filter f = c.helm_filter ? screens::armor_piece(0) : screens::Filter(screens::accept_all);
        // In the shift row with a stack in the slot, press_slot only reports QuickMove and leaves
        // both stacks as they were.
        EXPECT_EQ(screens::press_slot(slot, carried, c.primary, c.secondary, c.quick, f), c.action) << c.name;
        EXPECT_EQ(slot, c.slot_after) << c.name;
        EXPECT_EQ(carried, c.carried_after) << c.name;
    }
}

// armor_piece(0) takes head pieces, 1 takes the Stormwings, and 3 takes boots but not a
// breastplate.
TEST(Screens, Filters) {
    EXPECT_TRUE(screens::armor_piece(0)(stack(items::LEATHER_HOOD, 1)));
    EXPECT_FALSE(screens::armor_piece(3)(stack(items::DIAMOND_BREASTPLATE, 1)));
    EXPECT_TRUE(screens::armor_piece(3)(stack(items::SUNFORGE_BOOTS, 1)));
    EXPECT_TRUE(screens::armor_piece(1)(stack(items::STORMWINGS, 1)));
    EXPECT_FALSE(screens::armor_piece(0)(stack(items::STORMWINGS, 1)));
    EXPECT_TRUE(screens::smeltable(stack(SAND, 1)));
    EXPECT_FALSE(screens::smeltable(stack(items::COAL, 1)));
    EXPECT_TRUE(screens::fuel(stack(items::COAL, 1)));
    EXPECT_TRUE(screens::fuel(stack(34, 1)));  // a chest burns
    EXPECT_FALSE(screens::fuel(stack(STONE, 1)));

    Item sword = stack(items::IRON_SWORD, 1);
    EXPECT_TRUE(screens::enchantable(sword));
    EXPECT_TRUE(screens::gear(sword));
    // Any nonzero enchant bits make the sword no longer enchantable, though it still counts as
    // gear.
    sword.enchants = 0x01;
    EXPECT_FALSE(screens::enchantable(sword));
    EXPECT_FALSE(screens::enchantable(stack(items::ENCHANTED_BOOK, 1)));
    EXPECT_TRUE(screens::gear(stack(items::ENCHANTED_BOOK, 1)));
    EXPECT_TRUE(screens::diamond_gear(stack(items::DIAMOND_SHOVEL, 1)));
    EXPECT_FALSE(screens::diamond_gear(stack(items::IRON_SWORD, 1)));
    // only_kind accepts just the one kind it was built with.
    EXPECT_FALSE(screens::only_kind(items::LUMEN_SHARD)(stack(items::DIAMOND, 1)));
}

TEST(Screens, PanelLayout) {
    // The inventory panel is centred. The far corner checked below at +480, +490 still counts as
    // inside, which fits a 480 by 490 panel: (1280 − 480) / 2 = 400 and (720 − 490) / 2 = 115.
    const screens::Panel inv = screens::panel(ContainerScreen::Inventory, 1280, 720, false);
    EXPECT_FLOAT_EQ(inv.x, 400);
    EXPECT_FLOAT_EQ(inv.y, 115);
    const screens::Panel book = screens::panel(ContainerScreen::CraftingTable, 1280, 720, true);
    // Only the crafting table shifts with the book flag; the furnace below stays centred at 400.
    EXPECT_FLOAT_EQ(book.x, 550);  // 150 right of centre
    EXPECT_FLOAT_EQ(screens::panel(ContainerScreen::Furnace, 1280, 720, true).x, 400);
    EXPECT_FLOAT_EQ(screens::panel(ContainerScreen::Chest, 1280, 720, false).h, 474);
    EXPECT_FLOAT_EQ(screens::panel(ContainerScreen::Creative, 1280, 720, false).h, 528);

    // Slot 0 is the first hotbar cell: 26 px in from the panel's left edge and 90 px above its
    // bottom (115 + 490 = 605).
    const ui::Rect hot0 = screens::player_slot(inv, 0);
    EXPECT_FLOAT_EQ(hot0.x, 426);
    EXPECT_FLOAT_EQ(hot0.y, 605 - 90);
    // Slot 35 is column 8 of the third main row: (35 − 9) / 9 = 2 rows up from the first main row
    // at bottom − 244, with 48 px between cells in both directions.
    const ui::Rect last = screens::player_slot(inv, 35);
    EXPECT_FLOAT_EQ(last.x, 426 + 8 * 48);
    EXPECT_FLOAT_EQ(last.y, 605 - 244 + 96);

    // The recipe book is not outside; elsewhere beyond the panel is.
    EXPECT_FALSE(screens::outside(book, {book.x - 100, book.y + 50}, true));
    EXPECT_TRUE(screens::outside(book, {book.x - 100, book.y + 50}, false));
    // With the book open, 100 px to the left is not outside but 5 px to the left is, so the book's
    // area starts further left than the panel edge.
    EXPECT_TRUE(screens::outside(book, {book.x - 5, book.y + 50}, true));
    EXPECT_FALSE(screens::outside(inv, {inv.x + 480, inv.y + 490}, false));
}

// Slots 0 to 8 are the hotbar and 9 to 35 the main rows. Each step below depends on what earlier
// steps left in place.
TEST(Screens, QuickMoveByScreen) {
    Session s = test_session();
    auto& slots = s.inventory.slots;
    const ContainerScreen inventory{ContainerScreen::Inventory, 0, 0, 0};

    // A helm goes on the head, a second one to the main rows.
    slots[0] = stack(items::DIAMOND_HELM, 1);
    screens::quick_move(s, 0, inventory);
    EXPECT_EQ(s.inventory.armor[0], stack(items::DIAMOND_HELM, 1));
    EXPECT_FALSE(slots[0]);
    // The head is already taken, so the second helm goes to the first free main-row cell, slot 9.
    slots[1] = stack(items::IRON_HELM, 1);
    screens::quick_move(s, 1, inventory);
    EXPECT_EQ(slots[9], stack(items::IRON_HELM, 1));
    EXPECT_EQ(s.inventory.armor[0]->kind, items::DIAMOND_HELM);

    // Crafting table: hotbar to main rows, never the grid.
    slots[2] = stack(STONE, 5);
    // Slot 9 still holds the iron helm, so the stone lands in slot 10.
    screens::quick_move(s, 2, {ContainerScreen::CraftingTable, 0, 0, 0});
    EXPECT_EQ(slots[10], stack(STONE, 5));
    EXPECT_TRUE(std::all_of(s.craft_grid.begin(), s.craft_grid.end(), [](const Slot& c) { return !c; }));
    // And from the main rows back to the hotbar.
    screens::quick_move(s, 10, {ContainerScreen::CraftingTable, 0, 0, 0});
    // Slot 0 is free again after the first helm moved to the head.
    EXPECT_EQ(slots[0], stack(STONE, 5));
}

// The furnace's Furnace reference points into the world's container map. Changes made through it
// are what quick_move sees.
TEST(Screens, QuickMoveIntoFurnaceAndChest) {
    Session s = test_session();
    auto& slots = s.inventory.slots;
    const BlockPos fp{1, 70, 1}, cp{2, 70, 2};
    s.world.containers.emplace(fp, Container::new_furnace());
    s.world.containers.emplace(cp, Container::new_chest());
    Container::Furnace& f = *s.world.containers.at(fp).furnace();
    const ContainerScreen furnace{ContainerScreen::Furnace, fp.x, fp.y, fp.z};

    // Coal tops up the fuel; the rest goes to the other section.
    f.fuel = stack(items::COAL, 60);
    slots[0] = stack(items::COAL, 10);
    // 60 + 10 would pass the 64 cap, so the fuel takes 4 and the remaining 6 go to the first free
    // main-row cell.
    screens::quick_move(s, 0, furnace);
    EXPECT_EQ(f.fuel->count, 64u);
    EXPECT_EQ(slots[9], stack(items::COAL, 6));

    // Sand merges into Sand; Iron Ore does not fit beside it and changes sections.
    f.input = stack(SAND, 3);
    slots[1] = stack(SAND, 7);
    screens::quick_move(s, 1, furnace);
    EXPECT_EQ(f.input, stack(SAND, 10));
    slots[2] = stack(IRON_ORE, 4);
    // The input already holds Sand, so the ore skips the furnace. Slot 9 has the coal, so the ore
    // goes to slot 10.
    screens::quick_move(s, 2, furnace);
    EXPECT_EQ(f.input, stack(SAND, 10));
    EXPECT_EQ(slots[10], stack(IRON_ORE, 4));

    // A full chest and full main rows: the stack stays where it was.
    auto& chest = s.world.containers.at(cp).chest()->slots;
    // Fills every chest cell; the loop after it fills all 27 main-row cells, leaving no target for
    // the planks.
    for (Slot& c : chest) c = stack(STONE, 64);
    for (std::size_t i = 9; i < 36; ++i) slots[i] = stack(STONE, 64);
    slots[3] = stack(OAK_PLANKS, 20);
    screens::quick_move(s, 3, {ContainerScreen::Chest, cp.x, cp.y, cp.z});
    EXPECT_EQ(slots[3], stack(OAK_PLANKS, 20));
    // With room in the chest it goes there first.
    chest[26].reset();
    // The one freed chest cell takes all 20 planks, since the chest is tried before the main rows.
    screens::quick_move(s, 3, {ContainerScreen::Chest, cp.x, cp.y, cp.z});
    EXPECT_EQ(chest[26], stack(OAK_PLANKS, 20));
    EXPECT_FALSE(slots[3]);
}

// The first flag alone drops the whole carried stack; the second flag, alone or with the first,
// drops one item.
TEST(Screens, DroppingOutsideThePanel) {
    Slot carried = stack(STONE, 5);
    EXPECT_EQ(screens::take_drop(carried, false, true), stack(STONE, 1));
    EXPECT_EQ(carried, stack(STONE, 4));
    EXPECT_EQ(screens::take_drop(carried, true, true), stack(STONE, 1));  // both buttons: one item
    EXPECT_EQ(screens::take_drop(carried, true, false), stack(STONE, 3));
    EXPECT_FALSE(carried);
    carried = stack(STONE, 1);
    EXPECT_EQ(screens::take_drop(carried, false, true), stack(STONE, 1));
    EXPECT_FALSE(carried);
    // With nothing carried, no drop is produced.
    EXPECT_FALSE(screens::take_drop(carried, true, false));

    Player p;
    p.pos = {0, 64, 0};
    p.yaw = 0;
    p.pitch = 0;
    // At yaw 0 and pitch 0 the player faces −z. The throw starts 0.4 ahead of the eye and 0.3
    // below it, moving 6 forward and 1.5 up.
    const screens::Throw t = screens::drop_throw(p);
    EXPECT_NEAR(t.pos.z, -0.4f, 1e-5);
    EXPECT_NEAR(t.pos.y, 64 + p.eye_height - 0.3f, 1e-5);
    EXPECT_NEAR(t.vel.z, -6.0f, 1e-5);
    EXPECT_NEAR(t.vel.y, 1.5f, 1e-5);
}

TEST(Screens, TakingACraftingResult) {
    Session s = test_session();
    // The session may have queued sounds while starting; clearing them lets the counts below
    // include only craft clicks.
    s.sounds.clear();
    // No recipe: nothing, not even a sound.
    screens::take_craft(s, 2, false);
    EXPECT_TRUE(s.sounds.empty());

    // A plain take carries the result; a different carried stack blocks it but still clicks.
    s.craft_grid[0] = stack(OAK_LOG, 2);
    // One log makes four planks and uses up one of the two logs.
    screens::take_craft(s, 2, false);
    EXPECT_EQ(s.cursor_stack, stack(OAK_PLANKS, 4));
    EXPECT_EQ(s.craft_grid[0], stack(OAK_LOG, 1));
    s.cursor_stack = stack(STONE, 1);
    screens::take_craft(s, 2, false);
    EXPECT_EQ(s.craft_grid[0], stack(OAK_LOG, 1));
    // Two clicks in total: the successful take and the blocked one.
    EXPECT_EQ(s.sounds.size(), 2u);

    // Shift: rounds until the inventory would overflow, at most 64.
    s.cursor_stack.reset();
    for (std::size_t i = 0; i < 36; ++i) s.inventory.slots[i] = stack(STONE, 64);
    // 56 planks leave room for 8 more, which is two rounds of four; every other cell is full of
    // stone.
    s.inventory.slots[0] = stack(OAK_PLANKS, 56);  // room for two rounds of four
    s.craft_grid[0] = stack(OAK_LOG, 10);
    screens::take_craft(s, 2, true);
    EXPECT_EQ(s.inventory.slots[0], stack(OAK_PLANKS, 64));
    EXPECT_EQ(s.craft_grid[0], stack(OAK_LOG, 8));

    for (std::size_t i = 0; i < 36; ++i) s.inventory.slots[i].reset();
    s.craft_grid[0] = stack(OAK_LOG, 64);
    // 64 logs give 64 rounds of four, 256 planks in total. They fit in four empty stacks, so the
    // grid is emptied.
    screens::take_craft(s, 2, true);
    EXPECT_FALSE(s.craft_grid[0]);
    std::uint32_t planks = 0;
    for (const Slot& c : s.inventory.slots)
        if (c && c->kind == OAK_PLANKS) planks += c->count;
    EXPECT_EQ(planks, 256u);
}

TEST(Screens, TakingAFurnaceOutput) {
    std::array<Slot, 36> player{};
    for (Slot& c : player) c = stack(STONE, 64);
    player[4] = stack(items::IRON_INGOT, 62);
    Slot out = stack(items::IRON_INGOT, 3), carried;
    // Slot 4 has room for 2 more ingots (62 to 64), so a shift-take moves 2 of the 3 and returns
    // that count.
    EXPECT_EQ(screens::take_furnace_output(out, carried, player, true), 2u);
    EXPECT_EQ(out, stack(items::IRON_INGOT, 1));

    carried = stack(items::COAL, 1);
    // A carried stack of another kind blocks the take, and 0 is returned.
    EXPECT_EQ(screens::take_furnace_output(out, carried, player, false), 0u);
    carried = stack(items::IRON_INGOT, 5);
    // A carried stack of the same kind absorbs the last ingot: 5 + 1 = 6.
    EXPECT_EQ(screens::take_furnace_output(out, carried, player, false), 1u);
    EXPECT_EQ(carried, stack(items::IRON_INGOT, 6));
    EXPECT_FALSE(out);
}

TEST(Screens, CreativeListAndFilters) {
    const std::vector<ItemKind> all = screens::creative_items();
    // The list has 126 kinds, 58 of them numbered 68 or lower; the kinds in the loop below are
    // left out.
    EXPECT_EQ(all.size(), 126u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](ItemKind k) { return k <= 68; }), 58);
    for (const ItemKind gone : {4, 7, 30, 42, 48, 49, 52, 54, 67, 68})
        EXPECT_EQ(std::find(all.begin(), all.end(), gone), all.end()) << gone;

    // Maps kinds to display names so that the filter results can be compared as text.
    auto names = [](const std::vector<ItemKind>& list) {
        std::vector<std::string> out;
        for (const ItemKind k : list) out.emplace_back(items::item_name(k));
        return out;
    };
    EXPECT_EQ(names(screens::creative_filter(screens::CreativeTab::Search, "ore")),
              (std::vector<std::string>{"Coal Ore", "Iron Ore", "Gold Ore", "Diamond Ore", "Lumen Ore", "Storm Core"}));
    // The query is trimmed and matched without regard to case.
    EXPECT_EQ(screens::creative_filter(screens::CreativeTab::Search, "  IRON  "),
              screens::creative_filter(screens::CreativeTab::Search, "iron"));
    EXPECT_TRUE(screens::creative_filter(screens::CreativeTab::Search, "water").empty());
    EXPECT_EQ(screens::creative_filter(screens::CreativeTab::Search, "").size(), 126u);

    std::size_t total = 0;
    // The sizes of tabs 0 to 3 add up to the full 126, the same count an empty search returns.
    for (std::uint8_t t = 0; t < 4; ++t) total += screens::creative_filter(screens::CreativeTab(t), "").size();
    EXPECT_EQ(total, 126u);
    const auto tools = screens::creative_filter(screens::CreativeTab::ToolsCombat, "");
    EXPECT_NE(std::find(tools.begin(), tools.end(), items::DRIFT_PEARL), tools.end());
    EXPECT_EQ(std::find(tools.begin(), tools.end(), items::APPLE), tools.end());
}

TEST(Screens, CreativeScrollAndTaking) {
    // These limits fit rows of nine: 126 kinds is 14 rows and Search allows 10 rows of scroll; 45
    // kinds fill Nature exactly, and a 46th adds one row.
    EXPECT_FLOAT_EQ(screens::creative_max_scroll(126, screens::CreativeTab::Search), 10);
    EXPECT_FLOAT_EQ(screens::creative_max_scroll(45, screens::CreativeTab::Nature), 0);
    EXPECT_FLOAT_EQ(screens::creative_max_scroll(46, screens::CreativeTab::Nature), 1);
    // A positive wheel delta scrolls up, a negative one down, and the result stays between 0 and
    // the limit.
    EXPECT_FLOAT_EQ(screens::creative_wheel(0, 1, 5), 0);  // never above the first row
    EXPECT_FLOAT_EQ(screens::creative_wheel(0, -1, 5), 1);
    EXPECT_FLOAT_EQ(screens::creative_wheel(5, -1, 5), 5);
    // A delta of 0.005 leaves the position where it was.
    EXPECT_FLOAT_EQ(screens::creative_wheel(3, 0.005f, 5), 3);

    Session s = test_session();
    screens::creative_take(s, items::IRON_SWORD, false, false);
    EXPECT_EQ(s.cursor_stack, stack(items::IRON_SWORD, 1));
    // Taking from the list while holding something clears the cursor instead of picking up.
    screens::creative_take(s, STONE, false, false);  // the list bins what is carried
    EXPECT_FALSE(s.cursor_stack);
    // The first flag takes one item; the plain take below takes a full 64.
    screens::creative_take(s, STONE, true, false);
    EXPECT_EQ(s.cursor_stack, stack(STONE, 1));
    s.cursor_stack.reset();
    screens::creative_take(s, STONE, false, false);
    EXPECT_EQ(s.cursor_stack, stack(STONE, 64));

    for (std::size_t i = 0; i < 9; ++i) s.inventory.slots[i] = stack(SAND, 64);
    // Because every other cell is empty, a sand-only inventory afterwards shows that no stone was
    // added anywhere.
    screens::creative_take(s, STONE, false, true);  // a full hotbar takes nothing
    for (std::size_t i = 0; i < 36; ++i)
        if (s.inventory.slots[i]) {
            EXPECT_EQ(s.inventory.slots[i]->kind, SAND);
        }
}

TEST(Screens, TooltipLinesAndPlace) {
    Item sword = stack(items::STONE_SHOVEL, 1);
    sword.damage = 10;
    auto lines = screens::tooltip_lines(sword);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Stone Shovel");
    // Durability shows what is left of the maximum: 132 − 10 = 122.
    EXPECT_EQ(lines[1].text, "Durability 122 / 132");
    EXPECT_EQ(lines[2].text, "+2.5 attack damage");

    Item named = stack(items::DIAMOND_BREASTPLATE, 1);
    // A level-1 enchant shows its name with no numeral, while level 2 shows "II".
    named.enchants = enchant::pack({{Enchant::Guard, 2}, {Enchant::Renewal, 1}});
    named.label = items::new_label("Aegis");
    lines = screens::tooltip_lines(named);
    EXPECT_EQ(lines[0].text, "Aegis");
    // A custom label replaces the item name and is drawn in gold.
    EXPECT_FLOAT_EQ(lines[0].colour.r, screens::GOLD.r);
    EXPECT_EQ(lines[1].text, "Guard II");
    EXPECT_EQ(lines[2].text, "Renewal");
    EXPECT_EQ(lines.back().text, "+7 armor");

    lines = screens::tooltip_lines(stack(items::GOLDEN_APPLE, 1));
    EXPECT_EQ(lines.back().text, "Restores 4 hunger, heals 8");
    EXPECT_EQ(screens::tooltip_lines(stack(items::COAL, 3)).back().text, "Furnace fuel");

    // Near the corner the tooltip is clamped to keep a 6 px margin: 1280 − 200 − 6 and 720 − 60 −
    // 6.
    const ui::Point near_edge = screens::tooltip_pos({1270, 710}, 200, 60, 1280, 720);
    EXPECT_FLOAT_EQ(near_edge.x, 1280 - 200 - 6);
    EXPECT_FLOAT_EQ(near_edge.y, 720 - 60 - 6);
    const ui::Point free = screens::tooltip_pos({100, 100}, 200, 60, 1280, 720);
    // With room to spare the tooltip sits 16 px right of and 10 px above the pointer.
    EXPECT_FLOAT_EQ(free.x, 116);
    EXPECT_FLOAT_EQ(free.y, 90);
}

TEST(Screens, StationResults) {
    const enchant::Offer offer{{{Enchant::KeenEdge, 2}, {Enchant::Sturdy, 1}}, 8, 3};
    // The title shows only the first enchant; the rest are hidden behind "?".
    EXPECT_EQ(screens::offer_title(offer), "Keen Edge II + ?");
    const std::uint32_t level30 = std::uint32_t(xp::points_for_level(30));
    EXPECT_FALSE(screens::offer_affordable(offer, false, level30, stack(items::LUMEN_SHARD, 2)));
    EXPECT_TRUE(screens::offer_affordable(offer, false, level30, stack(items::LUMEN_SHARD, 3)));
    // Diamonds do not pay for an offer. Three Lumen Shards plus enough levels are needed: level 7
    // falls short where level 30 does not.
    EXPECT_FALSE(screens::offer_affordable(offer, false, level30, stack(items::DIAMOND, 64)));
    EXPECT_FALSE(screens::offer_affordable(offer, false, std::uint32_t(xp::points_for_level(7)), stack(items::LUMEN_SHARD, 3)));
    // With the second argument true, the offer is affordable even with no points and no shards.
    EXPECT_TRUE(screens::offer_affordable(offer, true, 0, std::nullopt));

    Item pick = stack(items::DIAMOND_PICKAXE, 1);
    pick.damage = 40;
    pick.label = 7;
    // Forging swaps the kind and keeps damage and label.
    const Slot up = screens::forge_result(pick, stack(items::SUNFORGE_INGOT, 2));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->kind, items::SUNFORGE_PICKAXE);
    EXPECT_EQ(up->damage, 40);
    EXPECT_EQ(up->label, 7u);
    // The upgrade needs Sunforge Ingots, and an iron sword cannot be forged.
    EXPECT_FALSE(screens::forge_result(pick, stack(items::DIAMOND, 2)));
    EXPECT_FALSE(screens::forge_result(stack(items::IRON_SWORD, 1), stack(items::SUNFORGE_INGOT, 1)));
}

}  // namespace
}  // namespace qm
