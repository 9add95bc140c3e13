/*
 * Checks slot vectors and Inventory: merging stacks into slots, the click rules for moving stacks
 * between a slot and the carried stack, adding and finding in 36 general slots, wrapping the
 * selection, equipping armour, wear on armour and on the held tool, and the 41-entry saved form
 * with its repair of bad data. A Slot is empty or holds an Item and compares with ==, so each case
 * states the full contents before and after.
 */
#include "items.hpp"

#include <gtest/gtest.h>

using namespace qm;

namespace {

Item stack_of(ItemKind kind, std::uint32_t count) { return Item{.kind = kind, .count = count}; }
Item labelled(Item it, std::uint32_t label) {
    it.label = label;
    return it;
}
// 0x01 packs Keen Edge I, which is enough to make the stack count as enchanted.
Item enchanted(Item it) {
    it.enchants = 0x01;
    return it;
}

// Block kinds from of_block serve as ordinary stacks with a limit of 64.
constexpr ItemKind COBBLE = items::of_block(Block::Cobblestone);
constexpr ItemKind SAND = items::of_block(Block::Sand);
constexpr ItemKind TORCH = items::of_block(Block::Torch);

}  // namespace

TEST(SlotList, AddToSlots) {
    struct Case {
        const char* what;
        std::vector<Slot> before;
        Item stack;
        std::vector<Slot> after;
        Slot rest;
    };
    const Slot none;
    // add_to_slots first tops up matching stacks, then fills empty slots from the front, up to 64
    // per stack, and returns what did not fit or an empty Slot. Tools and enchanted items take a
    // slot each, and stacks with different labels never join.
    const Case cases[] = {
        {"fills empties in order", {none, none, none}, stack_of(COBBLE, 100),
         {stack_of(COBBLE, 64), stack_of(COBBLE, 36), none}, none},
        {"merging before empty slots", {none, stack_of(COBBLE, 60), none}, stack_of(COBBLE, 10),
         {stack_of(COBBLE, 6), stack_of(COBBLE, 64), none}, none},
        {"labelled never joins unlabelled", {stack_of(COBBLE, 1), none}, labelled(stack_of(COBBLE, 2), 4),
         {stack_of(COBBLE, 1), labelled(stack_of(COBBLE, 2), 4)}, none},
        {"same label joins", {labelled(stack_of(COBBLE, 1), 4)}, labelled(stack_of(COBBLE, 2), 4),
         {labelled(stack_of(COBBLE, 3), 4)}, none},
        {"enchanted never merges", {enchanted(stack_of(items::BOOK, 1)), none}, enchanted(stack_of(items::BOOK, 1)),
         {enchanted(stack_of(items::BOOK, 1)), enchanted(stack_of(items::BOOK, 1))}, none},
        {"tools take one slot each", {none, none, none}, stack_of(items::WOODEN_PICKAXE, 2),
         {stack_of(items::WOODEN_PICKAXE, 1), stack_of(items::WOODEN_PICKAXE, 1), none}, none},
        {"leftover keeps its fields", {stack_of(COBBLE, 63)}, labelled(stack_of(COBBLE, 5), 0),
         {stack_of(COBBLE, 64)}, stack_of(COBBLE, 4)},
        {"count zero places nothing", {none}, stack_of(COBBLE, 0), {none}, none},
        {"no room", {stack_of(SAND, 64)}, stack_of(COBBLE, 3), {stack_of(SAND, 64)}, stack_of(COBBLE, 3)},
    };
    // A label of 0 compares equal to an unset one, which is why the 'leftover keeps its fields'
    // stack merges into plain Cobblestone.
    for (const Case& c : cases) {
        std::vector<Slot> slots = c.before;
        const Slot rest = items::add_to_slots(slots, c.stack);
        EXPECT_EQ(slots, c.after) << c.what;
        EXPECT_EQ(rest, c.rest) << c.what;
    }
}

TEST(SlotList, WornStackFillsAnEmptySlotAsACopy) {
    Item worn = stack_of(items::IRON_SWORD, 1);
    worn.damage = 9;
    worn.work = 3;
    worn.label = 2;
    // 0x21 packs Keen Edge at level 2.
    worn.enchants = 0x21;
    std::vector<Slot> slots(2);
    // The single worn, enchanted, labelled sword goes whole into the first empty slot, with every
    // field kept and nothing left over.
    EXPECT_FALSE(items::add_to_slots(slots, worn).has_value());
    EXPECT_EQ(slots[0], worn);
}

TEST(SlotList, ClickSlot) {
    struct Case {
        const char* what;
        Slot slot, carried;
        bool secondary;
        Slot slot_after, carried_after;
    };
    const Slot none;
    const Item sword = stack_of(items::IRON_SWORD, 1);
    Item other_sword = sword;
    other_sword.damage = 40;
    // A primary click picks up all, puts down all, merges up to 64, or swaps when kinds or labels
    // differ. A secondary click picks up half rounded up (7 gives 4 carried and 3 left), or puts
    // down or merges one. Unstackable items of the same kind swap on a primary click and stay put
    // on a secondary one.
    const Case cases[] = {
        {"both empty", none, none, false, none, none},
        {"pick up all", stack_of(SAND, 7), none, false, none, stack_of(SAND, 7)},
        {"pick up half rounds up", stack_of(SAND, 7), none, true, stack_of(SAND, 3), stack_of(SAND, 4)},
        {"pick up half of one", stack_of(SAND, 1), none, true, none, stack_of(SAND, 1)},
        {"put down all", none, stack_of(SAND, 5), false, stack_of(SAND, 5), none},
        {"put down one", none, stack_of(SAND, 5), true, stack_of(SAND, 1), stack_of(SAND, 4)},
        {"put down the last one", none, stack_of(SAND, 1), true, stack_of(SAND, 1), none},
        {"different kinds swap", stack_of(SAND, 5), stack_of(COBBLE, 2), false, stack_of(COBBLE, 2), stack_of(SAND, 5)},
        {"different kinds swap on secondary", stack_of(SAND, 5), stack_of(COBBLE, 2), true, stack_of(COBBLE, 2),
         stack_of(SAND, 5)},
        {"merge up to the limit", stack_of(SAND, 30), stack_of(SAND, 40), false, stack_of(SAND, 64), stack_of(SAND, 6)},
        {"full slot takes nothing", stack_of(SAND, 64), stack_of(SAND, 6), false, stack_of(SAND, 64), stack_of(SAND, 6)},
        {"merge one", stack_of(SAND, 30), stack_of(SAND, 40), true, stack_of(SAND, 31), stack_of(SAND, 39)},
        {"merge empties the pointer", stack_of(SAND, 30), stack_of(SAND, 4), false, stack_of(SAND, 34), none},
        {"unstackable same kind swaps", sword, other_sword, false, other_sword, sword},
        {"unstackable same kind secondary does nothing", sword, other_sword, true, sword, other_sword},
        {"labels differ: swap", labelled(stack_of(SAND, 2), 1), stack_of(SAND, 3), false, stack_of(SAND, 3),
         labelled(stack_of(SAND, 2), 1)},
        {"enchanted book limit one", stack_of(items::ENCHANTED_BOOK, 1), stack_of(items::ENCHANTED_BOOK, 1), false,
         stack_of(items::ENCHANTED_BOOK, 1), stack_of(items::ENCHANTED_BOOK, 1)},
    };
    for (const Case& c : cases) {
        Slot slot = c.slot, carried = c.carried;
        items::click_slot(slot, carried, c.secondary);
        EXPECT_EQ(slot, c.slot_after) << c.what;
        EXPECT_EQ(carried, c.carried_after) << c.what;
    }
}

TEST(SlotList, SecondClickOnAFullSlotKeepsTheCarriedRest) {
    Slot slot = stack_of(SAND, 30), carried = stack_of(SAND, 40);
    // The second click finds a full slot of the same kind and does nothing instead of swapping
    // back.
    items::click_slot(slot, carried, false);
    items::click_slot(slot, carried, false);
    EXPECT_EQ(slot, stack_of(SAND, 64));
    EXPECT_EQ(carried, stack_of(SAND, 6));
}

TEST(Inventory, AddFindAndScroll) {
    Inventory inv;
    // add returns the count that did not fit: 36 slots of 64 take all but 5.
    EXPECT_EQ(inv.add(COBBLE, 36 * 64 + 5), 5u);
    // find_kind gives the first matching slot index, or nullopt when there is none.
    EXPECT_EQ(inv.find_kind(COBBLE), 0u);
    EXPECT_FALSE(inv.find_kind(SAND).has_value());
    EXPECT_FALSE(inv.offhand.has_value());

    Inventory small;
    small.slots[4] = stack_of(SAND, 1);
    // The existing stack in slot 4 is topped up before any empty slot is used.
    EXPECT_EQ(small.add(SAND, 10), 0u);
    EXPECT_EQ(small.slots[4], stack_of(SAND, 11));
    EXPECT_EQ(small.add(SAND, 0), 0u);
    EXPECT_EQ(small.find_kind(SAND), 4u);

    struct Case {
        std::uint8_t from;
        std::int32_t delta;
        std::uint8_t to;
    };
    // scroll keeps selected in 0..8 with a true modulo: 0 - 1 gives 8, 8 + 10 gives 0 and 0 - 19
    // gives 8. The expected values for the extreme deltas are computed in 64 bits so that no
    // overflow occurs.
    for (const Case& c : {Case{0, -1, 8}, Case{8, 10, 0}, Case{3, 0, 3}, Case{0, -19, 8},
                          Case{5, INT32_MIN, std::uint8_t(((5 + std::int64_t{INT32_MIN}) % 9 + 9) % 9)},
                          Case{5, INT32_MAX, std::uint8_t((5 + std::int64_t{INT32_MAX}) % 9)}}) {
        Inventory s;
        s.selected = c.from;
        s.scroll(c.delta);
        EXPECT_EQ(s.selected, c.to) << int(c.from) << " + " << c.delta;
    }
}

TEST(Inventory, EquipHeld) {
    Inventory inv;
    inv.selected = 2;
    inv.slots[2] = stack_of(items::IRON_BOOTS, 1);
    // Boots go to armor[3] and the held slot is emptied.
    EXPECT_TRUE(inv.equip_held());
    EXPECT_EQ(inv.armor[3], stack_of(items::IRON_BOOTS, 1));
    EXPECT_FALSE(inv.slots[2].has_value());

    inv.slots[2] = stack_of(items::DIAMOND_BOOTS, 1);
    EXPECT_TRUE(inv.equip_held());  // swaps with the worn pair
    EXPECT_EQ(inv.armor[3], stack_of(items::DIAMOND_BOOTS, 1));
    EXPECT_EQ(inv.slots[2], stack_of(items::IRON_BOOTS, 1));

    inv.slots[2] = stack_of(items::STORMWINGS, 1);
    // Stormwings go to armor[1].
    EXPECT_TRUE(inv.equip_held());
    EXPECT_EQ(inv.armor[1], stack_of(items::STORMWINGS, 1));

    inv.slots[2] = stack_of(items::IRON_SWORD, 1);
    const Inventory before = inv;
    // Anything that is not armour returns false and changes nothing, and so does an empty hand.
    EXPECT_FALSE(inv.equip_held());
    EXPECT_EQ(inv.slots, before.slots);
    EXPECT_EQ(inv.armor, before.armor);
    inv.slots[2].reset();
    EXPECT_FALSE(inv.equip_held());
}

TEST(Inventory, ArmourWear) {
    Inventory inv;
    Item wings = stack_of(items::STORMWINGS, 1);
    wings.damage = 430;
    inv.armor[1] = wings;
    // Stormwings wear up to 431 and then stop: a huge hit leaves them at 431 instead of removing
    // them.
    inv.damage_armor(1, 5);
    ASSERT_TRUE(inv.armor[1].has_value());
    EXPECT_EQ(inv.armor[1]->damage, 431);
    inv.damage_armor(1, 100000);
    EXPECT_EQ(inv.armor[1]->damage, 431);

    Item helm = stack_of(items::LEATHER_HOOD, 1);  // max wear 59
    helm.damage = 57;
    inv.armor[0] = helm;
    // The next point of wear breaks the hood and empties its slot.
    inv.damage_armor(0, 1);
    EXPECT_EQ(inv.armor[0]->damage, 58);
    inv.damage_armor(0, 1);
    EXPECT_FALSE(inv.armor[0].has_value());

    // Saturating: a huge hit on a fresh piece breaks it without wrapping around.
    inv.armor[2] = stack_of(items::SUNFORGE_GREAVES, 1);
    inv.damage_armor(2, 0xFFFFFFFFu);
    EXPECT_FALSE(inv.armor[2].has_value());

    // Something without wear in an armour slot, and slots out of range, are left alone.
    inv.armor[3] = stack_of(COBBLE, 2);
    inv.damage_armor(3, 10);
    EXPECT_EQ(inv.armor[3], stack_of(COBBLE, 2));
    inv.damage_armor(-1, 10);
    inv.damage_armor(4, 10);
}

TEST(Inventory, HeldToolWear) {
    Inventory inv;
    inv.selected = 1;
    // damage_held_tool returns true only when the tool broke.
    EXPECT_FALSE(inv.damage_held_tool(1));  // empty hand

    Item pick = stack_of(items::WOODEN_PICKAXE, 1);
    pick.damage = 58;
    inv.slots[1] = pick;
    EXPECT_FALSE(inv.damage_held_tool(1));
    EXPECT_EQ(inv.slots[1]->damage, 59);
    // At wear 59 the wooden pickaxe breaks and the held slot is emptied.
    EXPECT_TRUE(inv.damage_held_tool(1));
    EXPECT_FALSE(inv.slots[1].has_value());

    inv.slots[1] = stack_of(items::MACE, 1);
    // The mace takes exactly the wear it is given.
    EXPECT_FALSE(inv.damage_held_tool(3));
    EXPECT_EQ(inv.slots[1]->damage, 3);

    // Armour, Stormwings, sticks and blocks in hand are not tools and stay unchanged even at 5000.
    for (ItemKind k : {items::STORMWINGS, items::IRON_HELM, items::STICK, COBBLE}) {
        inv.slots[1] = stack_of(k, 1);
        EXPECT_FALSE(inv.damage_held_tool(5000)) << k;
        EXPECT_EQ(inv.slots[1], stack_of(k, 1)) << k;
    }
}

TEST(Inventory, SavedFormRoundTrip) {
    Inventory inv;
    inv.slots[0] = stack_of(COBBLE, 12);
    Item sword = stack_of(items::IRON_SWORD, 1);
    sword.damage = 17;
    sword.enchants = 0x2201;
    sword.work = 2;
    sword.label = 9;
    inv.slots[35] = sword;
    inv.offhand = stack_of(TORCH, 3);
    inv.armor[0] = stack_of(items::IRON_HELM, 1);
    inv.armor[1] = stack_of(items::STORMWINGS, 1);
    inv.selected = 5;

    // The saved order is the 36 general slots, then the offhand at 36, then armor[0..3] at 37..40.
    const auto saved = inv.to_saved();
    ASSERT_EQ(saved.size(), 41u);
    EXPECT_EQ(saved[36], inv.offhand);
    EXPECT_EQ(saved[37], inv.armor[0]);
    EXPECT_EQ(saved[38], inv.armor[1]);

    const Inventory back = Inventory::from_saved(saved);
    EXPECT_EQ(back.slots, inv.slots);
    EXPECT_EQ(back.offhand, inv.offhand);
    EXPECT_EQ(back.armor, inv.armor);
    EXPECT_EQ(back.selected, 0);  // not part of the saved form
}

TEST(Inventory, FromSavedRepairsBadLists) {
    const Slot none;
    // Any length, empty and over-long included.
    for (std::size_t n : {0u, 1u, 36u, 37u, 40u, 41u, 500u}) {
        std::vector<Slot> saved(n, stack_of(COBBLE, 1));
        const Inventory inv = Inventory::from_saved(saved);
        // Entries past the end of the list load as empty.
        for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(inv.slots[i].has_value(), i < n) << n;
        if (n <= 36) {
            EXPECT_FALSE(inv.offhand.has_value()) << n;
        }
        // Cobblestone in an armour entry cannot be worn; with full general slots it goes to the
        // offhand only when that is empty, and is dropped otherwise.
        for (const Slot& a : inv.armor) EXPECT_FALSE(a.has_value()) << n;
    }

    std::vector<Slot> saved(40);  // no boots entry
    // Counts above a kind's stack limit are cut to it: 200 torches become 64, 3 swords become 1
    // and 65 sand become 64.
    saved[0] = stack_of(TORCH, 200);
    // Count 0 and kinds 0, 99 and 168 load as empty slots.
    saved[1] = stack_of(COBBLE, 0);
    saved[2] = stack_of(0, 5);
    saved[3] = stack_of(99, 5);
    saved[4] = stack_of(168, 5);
    saved[5] = stack_of(items::IRON_SWORD, 3);
    saved[36] = stack_of(SAND, 65);
    saved[37] = stack_of(items::DIAMOND_SWORD, 1);  // not a helm
    saved[38] = stack_of(items::STORMWINGS, 1);
    saved[39] = stack_of(items::IRON_HELM, 1);  // helm in the legs entry
    // Armour entries holding the wrong piece move to the first free general slot, in entry order.
    // The sword from the head entry takes slot 1, freed by the zero count, and the helm from the
    // legs entry takes slot 2.
    const Inventory inv = Inventory::from_saved(saved);
    EXPECT_EQ(inv.slots[0], stack_of(TORCH, 64));
    EXPECT_EQ(inv.slots[1], stack_of(items::DIAMOND_SWORD, 1));  // first free general slot
    EXPECT_EQ(inv.slots[2], stack_of(items::IRON_HELM, 1));
    EXPECT_EQ(inv.slots[3], none);
    EXPECT_EQ(inv.slots[4], none);
    EXPECT_EQ(inv.slots[5], stack_of(items::IRON_SWORD, 1));
    EXPECT_EQ(inv.offhand, stack_of(SAND, 64));
    EXPECT_EQ(inv.armor[0], none);
    EXPECT_EQ(inv.armor[1], stack_of(items::STORMWINGS, 1));
    EXPECT_EQ(inv.armor[2], none);
    EXPECT_EQ(inv.armor[3], none);
}

TEST(Inventory, MisplacedArmourEntryGoesToTheOffhandWhenTheSlotsAreFull) {
    // All general slots and both final entries hold Cobblestone, and only the offhand entry is
    // empty.
    std::vector<Slot> saved(41, stack_of(COBBLE, 64));
    saved[36].reset();
    saved[37] = stack_of(items::GOLD_BOOTS, 1);
    saved[38] = stack_of(items::IRON_BOOTS, 1);
    const Inventory inv = Inventory::from_saved(saved);
    EXPECT_EQ(inv.offhand, stack_of(items::GOLD_BOOTS, 1));  // the second one is dropped
    EXPECT_FALSE(inv.armor[0].has_value());
    EXPECT_FALSE(inv.armor[1].has_value());
    // The Cobblestone of the last two entries finds no room either.
    for (const Slot& a : inv.armor) EXPECT_FALSE(a.has_value());
    for (const Slot& s : inv.slots) EXPECT_EQ(s, stack_of(COBBLE, 64));
}
