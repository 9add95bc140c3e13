// The container screens. Immediate-mode: each frame draws the open screen from the session and acts
// on the pointer in drawing order; nothing is kept between frames but what the session holds.

#include "screens.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "game.hpp"
#include "shell.hpp"
#include "touch.hpp"
#include "xp.hpp"

namespace qm {
namespace screens {

using ui::Color;
using ui::Rect;

namespace {

// Armour kinds are recognised by number alone: 132 through 147 and 162 through 165. armor_piece,
// enchantable, gear and tab_of all rely on this same test.
bool is_armour_kind(ItemKind k) { return (k >= 132 && k <= 147) || (k >= 162 && k <= 165); }
// A kind counts as a tool whenever the item tables give it a tool type. The tier and type from the
// same lookup feed the attack line in tooltip_lines.
bool is_tool_kind(ItemKind k) { return items::tool_info(k).type != items::NO_TOOL; }

// The furnace fuel cell accepts only these kinds. fuel() scans the list linearly, and
// tooltip_lines tags the same kinds as furnace fuel.
constexpr std::array<ItemKind, 15> FUEL = {100, 101, 102, 103, 113, 117, 118, 5, 8, 9, 17, 19, 34, 37, 38};

// Takes one item off every non-empty crafting cell.
void consume_grid(std::span<Slot> cells) {
    for (Slot& c : cells) {
        if (!c) continue;
        if (c->count <= 1)
            c.reset();
        else
            --c->count;
    }
}

// Each byte is passed to std::tolower as unsigned char, because a negative char value there is
// undefined. The creative search uses this for case-insensitive matching.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips the six ASCII whitespace characters from both ends. An empty string, or one made only of
// whitespace, yields an empty string.
std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

// Levels 1 to 10 map to numerals, so level 3 gives "III". Zero or anything above 10 shows "?".
std::string roman_level(std::uint32_t n) {
    static constexpr std::array<const char*, 10> R{"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
    return n >= 1 && n <= 10 ? R[n - 1] : "?";
}

// %g keeps whole values free of a trailing ".0", so 4.0 prints "4" and 3.5 prints "3.5".
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

}  // namespace

// ---- Filters and the slot rule ----

bool accept_all(const Item&) { return true; }

// Builds the filter for one armour cell, index 0 to 3. In the first range the kind's remainder by
// 4 picks the cell, so kind 137 fits index 1. In the second range the offset from 162 picks it.
// STORMWINGS fit only index 1, the same cell draw_inventory_model reads for wings.
Filter armor_piece(std::uint8_t index) {
    return [index](const Item& it) {
        const ItemKind k = it.kind;
        if (k >= 132 && k <= 147) return k % 4 == index;
        if (k >= 162 && k <= 165) return k - 162 == index;
        return k == items::STORMWINGS && index == 1;
    };
}

// A stack is smeltable when the smelting table has a result for its kind. The furnace input cell
// and quick_move both use this.
bool smeltable(const Item& it) { return items::smelt_result(it.kind).has_value(); }

bool fuel(const Item& it) { return std::find(FUEL.begin(), FUEL.end(), it.kind) != FUEL.end(); }

// Only blank gear may enter the enchanting table, so anything already enchanted and every
// enchanted book is turned away. Plain books, STORMWINGS, the mace, armour and tools are let in.
bool enchantable(const Item& it) {
    if (it.enchants != 0 || it.kind == items::ENCHANTED_BOOK) return false;
    const ItemKind k = it.kind;
    return k == items::STORMWINGS || k == items::BOOK || k == items::MACE || is_armour_kind(k) || is_tool_kind(k);
}

// Wider than enchantable because the anvil's first cell must also take enchanted books and
// enchanted items, which combining and repairing work on.
bool gear(const Item& it) {
    const ItemKind k = it.kind;
    return k == items::STORMWINGS || k == items::BOOK || k == items::ENCHANTED_BOOK || k == items::MACE ||
           is_armour_kind(k) || is_tool_kind(k);
}

// The forge bench input takes only these listed kinds. forge_result then asks sunforge_upgrade
// whether each one has an upgrade.
bool diamond_gear(const Item& it) {
    const ItemKind k = it.kind;
    return k == 110 || k == 111 || k == 112 || k == 116 || (k >= 144 && k <= 147);
}

// Used for cells that hold one material, such as the lumen shard cell and the ingot cell.
Filter only_kind(ItemKind kind) {
    return [kind](const Item& it) { return it.kind == kind; };
}

// Turns one press on a slot into an action. A primary press with the quick modifier on a filled
// slot is reported as QuickMove and left to the caller, because only the caller knows where the
// stack should go. A carried stack the filter refuses still reaches click_slot when the slot holds
// the same kind. Any other refused stack makes the press do nothing.
SlotAction press_slot(Slot& slot, Slot& carried, bool primary, bool secondary, bool quick, const Filter& filter) {
    if (!primary && !secondary) return SlotAction::None;
    if (primary && quick && slot) return SlotAction::QuickMove;
    if (carried && !filter(*carried) && !(slot && slot->kind == carried->kind)) return SlotAction::None;
    items::click_slot(slot, carried, secondary);
    return SlotAction::Clicked;
}

// ---- Layout ----

Panel panel(std::int32_t kind, float width, float height, bool book) {
    // Panels are 480 wide. The height depends on the screen: 474 for chests, 528 for the creative
    // list and 490 for the rest.
    Panel p;
    p.h = kind == ContainerScreen::Chest ? 474.0f : kind == ContainerScreen::Creative ? 528.0f : 490.0f;
    const bool crafting = kind == ContainerScreen::Inventory || kind == ContainerScreen::CraftingTable;
    // With the recipe book beside a crafting screen, the 300 px book and the panel are centred
    // together and the panel is moved right by the book's width. On a 1280-wide screen x = (1280 −
    // 780) / 2 + 300 = 550, which leaves the book at x − 312 = 238; without the book x is 400.
    const float shift = book && crafting ? 300.0f : 0.0f;
    p.x = (width - 480.0f - shift) / 2.0f + shift;
    p.y = (height - p.h) / 2.0f;
    return p;
}

// Player slots sit on a 48 px pitch. Indices 0 to 8 form the hotbar row 90 px above the panel
// bottom. Indices from 9 fill rows of nine starting 244 px above the bottom, so index 20 is row 1,
// column 2, at left + 96 and bottom − 196.
Rect player_slot(const Panel& p, std::size_t i) {
    if (i < Inventory::HOTBAR) return {p.left() + 48.0f * float(i), p.bottom() - 90.0f, 44, 44};
    const std::size_t r = (i - 9) / 9, c = (i - 9) % 9;
    return {p.left() + 48.0f * float(c), p.bottom() - 244.0f + 48.0f * float(r), 44, 44};
}

// A point is inside when it hits the panel or, with the book shown, the book's 300 px strip 312 px
// to the left. Only outside points let a carried stack be dropped.
bool outside(const Panel& p, ui::Point q, bool book_shown) {
    if (p.rect().contains(q)) return false;
    if (book_shown && Rect{p.x - 312.0f, p.y, 300.0f, p.h}.contains(q)) return false;
    return true;
}

// Indexed by screen kind in this order. Kinds outside 0 to 7 get an empty title.
std::string_view title(std::int32_t kind) {
    static constexpr std::array<std::string_view, 8> T{"Inventory", "Crafting Table",   "Furnace", "Chest",
                                                       "Creative Inventory", "Enchanting Table", "Anvil", "Forge Bench"};
    return kind >= 0 && kind < 8 ? T[std::size_t(kind)] : "";
}

// ---- Moving stacks ----

void quick_move(Session& s, std::size_t index, const ContainerScreen& screen) {
    // Only inventory slots below GENERAL take part. The stack is lifted out first, so add_to_slots
    // never finds it in its own slot.
    if (index >= Inventory::GENERAL) return;
    Slot& source = s.inventory.slots[index];
    if (!source) return;
    Item stack = *source;
    source.reset();
    const std::span<Slot> all(s.inventory.slots);
    // Hotbar stacks go to the slots after the hotbar, and main-row stacks go to the hotbar. This
    // swap is the fallback after any container target below.
    const std::span<Slot> other = index < Inventory::HOTBAR ? all.subspan(9) : all.first(9);
    const BlockPos at{screen.x, screen.y, screen.z};
    // The container is looked up only when needed, so the inventory screen never searches the
    // world's container map.
    auto container = [&]() -> Container* {
        const auto it = s.world.containers.find(at);
        return it == s.world.containers.end() ? nullptr : &it->second;
    };

    switch (screen.kind) {
        case ContainerScreen::Inventory:
            // On the inventory screen a wearable piece goes whole into its armour slot, but only
            // when that slot is empty. Otherwise the stack falls through to the hotbar/main swap.
            if (const auto a = items::armor_slot(stack.kind); a && !s.inventory.armor[*a]) {
                s.inventory.armor[*a] = stack;
                return;
            }
            break;
        case ContainerScreen::Furnace:
            if (Container* c = container(); c && c->furnace()) {
                Container::Furnace& f = *c->furnace();
                // Smeltable stacks try the input cell, and fuel tries the fuel cell. Any other
                // stack keeps left equal to the whole stack, and whatever doesn't fit goes on to
                // the player rows.
                Slot left = stack;
                if (smeltable(stack))
                    left = items::add_to_slots(std::span<Slot>(&f.input, 1), stack);
                else if (fuel(stack))
                    left = items::add_to_slots(std::span<Slot>(&f.fuel, 1), stack);
                if (!left) return;
                stack = *left;
            }
            break;
        case ContainerScreen::Chest:
            if (Container* c = container(); c && c->chest()) {
                // Chest slots fill first, and the rest of the stack goes on to the opposite player
                // rows.
                const Slot left = items::add_to_slots(c->chest()->slots, stack);
                if (!left) return;
                stack = *left;
            }
            break;
        default: break;
    }
    // Leftover that fits nowhere is written back to the source slot, so nothing is lost. A stack
    // that fits entirely leaves the source empty.
    source = items::add_to_slots(other, stack);
}

void to_player(Session& s, Slot& source) {
    // Moves a container or station cell into any player slot. Whatever doesn't fit stays in the
    // cell.
    if (source) source = items::add_to_slots(s.inventory.slots, *source);
}

// Decides what a press outside the panel throws. A secondary press throws one item when two or
// more are carried; with a single item it falls through and throws that one. A primary press
// throws the whole stack, and no press, or nothing carried, throws nothing.
std::optional<Item> take_drop(Slot& carried, bool primary, bool secondary) {
    if (!carried) return std::nullopt;
    if (secondary) {
        if (carried->count >= 2) {
            --carried->count;
            Item one = *carried;
            one.count = 1;
            return one;
        }
    } else if (!primary) {
        return std::nullopt;
    }
    const Item all = *carried;
    carried.reset();
    return all;
}

Throw drop_throw(const Player& p) {
    const float cp = std::cos(p.pitch);
    const Vec3 d{std::sin(p.yaw) * cp, std::sin(p.pitch), -std::cos(p.yaw) * cp};
    Throw t;
    t.pos = {p.pos.x + 0.4f * d.x, p.pos.y + p.eye_height - 0.3f + 0.4f * d.y, p.pos.z + 0.4f * d.z};
    t.vel = {6.0f * d.x, 6.0f * d.y + 1.5f, 6.0f * d.z};
    return t;
}

// Takes from the first n×n cells of the craft grid. Nothing happens unless a recipe matches right
// now.
void take_craft(Session& s, int n, bool quick) {
    const std::span<Slot> cells(s.craft_grid.data(), std::size_t(n * n));
    const Slot first = items::check_recipe(cells, n);
    if (!first) return;
    if (quick) {
        // Shift-crafting repeats up to 64 times. Each round tries the result on a copy of the
        // inventory, and commits the copy and consumes the grid only when all of it fits. It stops
        // once the recipe's kind changes, the ingredients run out or the inventory is full.
        for (int round = 0; round < 64; ++round) {
            const Slot r = items::check_recipe(cells, n);
            if (!r || r->kind != first->kind) break;
            auto copy = s.inventory.slots;
            if (items::add_to_slots(copy, *r)) break;
            s.inventory.slots = copy;
            consume_grid(cells);
        }
    } else if (!s.cursor_stack) {
        consume_grid(cells);
        s.cursor_stack = first;
    } else if (s.cursor_stack->can_stack_with(*first) &&
               std::uint64_t(s.cursor_stack->count) + first->count <= items::stack_limit(first->kind)) {
        consume_grid(cells);
        s.cursor_stack->count += first->count;
    }
    s.play(Sfx::Click, 0.4f);
}

// Returns how many items left the output, which the furnace caller turns into smelting experience.
// A quick take counts only what fit: 10 in the output with 4 left over returns 6. Otherwise the
// whole output goes into an empty cursor, or merges into a matching cursor when the sum fits. A
// partial merge is never made and returns 0.
std::uint32_t take_furnace_output(Slot& output, Slot& carried, std::span<Slot> player, bool quick) {
    if (!output) return 0;
    const std::uint32_t n = output->count;
    if (quick) {
        output = items::add_to_slots(player, *output);
        return n - (output ? output->count : 0);
    }
    if (!carried) {
        carried = output;
        output.reset();
        return n;
    }
    if (carried->can_stack_with(*output) && std::uint64_t(carried->count) + n <= items::stack_limit(output->kind)) {
        carried->count += n;
        output.reset();
        return n;
    }
    return 0;
}

// ---- Station results ----

bool offer_affordable(const enchant::Offer& offer, bool not_survival, std::uint32_t xp_total, const Slot& shards) {
    // Non-survival players pay nothing. Otherwise the level from the experience total must reach
    // both the offer's level cost and its lumen count, and the shard cell must hold at least that
    // many lumen shards. A shard cell holding another kind counts as zero.
    if (not_survival) return true;
    const std::uint32_t level = xp::level_of(xp_total).level;
    const std::uint32_t have = shards && shards->kind == items::LUMEN_SHARD ? shards->count : 0;
    return level >= offer.level_cost && level >= offer.lumen && have >= offer.lumen;
}

// Shows the first enchantment with its level and hides any others behind "+ ?". An offer with no
// enchantments gets an empty title.
std::string offer_title(const enchant::Offer& offer) {
    if (offer.enchants.empty()) return {};
    const enchant::EnchantLevel& e = offer.enchants.front();
    return std::string(enchant::name(e.enchant)) + " " + roman_level(e.level) + (offer.enchants.size() > 1 ? " + ?" : "");
}

// Previews the forge by copying the input whole, so its other fields carry over, and swapping only
// the kind for the upgraded one. Missing cells, a wrong ingot or a kind without an upgrade give no
// result.
Slot forge_result(const Slot& g, const Slot& ingot) {
    if (!g || !ingot || ingot->kind != items::SUNFORGE_INGOT) return std::nullopt;
    const auto kind = items::sunforge_upgrade(g->kind);
    if (!kind) return std::nullopt;
    Item r = *g;
    r.kind = *kind;
    return r;
}

// ---- Creative list ----

std::vector<ItemKind> creative_items() {
    // Kinds 1 to 68 minus the ten left out give 58, FIRST_ITEMS adds 31 and 131 to 167 add 37, so
    // the list holds the 126 reserved. FIRST_ITEMS sets the order in which its kinds appear.
    static constexpr std::array<ItemKind, 10> LEFT_OUT = {4, 7, 30, 42, 48, 49, 52, 54, 67, 68};
    static constexpr std::array<ItemKind, 31> FIRST_ITEMS = {100, 117, 118, 119, 120, 121, 128, 129, 122, 130, 123,
                                                             124, 125, 126, 127, 101, 102, 103, 113, 104, 105, 106,
                                                             114, 107, 108, 109, 115, 110, 111, 112, 116};
    std::vector<ItemKind> out;
    out.reserve(126);
    for (ItemKind k = 1; k <= 68; ++k)
        if (std::find(LEFT_OUT.begin(), LEFT_OUT.end(), k) == LEFT_OUT.end()) out.push_back(k);
    out.insert(out.end(), FIRST_ITEMS.begin(), FIRST_ITEMS.end());
    for (ItemKind k = 131; k <= 167; ++k) out.push_back(k);
    return out;
}

namespace {

// Sorts each kind into one of the four item tabs; Search and Inventory are never returned. Kinds
// up to 68 are Nature when listed in NATURE and building blocks otherwise. Above 68, tools, armour
// and five listed kinds go to tools and combat, and everything else to food and materials.
CreativeTab tab_of(ItemKind k) {
    static constexpr std::array<ItemKind, 26> NATURE = {1,  2,  3,  5,  6,  10, 11, 13, 14, 15, 16, 17, 18,
                                                        19, 20, 21, 22, 23, 27, 28, 29, 35, 36, 39, 43, 44};
    if (k <= 68) {
        return std::find(NATURE.begin(), NATURE.end(), k) != NATURE.end() ? CreativeTab::Nature
                                                                           : CreativeTab::BuildingBlocks;
    }
    if (is_tool_kind(k) || is_armour_kind(k) || k == 131 || k == 151 || k == 153 || k == 156 || k == 166)
        return CreativeTab::ToolsCombat;
    return CreativeTab::FoodMaterials;
}

}  // namespace

// Search keeps every kind whose lowered name contains the trimmed, lowered query, so "  IRON"
// matches names containing "iron"; an empty query keeps every kind. Other tabs keep the kinds
// tab_of assigns them. Either way the order follows creative_items.
std::vector<ItemKind> creative_filter(CreativeTab tab, std::string_view search) {
    std::vector<ItemKind> out;
    const std::string query = lower(trim(search));
    for (const ItemKind k : creative_items()) {
        if (tab == CreativeTab::Search) {
            if (query.empty() || lower(items::item_name(k)).find(query) != std::string::npos) out.push_back(k);
        } else if (tab_of(k) == tab) {
            out.push_back(k);
        }
    }
    return out;
}

// The search tab shows one row fewer because its text field takes a row's space at the top.
std::uint32_t creative_rows_visible(CreativeTab tab) { return tab == CreativeTab::Search ? 4 : 5; }

// Scroll is counted in whole rows. 89 items make (89 + 8) / 9 = 10 rows, so with five visible the
// limit is 5. A list that fits gives 0.
float creative_max_scroll(std::size_t n, CreativeTab tab) {
    const std::size_t rows = (n + 8) / 9, v = creative_rows_visible(tab);
    return rows > v ? float(rows - v) : 0.0f;
}

// Each wheel event moves exactly one row whatever its size, upward for a positive value. Values
// within 0.01 of zero are ignored, and the result is kept within 0 to max.
float creative_wheel(float scroll, float wheel, float max) {
    if (std::abs(wheel) > 0.01f) scroll += wheel > 0 ? -1.0f : 1.0f;
    return std::clamp(scroll, 0.0f, max);
}

// Always builds a full stack of the kind. A quick take puts it into the hotbar and discards
// whatever doesn't fit. A press while carrying anything clears the cursor instead of taking.
// Otherwise the cursor gets the full stack, or one item for a secondary press.
void creative_take(Session& s, ItemKind kind, bool secondary, bool quick) {
    Item stack;
    stack.kind = kind;
    stack.count = items::stack_limit(kind);
    if (quick) {
        (void)items::add_to_slots(std::span<Slot>(s.inventory.slots).first(9), stack);
    } else if (s.cursor_stack) {
        s.cursor_stack.reset();
    } else {
        if (secondary) stack.count = 1;
        s.cursor_stack = stack;
    }
}

// ---- Tooltip ----

std::vector<TipLine> tooltip_lines(const Item& item) {
    // Builds the tooltip rows top to bottom: name, enchantments, durability, armour, attack, food,
    // wing hint and fuel tag. The drawing code only measures and paints them.
    std::vector<TipLine> lines;
    const ItemKind k = item.kind;
    const auto custom = items::label(item);
    const auto enchants = enchant::list(item.enchants);
    // A custom label wins over the kind's name and is shown in gold. An enchanted item without a
    // label gets a light blue name.
    lines.push_back({custom ? *custom : std::string(items::item_name(k)),
                     custom ? GOLD : !enchants.empty() ? Color{0.55f, 0.9f, 1, 1} : TEXT});
    for (const enchant::EnchantLevel& e : enchants) {
        std::string t(enchant::name(e.enchant));
        // These two enchantments are listed without a level numeral.
        if (e.enchant != Enchant::GentleHand && e.enchant != Enchant::Renewal) t += " " + roman_level(e.level);
        lines.push_back({t, {0.72f, 0.62f, 1, 1}});
    }
    if (const auto max = items::max_durability(k)) {
        // Remaining durability is clamped at zero, so damage past the maximum shows 0.
        const int left = std::max(0, int(*max) - int(item.damage));
        lines.push_back({"Durability " + std::to_string(left) + " / " + std::to_string(*max), LABEL});
    }
    if (const int pts = items::armor_points(k); pts > 0)
        lines.push_back({"+" + std::to_string(pts) + " armor", {0.5f, 0.7f, 1, 1}});
    if (const items::ToolInfo ti = items::tool_info(k); ti.type != items::NO_TOOL && ti.tier >= 1 && ti.tier <= 5) {
        static constexpr std::array<float, 5> BASE{4, 5, 6, 7, 8};
        static constexpr std::array<float, 4> LESS{0, 2, 1, 2.5f};
        // Attack is a tier base minus a reduction picked by tool type modulo 4. For example, tier
        // 3 gives base 6, and a type leaving remainder 1 subtracts 2, showing "+4 attack damage".
        lines.push_back({"+" + number(BASE[ti.tier - 1] - LESS[ti.type % 4]) + " attack damage", {0.5f, 0.7f, 1, 1}});
    }
    int food = 0, heal = 0;
    switch (k) {
        case items::APPLE: food = 4; break;
        case items::RAW_PORK:
        case items::RAW_BEEF: food = 3; break;
        case items::COOKED_PORK:
        case items::STEAK: food = 8; break;
        case items::ROTTEN_FLESH: food = 2; break;
        case items::GOLDEN_APPLE:
            food = 4;
            heal = 8;
            break;
        default: break;
    }
    // Only kinds in the switch get a food line, and the heal part appears only for the golden
    // apple.
    if (food > 0)
        lines.push_back({"Restores " + std::to_string(food) + " hunger" + (heal > 0 ? ", heals " + std::to_string(heal) : ""),
                         GOLD});
    // The hint switches to the worn-out text once damage + 1 reaches 432.
    if (k == items::STORMWINGS)
        lines.push_back({item.damage + 1 < 432 ? "Worn on the chest. Jump while falling to glide."
                                               : "Worn out: repair to glide again",
                         {0.4f, 0.85f, 0.8f, 1}});
    if (fuel(item)) lines.push_back({"Furnace fuel", MUTED});
    return lines;
}

// Places the box 16 px right of the pointer and 10 px up, pulled back so its right and bottom
// edges stay 6 px inside the screen. With screen width 800, box width 200 and pointer x 700, it
// lands at x 594.
ui::Point tooltip_pos(ui::Point p, float bw, float bh, float sw, float sh) {
    return {std::min(p.x + 16.0f, sw - bw - 6.0f), std::min(p.y - 10.0f, sh - bh - 6.0f)};
}

// ---- Widgets ----

namespace {

// Shared by every container slot: a dark fill, then either the hover outline with a light wash or
// the plain border.
void slot_frame(plat::Draw2D& d, const Rect& r, bool hovered) {
    ui::rounded_rect(d, r, 5, {0.045f, 0.055f, 0.075f, 0.95f});
    if (hovered) {
        ui::rounded_outline(d, r, 5, 1, BORDER_HOVER);
        ui::rounded_rect(d, r, 5, {1, 1, 1, 0.07f});
    } else {
        ui::rounded_outline(d, r, 5, 1, BORDER);
    }
}

// Draws one flat-coloured triangle, used for arrow heads and the flame.
void tri(plat::Draw2D& d, float x1, float y1, float x2, float y2, float x3, float y3, Color c) {
    const std::array<plat::Vertex2D, 3> v{ui::vertex(x1, y1, 0, 0, c), ui::vertex(x2, y2, 0, 0, c),
                                          ui::vertex(x3, y3, 0, 0, c)};
    const std::array<std::uint16_t, 3> idx{0, 1, 2};
    d.triangles(v, idx);
}

}  // namespace

// Draws a slot with its stack and handles the pointer. Presses count only while the slot is
// hovered. The hovered stack becomes the tooltip only when nothing is carried, since a carried
// stack is drawn at the pointer instead.
SlotAction Ctx::slot(const Rect& r, Slot& s, Slot& carried, const Filter& filter) {
    const bool hov = ui.hovered(r);
    slot_frame(d, r, hov);
    if (s) ui::item_stack(d, atlas, *s, {r.x + 5, r.y + 5, r.w - 10, r.h - 10}, clock);
    if (!hov) return SlotAction::None;
    if (!carried) hover = s;
    return press_slot(s, carried, ui.pressed, ui.secondary, quick, filter);
}

// Output cells are larger and get a green outline on hover. A press is reported whenever the cell
// is hovered, even over an empty result, so each caller checks the result itself.
bool Ctx::output(const Rect& r, const Slot& result) {
    const bool hov = ui.hovered(r);
    ui::rounded_rect(d, r, 6, {0.05f, 0.07f, 0.06f, 0.95f});
    ui::rounded_outline(d, r, 6, 1.6f, hov ? GREEN : ui::ACCENT_DARK);
    if (result) {
        ui::item_stack(d, atlas, *result, {r.x + 7, r.y + 7, r.w - 14, r.h - 14}, clock);
        if (hov) hover = result;
    }
    return hov && (ui.pressed || ui.secondary);
}

// The shaft fills green in proportion to p, capped at 1, and the head turns green from 0.7. At p =
// 0.5 only half the shaft is green.
void arrow(plat::Draw2D& d, float x, float y, float p) {
    const Color grey{0.25f, 0.28f, 0.33f, 1};
    ui::rounded_rect(d, {x, y - 4, 24, 8}, 2, grey);
    tri(d, x + 22, y - 11, x + 22, y + 11, x + 34, y, grey);
    if (p > 0) {
        ui::rounded_rect(d, {x, y - 4, 24 * std::min(p, 1.0f), 8}, 2, GREEN);
        if (p >= 0.7f) tri(d, x + 22, y - 11, x + 22, y + 11, x + 34, y, GREEN);
    }
}

// The grey flame is always drawn. The coloured one shrinks toward the base as f falls, its tip
// swaying by sin(13 × clock), with an inner yellow flame half as wide. A zero, negative or NaN f
// leaves only the grey shape.
void flame(plat::Draw2D& d, float x, float y, float f, double clock) {
    tri(d, x, y + 26, x + 22, y + 26, x + 11, y, {0.25f, 0.28f, 0.33f, 1});
    if (!(f > 0)) return;
    f = std::min(f, 1.0f);
    const float top = y + 26 * (1 - f), w = 22 * f, s = 1.5f * float(std::sin(13.0 * clock));
    tri(d, x + 11 - w / 2, y + 26, x + 11 + w / 2, y + 26, x + 11 + s, top, {1, 0.55f, 0.1f, 1});
    tri(d, x + 11 - w / 4, y + 26, x + 11 + w / 4, y + 26, x + 11 - s / 2, top + 7.8f * f, {1, 0.9f, 0.4f, 1});
}

}  // namespace screens
// ---------------------------------------------------------------------------------------------
// The screen of one frame

namespace {

using screens::Ctx;
using screens::Panel;
using screens::SlotAction;
using ui::Color;
using ui::Rect;

// Texts placed by their vertical centre sit on the baseline the widget kit uses for its labels.
float centred_baseline(float y, float size) { return y + 0.34f * size; }

// Centres text horizontally on cx by measuring it at the given size.
void text_c(plat::Draw2D& d, std::string_view s, float cx, float y, float size, Color c) {
    ui::text_left(d, s, cx - ui::text_width(d, s, size) / 2.0f, y, size, c);
}

// Faint shapes for empty armour slots, indexed like the armour array. Every index above 2 shares
// the last shape.
void armour_silhouette(plat::Draw2D& d, const Rect& r, std::size_t slot) {
    const float u = r.x + 11, v = r.y + 11;
    const Color c{1, 1, 1, 0.13f};
    switch (slot) {
        case 0:
            d.rect(u, v + 2, 18, 9.9f, c);
            d.rect(u, v + 11.9f, 4.5f, 5.4f, c);
            d.rect(u + 13.5f, v + 11.9f, 4.5f, 5.4f, c);
            break;
        case 1:
            d.rect(u, v, 18, 6.3f, c);
            d.rect(u + 3.6f, v + 6.3f, 10.8f, 11.7f, c);
            break;
        case 2:
            d.rect(u + 1.8f, v, 14.4f, 5.4f, c);
            d.rect(u + 1.8f, v + 5.4f, 5.4f, 12.6f, c);
            d.rect(u + 10.8f, v + 5.4f, 5.4f, 12.6f, c);
            break;
        default:
            d.rect(u, v + 5.4f, 6.3f, 9.9f, c);
            d.rect(u + 11.7f, v + 5.4f, 6.3f, 9.9f, c);
            break;
    }
}

// The crafting grid with its arrow, output and taking; n is the grid width.
void crafting(Session& s, Ctx& ctx, float gx, float gy, int n) {
    // Grid cells take any stack, and quick-moving a cell sends it into the player slots.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            Slot& cell = s.craft_grid[std::size_t(r * n + c)];
            if (ctx.slot({gx + 48.0f * float(c), gy + 48.0f * float(r), 44, 44}, cell, s.cursor_stack, screens::accept_all) ==
                SlotAction::QuickMove)
                screens::to_player(s, cell);
        }
    // The recipe is checked after the cells have reacted to this frame's press, so the arrow and
    // output match the grid as it is now.
    const Slot result = items::check_recipe(std::span<const Slot>(s.craft_grid.data(), std::size_t(n * n)), n);
    // The grid is 48n − 4 px wide, which is 140 px for a 3×3 grid. The arrow sits at its vertical
    // middle, 14 px to its right.
    const float gw = 48.0f * float(n) - 4.0f, cy = gy + gw / 2.0f, ax = gx + gw + 14.0f;
    screens::arrow(ctx.d, ax, cy, result ? 1.0f : 0.0f);
    // Pressing the output crafts only when a result exists.
    if (ctx.output({ax + 46, cy - 26, 52, 52}, result) && result) screens::take_craft(s, n, ctx.quick);
}

void recipe_book(plat::Draw2D& d, const plat::Texture& atlas, const Panel& p) {
    const float x = p.x - 312.0f;
    ui::rounded_rect(d, {p.x - 309.0f, p.y + 6, 300, p.h}, 10, screens::SHADOW);
    ui::rounded_rect(d, {x, p.y, 300, p.h}, 10, screens::PANEL_FILL);
    ui::rounded_outline(d, {x, p.y, 300, p.h}, 10, 1.2f, screens::BORDER);
    ui::text_left(d, "Recipe Book", p.x - 294.0f, p.y + 34, 20, screens::TEXT);
    float y = p.content();
    // Hints are listed 38 px apart until the next would start within 30 px of the panel bottom.
    // Any later hints are not shown.
    for (const items::RecipeHint& h : items::recipe_book()) {
        if (y > p.bottom() - 30.0f) break;
        ui::item_icon(d, atlas, h.icon, {p.x - 298.0f, y, 30, 30}, 1.0f);
        ui::text_left(d, items::item_name(h.icon), p.x - 260.0f, y + 13, 14, screens::TEXT);
        ui::text_left(d, h.text, p.x - 260.0f, y + 28, 12, screens::MUTED);
        y += 38.0f;
    }
}

// Draws nothing of the station when the block holds no furnace container; the frame and player
// slots are still drawn by the caller.
void furnace(Session& s, Ctx& ctx, const Panel& p, BlockPos at) {
    const auto it = s.world.containers.find(at);
    if (it == s.world.containers.end() || !it->second.furnace()) return;
    Container::Furnace& f = *it->second.furnace();
    plat::Draw2D& d = ctx.d;
    const float c = p.x + 240.0f, C = p.content();
    if (ctx.slot({c - 110, C + 10, 44, 44}, f.input, s.cursor_stack, screens::smeltable) == SlotAction::QuickMove)
        screens::to_player(s, f.input);
    ui::text_left(d, "Input", c - 112, centred_baseline(C + 6, 13), 13, screens::MUTED);
    if (ctx.slot({c - 110, C + 104, 44, 44}, f.fuel, s.cursor_stack, screens::fuel) == SlotAction::QuickMove)
        screens::to_player(s, f.fuel);
    ui::text_left(d, "Fuel", c - 112, centred_baseline(C + 164, 13), 13, screens::MUTED);
    // The flame shows the share of burn time left, and stays empty when no burn is recorded.
    screens::flame(d, c - 99, C + 64, f.burn_max > 0 ? f.burn_left / f.burn_max : 0.0f, ctx.clock);
    screens::arrow(d, c - 30, C + 79, f.cook / SMELT_SECONDS);
    if (ctx.output({c + 56, C + 52, 54, 54}, f.output) && f.output) {
        // The kind is read before taking, because taking can empty the output cell.
        const ItemKind kind = f.output->kind;
        const std::uint32_t moved = screens::take_furnace_output(f.output, s.cursor_stack, s.inventory.slots, ctx.quick);
        if (moved > 0) s.smelt_xp(kind, moved);
    }
    // The hint shows only while the input cell is empty.
    if (!f.input) ui::text_center(d, "Smelt ores, sand, clay, logs and raw meat", c, C + 172, 13);
}

void chest(Session& s, Ctx& ctx, const Panel& p, BlockPos at) {
    const auto it = s.world.containers.find(at);
    if (it == s.world.containers.end() || !it->second.chest()) return;
    auto& slots = it->second.chest()->slots;
    // Chest slots run nine to a row from the content top, however many the chest holds.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Rect r{p.left() + 48.0f * float(i % 9), p.content() + 48.0f * float(i / 9), 44, 44};
        if (ctx.slot(r, slots[i], s.cursor_stack, screens::accept_all) == SlotAction::QuickMove)
            screens::to_player(s, slots[i]);
    }
}

void creative(Session& s, Ctx& ctx, const Panel& p, ui::FrameKeys& keys) {
    using screens::CreativeTab;
    plat::Draw2D& d = ctx.d;
    Ui& ui = ctx.ui;
    const float L = p.left(), R = p.right(), C = p.content();
    static constexpr std::array<std::string_view, 6> LABELS{"Building Blocks", "Nature",  "Tools & Combat",
                                                            "Food & Materials", "Search", "Inventory"};
    static constexpr std::array<ItemKind, 6> ICONS{32, 1, 110, 122, 0, 34};
    // An out-of-range tab index falls back to the first tab, so LABELS and ICONS are never read
    // past their end.
    if (s.creative_tab > 5) s.creative_tab = 0;
    std::optional<std::size_t> hovered_tab;
    for (std::size_t i = 0; i < 6; ++i) {
        // The four item tabs line up from the left edge. Search and Inventory sit at the right, 90
        // and 42 px in from it.
        const float x = i < 4 ? L + 48.0f * float(i) : i == 4 ? R - 90 : R - 42;
        const Rect r{x, C - 8, 42, 42};
        const bool hov = ui.hovered(r), sel = s.creative_tab == i;
        if (hov) hovered_tab = i;
        if (sel) {
            ui::rounded_rect(d, r, 6, ui::ACCENT_DARK);
            ui::rounded_outline(d, r, 6, 1.5f, screens::GREEN);
        } else {
            ui::rounded_rect(d, r, 6, hov ? Color{0.18f, 0.2f, 0.25f, 1} : Color{0.1f, 0.11f, 0.14f, 1});
        }
        // The search tab is drawn as a ring with a handle instead of an item icon.
        if (i == 4) {
            d.arc(x + 18, C - 8 + 18, 9, 0, 6.2831853f, 3, 30, screens::TEXT);
            d.line(x + 25, C - 8 + 25, x + 34, C - 8 + 34, 4, screens::TEXT);
        } else {
            ui::item_icon(d, ctx.atlas, ICONS[i], {x + 6, C - 8 + 6, 30, 30}, 1.0f);
        }
        // Choosing a tab resets the scroll because each tab's list differs. It focuses the text
        // field only on the search tab.
        if (hov && !sel && ui.pressed) {
            s.creative_tab = std::uint8_t(i);
            s.creative_scroll = 0;
            s.search_focus = i == std::size_t(CreativeTab::Search);
            // The press is spent on the tab: the search field, drawn below in this same frame,
            // would take a press outside it as a reason to drop the focus just given.
            ui.pressed = false;
        }
    }
    const auto tab = CreativeTab(s.creative_tab);
    // The label names the hovered tab, or the selected one when no tab is hovered.
    ui::text_left(d, LABELS[hovered_tab.value_or(s.creative_tab)], L, C + 50, 15, screens::LABEL);
    const float T = C + 60;

    // The Inventory tab draws armour, offhand and the three main rows itself, because the shared
    // player section lists only the hotbar on this screen.
    if (tab == CreativeTab::Inventory) {
        for (std::size_t i = 0; i < 4; ++i)
            (void)ctx.slot({L + 48.0f * float(i), T, 44, 44}, s.inventory.armor[i], s.cursor_stack,
                           screens::armor_piece(std::uint8_t(i)));
        (void)ctx.slot({L + 240, T, 44, 44}, s.inventory.offhand, s.cursor_stack, screens::accept_all);
        ui::text_left(d, "Offhand", L + 292, centred_baseline(T + 26.4f, 13), 13, screens::MUTED);
        for (std::size_t i = 9; i < Inventory::GENERAL; ++i) {
            const std::size_t r = (i - 9) / 9, c = (i - 9) % 9;
            Slot& slot = s.inventory.slots[i];
            // Quick-moving a main-row stack here tries the hotbar only, and any leftover stays in
            // the slot.
            if (ctx.slot({L + 48.0f * float(c), T + 56 + 48.0f * float(r), 44, 44}, slot, s.cursor_stack,
                         screens::accept_all) == SlotAction::QuickMove)
                slot = items::add_to_slots(std::span<Slot>(s.inventory.slots).first(9), *slot);
        }
    } else {
        float top = T;
        if (tab == CreativeTab::Search) {
            (void)ui.text_field_ex(d, keys, ctx.clock, {L, T, 428, 38}, s.creative_search, s.search_focus,
                                   "Search items...", 30, false);
            top = T + 46;
        }
        const std::vector<ItemKind> list = screens::creative_filter(tab, s.creative_search);
        const std::uint32_t V = screens::creative_rows_visible(tab);
        const float gh = 48.0f * float(V), max = screens::creative_max_scroll(list.size(), tab);
        const std::size_t rows = (list.size() + 8) / 9;
        // The scroll is clamped every frame because the list can shrink as the search text
        // changes.
        s.creative_scroll = std::clamp(s.creative_scroll, 0.0f, max);
        // The wheel scrolls only while the pointer is over the item grid and input isn't blocked.
        if (!ui.blocked && ui.pos.x >= L && ui.pos.x <= L + 428 && ui.pos.y >= top && ui.pos.y <= top + gh)
            s.creative_scroll = screens::creative_wheel(s.creative_scroll, ui.wheel, max);
        if (list.empty()) ui::text_center(d, "Nothing found.", L + 214, top + 40, 16);
        // Scroll is in rows, so the first item shown is scroll × 9, and at most V rows of nine are
        // drawn.
        const std::size_t first = std::size_t(s.creative_scroll) * 9;
        for (std::size_t j = 0; first + j < list.size() && j < 9 * V; ++j) {
            const ItemKind kind = list[first + j];
            const Rect r{L + 48.0f * float(j % 9), top + 48.0f * float(j / 9), 44, 44};
            const bool hov = ui.hovered(r);
            ui::rounded_rect(d, r, 5, {0.045f, 0.055f, 0.075f, 0.95f});
            if (hov) {
                ui::rounded_outline(d, r, 5, 1, screens::BORDER_HOVER);
                ui::rounded_rect(d, r, 5, {1, 1, 1, 0.07f});
            } else {
                ui::rounded_outline(d, r, 5, 1, screens::BORDER);
            }
            ui::item_icon(d, ctx.atlas, kind, {r.x + 5, r.y + 5, 34, 34}, 1.0f);
            if (!hov) continue;
            // Hovering shows a tooltip for one item of the kind, unless something is carried.
            if (!s.cursor_stack) {
                Item one;
                one.kind = kind;
                one.count = 1;
                ctx.hover = one;
            }
            if (ui.pressed || ui.secondary) screens::creative_take(s, kind, ui.secondary, ctx.quick);
        }
        // Draws the scrollbar track. The thumb's height is the visible share of the rows, and its
        // top moves over the free height in proportion to scroll / max.
        ui::rounded_rect(d, {L + 434, top, 10, gh}, 3, {0, 0, 0, 0.4f});
        if (rows > V && max > 0) {
            const float h = gh * float(V) / float(rows);
            ui::rounded_rect(d, {L + 434, top + (s.creative_scroll / max) * (gh - h), 10, h}, 3, screens::MUTED);
        }
        // Holding the pointer on the bar jumps the scroll to the matching row. For example,
        // halfway down with max 5 gives 2.5, which rounds to 3.
        if (ui.down && !ui.blocked && ui.pos.x >= L + 426 && ui.pos.x <= L + 452 && ui.pos.y >= top &&
            ui.pos.y <= top + gh)
            s.creative_scroll = std::round(std::clamp((ui.pos.y - top) / gh, 0.0f, 1.0f) * max);
    }

    // The bin and the hint.
    const Rect bin{R - 44, T + 248, 44, 44};
    const bool over = ui.hovered(bin);
    ui::rounded_rect(d, bin, 5, over ? Color{0.5f, 0.12f, 0.12f, 0.9f} : Color{0.3f, 0.08f, 0.08f, 0.8f});
    text_c(d, "X", bin.x + 22, bin.y + 29, 20, screens::TEXT);
    // Pressing the bin destroys the carried stack.
    if (over && ui.pressed) s.cursor_stack.reset();
    ui::text_left(d,
                  touch::active() ? "Tap: take a stack  \u00B7  Hold: take one  \u00B7  Double-tap: to hotbar"
                                  : "Click: take a stack  \u00B7  Shift-click: to hotbar  \u00B7  Wheel: scroll",
                  L, T + 276, 13, screens::MUTED);
}

void enchanting(Session& s, Ctx& ctx, const Panel& p, BlockPos at) {
    plat::Draw2D& d = ctx.d;
    const float L = p.left(), R = p.right(), C = p.content();
    // Enchanting reuses the first two crafting cells as its item and shard cells; the anvil and
    // forge bench do the same.
    Slot& item = s.craft_grid[0];
    Slot& shards = s.craft_grid[1];
    if (ctx.slot({L, C + 30, 44, 44}, item, s.cursor_stack, screens::enchantable) == SlotAction::QuickMove)
        screens::to_player(s, item);
    ui::text_left(d, "Item", L, C + 24, 12, screens::MUTED);
    if (ctx.slot({L + 54, C + 30, 44, 44}, shards, s.cursor_stack, screens::only_kind(items::LUMEN_SHARD)) ==
        SlotAction::QuickMove)
        screens::to_player(s, shards);
    ui::text_left(d, "Lumen", L + 54, C + 24, 12, screens::MUTED);
    // The session supplies the power for this table's block, shown out of 15.
    const std::uint32_t power = s.table_power(at);
    ui::text_left(d, "Power " + std::to_string(power) + "/15", L, C + 96, 13, screens::LABEL);
    ui::text_left(d, "Bookshelves 2 blocks", L, C + 114, 12, screens::MUTED);
    ui::text_left(d, "away add power.", L, C + 129, 12, screens::MUTED);

    std::array<std::optional<enchant::Offer>, 3> offers{};
    // Offers exist only for a single unenchanted item. They depend on the kind, the power and the
    // session's enchant seed.
    if (item && item->count == 1 && item->enchants == 0) offers = enchant::table_offers(item->kind, power, s.enchant_seed);
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < 3; ++i) {
        const Rect r{L + 120, C + 4 + 54.0f * float(i), 308, 48};
        if (!offers[i]) {
            ui::rounded_rect(d, r, 6, {0.04f, 0.05f, 0.07f, 0.8f});
            continue;
        }
        const enchant::Offer& o = *offers[i];
        // Unaffordable offers are greyed and never count as hovered, so they can't be chosen.
        const bool ok = screens::offer_affordable(o, s.player.creative, s.player.xp, shards);
        const bool hov = ok && ctx.ui.hovered(r);
        if (ok) {
            ui::rounded_rect(d, r, 6, hov ? Color{0.22f, 0.17f, 0.32f, 0.95f} : Color{0.14f, 0.11f, 0.22f, 0.95f});
            ui::rounded_outline(d, r, 6, 1.2f, {0.6f, 0.45f, 1, 0.8f});
        } else {
            ui::rounded_rect(d, r, 6, {0.06f, 0.06f, 0.08f, 0.9f});
            ui::rounded_outline(d, r, 6, 1.2f, screens::BORDER);
        }
        ui::text_left(d, screens::offer_title(o), L + 132, r.y + 21, 15, ok ? Color{0.82f, 0.75f, 1, 1} : screens::MUTED);
        ui::text_left(d, "Needs level " + std::to_string(o.level_cost), L + 132, r.y + 39, 12,
                      ok ? screens::LABEL : screens::RED);
        // The right-hand cost uses the lumen count both for the levels and for the shards it
        // states.
        const std::string cost = std::to_string(o.lumen) + " lv + " + std::to_string(o.lumen) + " lumen";
        ui::text_left(d, cost, R - 10 - ui::text_width(d, cost, 13), r.y + 30, 13, ok ? screens::GOLD : screens::MUTED);
        if (hov && ctx.ui.pressed) chosen = i;
    }
    // The choice is applied after the loop, so all three offers are drawn from the same state this
    // frame.
    if (chosen) s.take_offer(at, *chosen);
    if (!item) ui::text_left(d, "Put in gear or a book to see offers.", L + 120, C + 176, 12, screens::MUTED);
}

void anvil(Session& s, Ctx& ctx, const Panel& p, BlockPos at, ui::FrameKeys& keys) {
    plat::Draw2D& d = ctx.d;
    const float L = p.left(), C = p.content();
    // The field's placeholder shows the first cell's current label or kind name, so an empty field
    // reads as keeping that name.
    std::string placeholder = "Rename (optional)";
    if (const Slot& first = s.craft_grid[0]) {
        const auto custom = items::label(*first);
        placeholder = custom ? *custom : std::string(items::item_name(first->kind));
    }
    (void)ctx.ui.text_field_ex(d, keys, ctx.clock, {L, C + 4, 428, 40}, s.anvil_name, s.anvil_focus, placeholder, 32, false);
    for (std::size_t i = 0; i < 2; ++i) {
        Slot& cell = s.craft_grid[i];
        // The first cell takes gear only. The second takes anything, since books, matching items
        // and repair materials can all go there.
        const screens::Filter f = i == 0 ? screens::Filter(screens::gear) : screens::Filter(screens::accept_all);
        if (ctx.slot({L + 10 + 90.0f * float(i), C + 70, 44, 44}, cell, s.cursor_stack, f) == SlotAction::QuickMove)
            screens::to_player(s, cell);
    }
    text_c(d, "+", L + 77, C + 100, 26, screens::LABEL);
    const auto result = s.anvil_result();
    std::optional<std::string_view> refusal;
    // A refusal means the result is previewed but can't be taken. The arrow then stays grey and
    // the reason is shown in red below.
    if (result) refusal = Session::anvil_blocked(s.player.xp, s.player.creative, result->cost);
    screens::arrow(d, L + 164, C + 92, result && !refusal ? 1.0f : 0.0f);
    const Slot shown = result ? Slot(result->item) : std::nullopt;
    // Taking is left to the session and is attempted only when there is no refusal.
    if (ctx.output({L + 210, C + 66, 52, 52}, shown) && !refusal) s.take_anvil(at);
    const float y = C + 148;
    if (!result)
        ui::text_left(d, "Book or same item = combine. Material = repair.", L + 10, centred_baseline(y, 12), 12,
                      screens::MUTED);
    else if (refusal)
        ui::text_left(d, *refusal, L + 10, centred_baseline(y, 15), 15, screens::RED);
    else
        ui::text_left(d, "Cost: " + std::to_string(result->cost) + " level" + (result->cost == 1 ? "" : "s"), L + 10,
                      centred_baseline(y, 15), 15, screens::GOLD);
}

void forge_bench(Session& s, Ctx& ctx, const Panel& p) {
    plat::Draw2D& d = ctx.d;
    const float L = p.left(), C = p.content();
    if (ctx.slot({L + 10, C + 40, 44, 44}, s.craft_grid[0], s.cursor_stack, screens::diamond_gear) == SlotAction::QuickMove)
        screens::to_player(s, s.craft_grid[0]);
    if (ctx.slot({L + 100, C + 40, 44, 44}, s.craft_grid[1], s.cursor_stack, screens::only_kind(items::SUNFORGE_INGOT)) ==
        SlotAction::QuickMove)
        screens::to_player(s, s.craft_grid[1]);
    text_c(d, "+", L + 77, C + 70, 26, screens::LABEL);
    // The result is only a preview, and pressing the output hands the work to the session's
    // take_forge.
    const Slot result = screens::forge_result(s.craft_grid[0], s.craft_grid[1]);
    screens::arrow(d, L + 164, C + 62, result ? 1.0f : 0.0f);
    if (ctx.output({L + 210, C + 36, 52, 52}, result)) s.take_forge();
    ui::text_left(d, "Diamond gear + Sunforge Ingot = Sunforge gear.", L + 10, C + 118, 12, screens::MUTED);
    ui::text_left(d, "Enchantments and names carry over.", L + 10, C + 138, 12, screens::MUTED);
}

// The box fits the widest row plus 10 px on each side, and 20 px per row plus 10. tooltip_pos then
// places it.
void tooltip(plat::Draw2D& d, const Item& item, ui::Point pointer, float sw, float sh) {
    const std::vector<screens::TipLine> lines = screens::tooltip_lines(item);
    float w = 0;
    for (const auto& l : lines) w = std::max(w, ui::text_width(d, l.text, 15));
    const float bw = w + 20, bh = 20.0f * float(lines.size()) + 10;
    const ui::Point at = screens::tooltip_pos(pointer, bw, bh, sw, sh);
    ui::rounded_rect(d, {at.x, at.y, bw, bh}, 6, {0.03f, 0.03f, 0.06f, 0.96f});
    ui::rounded_outline(d, {at.x, at.y, bw, bh}, 6, 1.2f, {0.35f, 0.25f, 0.6f, 0.9f});
    for (std::size_t i = 0; i < lines.size(); ++i)
        ui::text_left(d, lines[i].text, at.x + 10, at.y + 20 + 20.0f * float(i), 15, lines[i].colour);
}

}  // namespace

// Draws the open container screen for this frame and acts on the pointer as it goes. The station
// comes first, then the player slots, then dropping, and the carried stack or tooltip last so it
// lies on top. The 3D preview follows everything because it flushes the 2D drawing.
void Game::draw_container_screen() {
    if (!session || !session->container.open()) return;
    Session& s = *session;
    plat::Draw2D& d = draw2d;
    // Screen size in UI units is the physical size divided by the draw scale.
    const float W = float(shell.phys_width()) / d.scale(), H = float(shell.phys_height()) / d.scale();
    // Takes a copy of the screen, so its kind and block stay fixed for the whole frame.
    const ContainerScreen screen = s.container;
    const std::int32_t kind = screen.kind;
    const BlockPos at{screen.x, screen.y, screen.z};
    const bool crafting_kind = kind == ContainerScreen::Inventory || kind == ContainerScreen::CraftingTable;
    const bool book = s.recipe_book && crafting_kind;
    // panel ignores the book for non-crafting screens, so passing the raw setting is enough.
    const Panel p = screens::panel(kind, W, H, s.recipe_book);
    const bool shift = shell.key_down(plat::key::LSHIFT) || shell.key_down(plat::key::RSHIFT);
    // Quick actions come from either shift key or from a double tap on touch.
    Ctx ctx{std::nullopt, ui, d, atlas_texture, shift || ui.double_tap, shell.clock()};

    // Frame.
    d.rect(0, 0, W, H, {0, 0, 0, 0.55f});
    ui::rounded_rect(d, {p.x + 3, p.y + 6, p.w, p.h}, 10, screens::SHADOW);
    ui::rounded_rect(d, p.rect(), 10, screens::PANEL_FILL);
    ui::rounded_outline(d, p.rect(), 10, 1.2f, screens::BORDER);
    ui::text_left(d, screens::title(kind), p.left(), p.y + 38, 24, screens::TEXT);
    // The close button exists only on touch. Closing returns at once, so nothing acts on a closed
    // screen.
    if (touch::active() && ui.button(d, {p.x + 370, std::max(p.y - 46, 4.0f), 110, 38}, "Close", true)) {
        s.close_screen();
        return;
    }

    // Station.
    const float L = p.left(), R = p.right(), C = p.content();
    switch (kind) {
        case ContainerScreen::Inventory: {
            for (std::size_t i = 0; i < 4; ++i) {
                const Rect r{L, C + 43.0f * float(i), 40, 40};
                Slot& piece = s.inventory.armor[i];
                if (ctx.slot(r, piece, s.cursor_stack, screens::armor_piece(std::uint8_t(i))) == SlotAction::QuickMove)
                    screens::to_player(s, piece);
                if (!piece) armour_silhouette(d, r, i);
            }
            ui::rounded_rect(d, {L + 52, C, 104, 170}, 8, {0.02f, 0.025f, 0.035f, 0.9f});
            if (ctx.slot({L + 166, C + 126, 44, 44}, s.inventory.offhand, s.cursor_stack, screens::accept_all) ==
                SlotAction::QuickMove)
                screens::to_player(s, s.inventory.offhand);
            ui::text_left(d, "Offhand", L + 164, C + 120, 12, screens::MUTED);
            // The 2×2 grid sits 206 px in from the right edge, with its label 10 px above.
            const float gx = R - 206, gy = C + 30;
            ui::text_left(d, "Crafting", gx, gy - 10, 15, screens::LABEL);
            crafting(s, ctx, gx, gy, 2);
            // Kept clear of the Offhand slot, which reaches past R - 236 at this height.
            ui::text_left(d, "Use a crafting table for 3x3 recipes.", std::max(R - 236, L + 220), gy + 126, 13,
                          screens::MUTED);
            break;
        }
        case ContainerScreen::CraftingTable: crafting(s, ctx, L + 60, C + 6, 3); break;
        case ContainerScreen::Furnace: furnace(s, ctx, p, at); break;
        case ContainerScreen::Chest: chest(s, ctx, p, at); break;
        case ContainerScreen::Creative: creative(s, ctx, p, keys); break;
        case ContainerScreen::Enchanting: enchanting(s, ctx, p, at); break;
        case ContainerScreen::Anvil: anvil(s, ctx, p, at, keys); break;
        case ContainerScreen::ForgeBench: forge_bench(s, ctx, p); break;
        default: break;
    }
    // Toggling the book takes effect next frame, when the panel is laid out again.
    if (crafting_kind && ui.button(d, {R - 120, p.y + 16, 120, 30}, s.recipe_book ? "Hide Recipes" : "Recipes", true))
        s.recipe_book = !s.recipe_book;

    // Player section: the creative list shows the hotbar only.
    const bool creative_list = kind == ContainerScreen::Creative;
    if (!creative_list) ui::text_left(d, "Inventory", L, p.bottom() - 252, 14, screens::LABEL);
    // The modulo keeps the highlight on a hotbar slot even if the selection index runs past the
    // hotbar.
    const std::size_t selected = s.inventory.selected % Inventory::HOTBAR;
    for (std::size_t n = 0; n < Inventory::GENERAL; ++n) {
        // Main rows are visited before the hotbar: n from 0 to 26 maps to slots 9 to 35, and n
        // from 27 to 35 maps to slots 0 to 8.
        const std::size_t i = n < 27 ? n + 9 : n - 27;  // main rows first, then the hotbar
        if (creative_list && i >= Inventory::HOTBAR) continue;
        const Rect r = screens::player_slot(p, i);
        if (i == selected) ui::rounded_rect(d, {r.x - 2, r.y - 2, 48, 48}, 6, {0.4f, 0.835f, 0.49f, 0.35f});
        if (ctx.slot(r, s.inventory.slots[i], s.cursor_stack, screens::accept_all) == SlotAction::QuickMove) {
            // In the creative list, quick-moving a hotbar slot deletes the stack.
            if (creative_list)
                s.inventory.slots[i].reset();
            else
                screens::quick_move(s, i, screen);
        }
    }
    text_c(d,
           touch::active() ? "Hold: take half  \u00B7  Double-tap: quick move  \u00B7  Tap outside: drop"
                           : "Right-click: split  \u00B7  Shift-click: quick move  \u00B7  Click outside: drop",
           p.x + 240, p.bottom() - 14, 13, screens::MUTED);
    if (book) recipe_book(d, atlas_texture, p);

    // Dropping by clicking outside.
    if (s.cursor_stack && screens::outside(p, ui.pos, book)) {
        // Only a press at a point outside both the panel and the shown book throws anything.
        if (const auto drop = screens::take_drop(s.cursor_stack, ui.pressed, ui.secondary)) {
            // The throw starts in front of the player's eyes and heads where the player looks, as
            // drop_throw works out.
            const screens::Throw t = screens::drop_throw(s.player);
            s.spawn_item(*drop, t.pos, t.vel, 1.5f);
        }
    }

    // The carried stack, or the tooltip.
    if (s.cursor_stack)
        ui::item_stack(d, atlas_texture, *s.cursor_stack, {ui.pos.x - 20, ui.pos.y - 20, 40, 40}, ctx.clock);
    else if (ctx.hover)
        tooltip(d, *ctx.hover, ui.pos, W, H);

    // Drawn last because it flushes the 2D drawing and clears depth for its own 3D pass.
    if (kind == ContainerScreen::Inventory) draw_inventory_model({L + 52, C, 104, 170});
}

// Renders the player model into the 104 × 170 box on the inventory screen, with the camera's
// aspect matching the box. The body is drawn with the skin texture, then the wings and armour with
// the atlas, and the model turns toward the pointer.
void Game::draw_inventory_model(const ui::Rect& box) {
    const Session& s = *session;
    Cam cam;
    cam.pos = {0, 1.05f, 3.6f};
    cam.dir = {0, -0.0499f, -0.9988f};
    cam.up = {0, 1, 0};
    cam.fov_deg = 34;
    cam.near = 0.1f;
    cam.far = 20;
    cam.aspect = 104.0f / 170.0f;
    const Atmosphere atm = preview_atmosphere(settings);

    // The model looks toward the pointer.
    const float ux = std::clamp((ui.pos.x - (box.x + 52)) / 300, -1.0f, 1.0f);
    // The pointer's offset from a point 52 px in and 51 px down the box is divided by 300 and
    // clamped to ±1. A pointer 150 px to the right gives ux 0.5, body yaw π − 0.2 and head yaw
    // 0.3.
    const float uy = std::clamp((ui.pos.y - (box.y + 51)) / 300, -1.0f, 1.0f);
    PlayerPose pose;
    pose.yaw = 3.14159265f - 0.4f * ux;
    pose.head_yaw = 0.6f * ux;
    pose.pitch = -0.5f * uy;
    pose.sneaking = s.player.sneaking;
    const PlayerLook look = player_look();

    // Pending 2D drawing is flushed before depth is cleared, so it is drawn before the model and
    // lies under it.
    draw2d.flush();
    draw2d.clear_depth();
    const float scale = draw2d.scale();
    // The viewport's y is measured from the bottom of the physical screen, hence the screen height
    // minus the box's scaled bottom edge.
    renderer->viewport = Viewport{std::int32_t(box.x * scale),
                                  std::int32_t(float(shell.phys_height()) - (box.y + 170) * scale),
                                  std::int32_t(104 * scale), std::int32_t(170 * scale)};
    batch.clear();
    batch.origin = {0, 0, 0};
    // Body and equipment use different textures, so they are built and drawn as two separate
    // batches.
    skins::build_player(batch, {0, 0, 0}, pose, look.legacy, 15, 0);
    renderer->draw_dynamic(cam, atm, batch, look.skin.id, Pass::Opaque, false);
    batch.clear();
    // Wings show only when the chest armour slot holds STORMWINGS.
    if (const Slot& chest = s.inventory.armor[1]; chest && chest->kind == items::STORMWINGS)
        skins::build_wings(batch, {0, 0, 0}, pose, tile_rect(168), 15, 0);
    skins::build_armor(batch, {0, 0, 0}, pose, worn_armor(s.inventory), 15, 0);
    renderer->draw_dynamic(cam, atm, batch, atlas_texture.id, Pass::Opaque, false);
    // The viewport is reset once the model is drawn, so the 2D drawing that follows isn't held
    // inside the box.
    renderer->viewport.reset();
}

}  // namespace qm
