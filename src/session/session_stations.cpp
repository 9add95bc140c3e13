// The enchanting table, the anvil and the Forge Bench: what their screens offer and what taking a
// result costs. Inputs sit in craft_grid[0] (the item) and craft_grid[1] (shards, right item, ingot).

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "session.hpp"
#include "xp.hpp"

namespace qm {

namespace {

// White space trimmed at both ends, ASCII and the common Unicode spaces (as UTF-8).
std::string trimmed(std::string_view s) {
    // Strips any listed sequence from either end, repeating until a full pass removes nothing.
    // Only the final result is copied out of the view. Empty or all-space input gives an empty
    // string.
    constexpr std::string_view SPACES[] = {
        " ",            "\t",           "\n",           "\v",           "\f",           "\r",
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"};
    for (bool again = true; again;) {
        again = false;
        for (std::string_view sp : SPACES) {
            if (s.starts_with(sp)) {
                s.remove_prefix(sp.size());
                again = true;
            }
            if (s.ends_with(sp)) {
                s.remove_suffix(sp.size());
                again = true;
            }
        }
    }
    return std::string(s);
}

// Takes n items off a slot, emptying it at 0.
void take_from(Slot& slot, std::uint32_t n) {
    // An empty slot is left alone. Taking at least the whole count empties the slot; for example,
    // 3 items minus 5 leaves none.
    if (!slot) return;
    if (slot->count <= n)
        slot.reset();
    else
        slot->count -= n;
}

}  // namespace

// Drops the level by n (not below 0) and keeps the same fraction of progress into the new level.
// For example, halfway through level 10, spending 3 gives level 7 plus half of cost(7), floored.
// Totals that reach 2^32 - 1 are capped there.
void Session::spend_levels(std::uint32_t n) {
    const xp::Level now = xp::level_of(player.xp);
    const std::uint32_t to = now.level > n ? now.level - n : 0;
    const float part = static_cast<float>(now.progress) / static_cast<float>(now.cost) * static_cast<float>(xp::cost(to));
    const double total = static_cast<double>(xp::points_for_level(to)) + std::floor(static_cast<double>(part));
    player.xp = total >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(total);
}

// ---------------------------------------------------------------------------------------------
// Enchanting table

std::uint32_t Session::table_power(BlockPos t) const {
    // Counts bookshelves on the outer ring of the 5×5 square around the table: 16 columns, at
    // table height and one above. That is up to 32 cells, and the result is capped at 15. Unloaded
    // columns and heights outside the world are skipped.
    std::uint32_t shelves = 0;
    for (std::int32_t dy = 0; dy <= 1; ++dy) {
        const std::int32_t y = t.y + dy;
        if (y < 0 || y >= WORLD_HEIGHT) continue;
        for (std::int32_t dz = -2; dz <= 2; ++dz)
            for (std::int32_t dx = -2; dx <= 2; ++dx) {
                // Keeps only cells where dx or dz is ±2, leaving the inner 3×3 out.
                if (std::abs(dx) != 2 && std::abs(dz) != 2) continue;
                const std::int32_t x = t.x + dx, z = t.z + dz;
                if (world.is_loaded(x, z) && world.get(x, y, z) == Block::Bookshelf) ++shelves;
            }
    }
    return std::min<std::uint32_t>(shelves, 15);
}

// k selects one of three offers. The item must be a single unenchanted piece. Offers come from the
// current table power and enchant_seed. In creative the checks and payment are skipped; otherwise
// nothing changes unless all checks pass.
void Session::take_offer(BlockPos table, std::size_t k) {
    Slot& item = craft_grid[0];
    Slot& shards = craft_grid[1];
    if (k > 2 || !item || item->count != 1 || item->enchants != 0) return;
    const auto offers = enchant::table_offers(item->kind, table_power(table), enchant_seed);
    if (!offers[k]) return;
    const enchant::Offer& offer = *offers[k];
    const std::uint32_t level = xp::level_of(player.xp).level;
    if (!player.creative) {
        const bool enough_shards = shards && shards->kind == items::LUMEN_SHARD && shards->count >= offer.lumen;
        // The player's level must reach both the offer's level_cost and its lumen count.
        if (level < offer.level_cost || level < offer.lumen || !enough_shards) return;
    }
    enchant::enchant_with(*item, offer.enchants);
    if (!player.creative) {
        // The level cost is a threshold; the shard count is what is paid, in levels and in shards.
        spend_levels(offer.lumen);
        take_from(shards, offer.lumen);
    }
    // The seed is advanced after every enchant, so the next set of offers differs.
    enchant_seed = enchant_seed * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
    play(Sfx::Chime, 0.5f);
    unlock("spellbound");
}

// ---------------------------------------------------------------------------------------------
// Anvil

std::optional<enchant::AnvilResult> Session::anvil_result() const {
    // A rename counts only when the trimmed name is non-empty and differs from both the current
    // label and the item's default name. With a right item, the combine result is used, and a
    // rename adds 1 to its cost. Without one, only a rename gives a result. RENAME_MARKER stands
    // in the label until take_anvil writes the real label.
    const Slot& left = craft_grid[0];
    const Slot& right = craft_grid[1];
    if (!left) return std::nullopt;
    const std::string name = trimmed(anvil_name);
    const bool rename = !name.empty() && items::label(*left) != name && name != items::item_name(left->kind);
    if (right) {
        auto r = enchant::anvil_combine(*left, *right, right->count);
        if (!r) return std::nullopt;
        if (rename) {
            r->item.label = RENAME_MARKER;
            r->cost += 1;
        }
        return r;
    }
    if (!rename) return std::nullopt;
    Item named = *left;
    named.label = RENAME_MARKER;
    return enchant::AnvilResult{named, 1, 0};
}

// Gives the text shown for a refused result. A cost of 40 or more, or a level below the cost, is
// refused; creative never is. take_anvil applies the same limits.
std::optional<std::string_view> Session::anvil_blocked(std::uint32_t xp_total, bool creative, std::uint32_t cost) {
    if (creative) return std::nullopt;
    if (cost >= 40) return "Too Expensive!";
    if (xp::level_of(xp_total).level < cost) return "Not enough levels";
    return std::nullopt;
}

void Session::take_anvil(BlockPos anvil) {
    auto r = anvil_result();
    if (!r) return;
    if (!player.creative && (r->cost >= 40 || xp::level_of(player.xp).level < r->cost)) return;
    // The result goes onto the cursor, so an occupied cursor stops the take before anything is
    // spent.
    if (cursor_stack) return;
    // The marker is swapped for a label made from the trimmed name only now, at take time.
    if (r->item.label == RENAME_MARKER) r->item.label = items::new_label(trimmed(anvil_name));
    if (!player.creative) spend_levels(r->cost);
    craft_grid[0].reset();
    take_from(craft_grid[1], r->right_used);
    cursor_stack = r->item;
    anvil_name.clear();
    // Outside creative, each take has a 12% chance to wear the anvil one step: Anvil to chipped to
    // damaged. Any other block becomes air. Breaking closes the screen and returns before the hit
    // sound.
    if (!player.creative && rng_f32() < 0.12f) {
        const Block b = world.get(anvil);
        if (b == Block::Anvil) {
            world.set(anvil, Block::ChippedAnvil);
        } else if (b == Block::ChippedAnvil) {
            world.set(anvil, Block::DamagedAnvil);
        } else {
            world.set(anvil, Block::Air);
            close_screen();
            message("The anvil broke.", colours::FAILURE);
            play(Sfx::Break, 0.9f, std::nullopt, SoundMaterial::Stone);
            return;
        }
    }
    play(Sfx::Hit, 0.7f);
}

// ---------------------------------------------------------------------------------------------
// Forge Bench

void Session::take_forge() {
    Slot& gear = craft_grid[0];
    Slot& ingot = craft_grid[1];
    // Needs the gear, at least one Sunforge Ingot and an empty cursor. If the gear has no upgrade,
    // nothing is consumed.
    if (!gear || !ingot || ingot->kind != items::SUNFORGE_INGOT || ingot->count == 0 || cursor_stack) return;
    const auto upgrade = items::sunforge_upgrade(gear->kind);
    if (!upgrade) return;
    Item result = *gear;
    result.kind = *upgrade;  // wear, enchantments, name and work carry over
    gear.reset();
    take_from(ingot, 1);
    cursor_stack = result;
    play(Sfx::Forge, 0.6f);
    unlock("sunforged");
}

}  // namespace qm
