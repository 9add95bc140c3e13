// Dropped items and experience: the two world-tick steps that move, age and collect them, and the
// ways experience is granted (orbs, smelting) or spent on Renewal gear.

#include <algorithm>
#include <cmath>
#include <limits>

#include "enchant.hpp"
#include "session.hpp"
#include "xp.hpp"

namespace qm {

namespace {

// Moves, ages and collects the session's dropped items and experience orbs each world tick, and
// turns experience into levels or Renewal repairs. tick_drops first moves every drop, homing on
// the player once its pickup delay is over or else falling or floating with world collision; a
// second pass then removes expired drops and puts those in reach into the inventory. tick_orbs
// does both in one pass and sums the collected values, which go to renewal_repair first, so only
// unused points reach gain_xp. smelt_xp feeds gain_xp directly and rounds its fraction at random.
constexpr float DROP_HALF = 0.125f;
constexpr float DROP_HEIGHT = 0.25f;
constexpr float ORB_HALF = 0.12f;
constexpr float ORB_HEIGHT = 0.24f;
constexpr float ENTITY_LIFETIME = 300.0f;
constexpr float ENTITY_FLOOR = -20.0f;

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The block of the cell holding p, when it lies within heights 0..127 of a loaded chunk.
std::optional<Block> cell_block(const World& world, float x, float y, float z) {
    // The height check comes first, so y = -0.5 (cell -1) gives none without consulting any chunk.
    const std::int32_t cy = floor_i32(y);
    if (cy < 0 || cy >= WORLD_HEIGHT) return std::nullopt;
    const std::int32_t cx = floor_i32(x), cz = floor_i32(z);
    if (!world.is_loaded(cx, cz)) return std::nullopt;
    return world.get(cx, cy, cz);
}

// Blocks a dropped item may lie inside without being pushed up out of them.
bool lets_item_rest(Block b) { return !player::suffocates(b); }

// Experience per smelted item; 0 for kinds that give none.
float smelt_rate(ItemKind kind) {
    switch (kind) {
        case items::of_block(Block::Stone):
        case items::of_block(Block::Glass):
        case items::COAL: return 0.1f;
        case items::CHARCOAL: return 0.15f;
        case items::of_block(Block::Bricks): return 0.3f;
        case items::COOKED_PORK:
        case items::STEAK: return 0.35f;
        case items::LUMEN_SHARD: return 0.6f;
        case items::IRON_INGOT: return 0.7f;
        case items::GOLD_INGOT:
        case items::DIAMOND: return 1.0f;
        default: return 0.0f;
    }
}

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
    // The sum is taken in 64 bits, so a = 4294967290 plus b = 10 gives 4294967300, which clamps to
    // 4294967295.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(a + b, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

bool Session::can_collect() const { return player.health > 0 && !player.spectator; }

void Session::gain_xp(std::uint32_t points) {
    const std::uint32_t before = xp::level_of(player.xp).level;
    player.xp = saturating_add(player.xp, points);
    const std::uint32_t after = xp::level_of(player.xp).level;
    play(Sfx::Orb, 0.35f + 0.2f * rng_f32());
    // The orb sound has already played; the chime is added only when the total crosses a level
    // boundary.
    if (after <= before) return;
    play(Sfx::Chime, 0.45f);
    // Only the final level is tested, so a jump from level 4 to 6 shows no message for level 5.
    if (after % 5 == 0) message("You reached level " + std::to_string(after) + "!", colours::GOLD);
    if (after >= 10) unlock("seasoned");
}

void Session::smelt_xp(ItemKind kind, std::uint32_t count) {
    const float rate = smelt_rate(kind);
    if (rate == 0.0f || player.creative) return;
    const float t = rate * static_cast<float>(count);
    const float whole = std::floor(t);
    // Casting a float beyond the uint32 range is undefined, so huge totals are clamped first.
    // Three iron ingots give t = 2.1, which is 2 points, plus one more when the draw is below the
    // 0.1 fraction.
    std::uint32_t points = whole >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max()
                                                  : static_cast<std::uint32_t>(whole);
    // The draw is taken whatever the fraction, so the random sequence does not depend on it.
    if (t - whole > rng_f32()) points = saturating_add(points, 1);
    if (points > 0) gain_xp(points);
}

std::uint32_t Session::renewal_repair(std::uint32_t points) {
    // The held item, the offhand and the four armour pieces are mended in that order until the
    // points run out.
    std::array<Slot*, 6> gear{&inventory.held(), &inventory.offhand, &inventory.armor[0], &inventory.armor[1],
                              &inventory.armor[2], &inventory.armor[3]};
    for (Slot* s : gear) {
        if (points == 0) break;
        if (!*s || (*s)->damage == 0 || enchant::level((*s)->enchants, Enchant::Renewal) == 0) continue;
        // Each point mends two damage, and an odd remainder still costs a whole point: damage 5
        // with 10 points mends 5, spends 3 and returns 7. mended never exceeds damage, so the
        // subtraction cannot wrap.
        const std::uint32_t mended =
            static_cast<std::uint32_t>(std::min<std::uint64_t>((*s)->damage, 2ull * points));
        (*s)->damage = static_cast<std::uint16_t>((*s)->damage - mended);
        points -= (mended + 1) / 2;
    }
    return points;
}

void Session::tick_drops(float dt) {
    const bool collect = can_collect();
    const Vec3 reach{player.pos.x, player.pos.y + 0.8f, player.pos.z};
    for (DroppedItem& d : drops) {
        d.age += dt;
        d.pickup_delay = std::max(d.pickup_delay - dt, 0.0f);
        const Vec3 to = sub(reach, d.pos);
        const float dist = length(to);
        // The 0.01 floor keeps the division finite. A homing drop blends its velocity toward 10
        // blocks per second at the player, with weight k (0.4 at dt = 0.05), and skips world
        // collision.
        if (d.pickup_delay == 0.0f && collect && dist > 0.01f && dist < 3.0f) {
            const float k = std::min(8.0f * dt, 1.0f);
            d.vel.x += (10.0f * to.x / dist - d.vel.x) * k;
            d.vel.y += (10.0f * to.y / dist - d.vel.y) * k;
            d.vel.z += (10.0f * to.z / dist - d.vel.z) * k;
            d.pos = {d.pos.x + d.vel.x * dt, d.pos.y + d.vel.y * dt, d.pos.z + d.vel.z * dt};
            continue;
        }
        const auto here = cell_block(world, d.pos.x, d.pos.y, d.pos.z);
        // A cell outside the loaded world yields none, which equals neither liquid, so the drop
        // falls as it would in air.
        if (here == Block::Water || here == Block::Lava) {
            d.vel.y = std::min(d.vel.y + 12.0f * dt, 1.5f);
            const float keep = 1.0f - std::min(3.0f * dt, 1.0f);
            d.vel = {d.vel.x * keep, d.vel.y * keep, d.vel.z * keep};
        } else {
            d.vel.y -= 20.0f * dt;
        }
        const entities::BoxMove m =
            entities::move_box(world, d.pos, DROP_HALF, DROP_HEIGHT, {d.vel.x * dt, d.vel.y * dt, d.vel.z * dt});
        d.pos = {d.pos.x + m.moved.x, d.pos.y + m.moved.y, d.pos.z + m.moved.z};
        if (m.landed) {
            d.vel.y = 0.0f;
            const float keep = 1.0f - std::min(10.0f * dt, 1.0f);
            d.vel.x *= keep;
            d.vel.z *= keep;
        }
        if (m.blocked) d.vel.x = d.vel.z = 0.0f;
        // The block is sampled 0.1 above the drop's base, and inside a suffocating block the drop
        // rises 4 blocks per second.
        const auto inside = cell_block(world, d.pos.x, d.pos.y + 0.1f, d.pos.z);
        if (inside && !lets_item_rest(*inside)) d.pos.y += 4.0f * dt;
    }

    bool picked = false;
    // Removal copies the last drop into slot i and pops, so order is not kept and i is not
    // advanced.
    for (std::size_t i = 0; i < drops.size();) {
        DroppedItem& d = drops[i];
        bool gone = d.age > ENTITY_LIFETIME || d.pos.y < ENTITY_FLOOR;
        if (!gone && collect && d.pickup_delay == 0.0f && length(sub(d.pos, reach)) < 1.2f) {
            const Slot rest = items::add_to_slots(inventory.slots, d.item);
            const std::uint32_t left = rest ? rest->count : 0;
            // Any lowered count plays the pickup sound, and a partly taken drop stays on the
            // ground with the remainder.
            if (left < d.item.count) picked = true;
            if (left == 0) {
                gone = true;
            } else {
                d.item.count = left;
            }
        }
        if (gone) {
            drops[i] = drops.back();
            drops.pop_back();
        } else {
            ++i;
        }
    }
    if (picked) play(Sfx::Pickup, 0.6f + 0.3f * rng_f32());
}

void Session::tick_orbs(float dt) {
    const bool collect = can_collect();
    const Vec3 target{player.pos.x, player.pos.y + 0.9f, player.pos.z};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < orbs.size();) {
        XpOrb& o = orbs[i];
        o.age += dt;
        const Vec3 to = sub(target, o.pos);
        const float dist = length(to);
        bool gone = false;
        // Orbs ignore the player for their first 0.35 seconds. After that they home within 7
        // blocks and are collected within 0.7.
        if (o.age >= 0.35f && collect && dist < 7.0f) {
            if (dist < 0.7f) {
                total += o.value;
                gone = true;
            } else {
                const float f = 1.0f - dist / 7.0f;
                // The pull grows as the orb nears the player: it is 4 at dist 7, and at dist 3.5 f
                // = 0.5 gives 60 × 0.25 + 4 = 19.
                const float s = 60.0f * f * f + 4.0f;
                const float keep = 1.0f - std::min(4.0f * dt, 1.0f);
                o.vel.x = (o.vel.x + to.x / dist * s * dt) * keep;
                o.vel.y = (o.vel.y + to.y / dist * s * dt) * keep;
                o.vel.z = (o.vel.z + to.z / dist * s * dt) * keep;
                o.pos = {o.pos.x + o.vel.x * dt, o.pos.y + o.vel.y * dt, o.pos.z + o.vel.z * dt};
            }
        } else {
            o.vel.y -= 14.0f * dt;
            const entities::BoxMove m =
                entities::move_box(world, o.pos, ORB_HALF, ORB_HEIGHT, {o.vel.x * dt, o.vel.y * dt, o.vel.z * dt});
            o.pos = {o.pos.x + m.moved.x, o.pos.y + m.moved.y, o.pos.z + m.moved.z};
            if (m.landed) {
                o.vel.y = 0.0f;
                const float keep = 1.0f - std::min(6.0f * dt, 1.0f);
                o.vel.x *= keep;
                o.vel.z *= keep;
            }
            if (m.blocked) o.vel.x = o.vel.z = 0.0f;
        }
        if (gone || o.age > ENTITY_LIFETIME || o.pos.y < ENTITY_FLOOR) {
            orbs[i] = orbs.back();
            orbs.pop_back();
        } else {
            ++i;
        }
    }
    if (total == 0) return;
    // Mending comes before experience, and the 64-bit sum is clamped into the uint32 range first.
    const std::uint32_t left = renewal_repair(saturating_add(0, total));
    if (left > 0) gain_xp(left);
}

}  // namespace qm
