// Creatures in the session: the creature steps of the world tick, the player's melee hits, and
// where creatures come from (natural spawning and spawner cages) and when they go.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "enchant.hpp"
#include "session.hpp"

namespace qm {

namespace {

// Runs the session's creatures. Each tick, tick_mobs lets every mob update and then applies what
// the mobs did: hits on the player, teleports and shots. It also removes mobs whose death fall is
// over, granting their experience, loot and sometimes armour. Melee picks the nearest mob or
// hosted player along the view ray within 3.6 blocks and builds damage from weapon_of, the attack
// bonus and enchantments. Spawning comes from cages near the player and from a natural pass once a
// second chosen by dimension, while despawn_mobs removes far or stale mobs. Mob references and
// indices point into the mobs vector, so they hold only until it grows, is compacted or is erased
// from.
constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

// The plain particle tile, inset so that no neighbouring tile bleeds in.
constexpr std::array<float, 4> PLAIN_UV{9.0f / 16 + 0.0004f, 11.0f / 16 + 0.0004f, 10.0f / 16 - 0.0004f,
                                        12.0f / 16 - 0.0004f};

// life and max_life start equal, so the particle begins at full life, and flag is set to 1, which
// the smash ring clears after pushing.
Particle plain(Vec3 pos, Vec3 vel, float life, float size, float gravity, std::array<std::uint8_t, 4> tint) {
    Particle p;
    p.pos = pos;
    p.vel = vel;
    p.life = p.max_life = life;
    p.uv = PLAIN_UV;
    p.size = size;
    p.gravity = gravity;
    p.tint = tint;
    p.flag = 1;
    return p;
}

float dist3(Vec3 a, Vec3 b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The negated test also catches NaN, so a zero or invalid length gives a zero vector and no
// sideways push, as for a mob straight above the player.
std::pair<float, float> unit2(float x, float z) {
    const float l = std::sqrt(x * x + z * z);
    if (!(l >= 1e-6f)) return {0.0f, 0.0f};
    return {x / l, z / l};
}

// Returns the cell's minimum corner, not its centre, and tick_spawners measures player distance
// from it.
Vec3 cell_vec(BlockPos p) { return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}; }

// Cells outside the height range or in unloaded columns count as not solid, so nothing spawns
// standing on them.
bool solid_cell(const World& world, std::int32_t x, std::int32_t y, std::int32_t z) {
    if (y < 0 || y >= WORLD_HEIGHT || !world.is_loaded(x, z)) return false;
    return !world::is_passable(world.get(x, y, z));
}

// Entry and exit distance of a ray through a box (slab method); none when it misses the box's lines.
std::optional<std::pair<float, float>> ray_box(Vec3 o, Vec3 d, Vec3 mn, Vec3 mx) {
    // The pair is not checked here: entry greater than exit means a miss, and a negative exit
    // means the box lies behind the origin; reach_into filters both.
    float t0 = -std::numeric_limits<float>::infinity(), t1 = std::numeric_limits<float>::infinity();
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
    for (int a = 0; a < 3; ++a) {
        // A near-zero component would divide by almost nothing, so that axis is treated as
        // parallel and only tests whether the origin lies within the slab.
        if (std::abs(ds[a]) < 1e-9f) {
            if (os[a] < lo[a] || os[a] > hi[a]) return std::nullopt;
            continue;
        }
        float n = (lo[a] - os[a]) / ds[a], f = (hi[a] - os[a]) / ds[a];
        // With a negative direction the far plane is crossed first, so the values are swapped to
        // keep n as the entry.
        if (n > f) std::swap(n, f);
        t0 = std::max(t0, n);
        t1 = std::min(t1, f);
    }
    return std::pair{t0, t1};
}

std::array<std::uint8_t, 4> leaf_tint(const World& world, BlockPos cell, Block b) {
    // Only oak and birch leaves take the biome tint, and every other block is left untinted.
    if (b != Block::OakLeaves && b != Block::BirchLeaves) return entities::WHITE;
    return session::biome_tint(world, cell);
}

// Base damage of the held item (shared with hits on other players) and its wear per hit.
struct Weapon {
    // Damage before the player's attack bonus and enchantments.
    float base;
    // Durability taken from the held tool per hit; zero means no wear.
    std::uint32_t wear;
};

Weapon weapon_of(const Slot& held) {
    // An empty hand, like any non-tool or tier-0 item, hits for 2 with no wear.
    if (!held) return {2.0f, 0};
    if (held->kind == items::MACE) return {6.0f, 1};
    const items::ToolInfo t = items::tool_info(held->kind);
    if (t.type == items::NO_TOOL || t.tier < 1) return {2.0f, 0};
    // The tier is capped at 5 and then 3 is added. Tier 2 gives v = 5, so type 0 hits for 6 with
    // wear 1, type 1 for 4, type 2 for 5 and any other type for 3.5.
    const float v = static_cast<float>(std::min<std::uint8_t>(t.tier, 5) + 3);
    switch (t.type) {
        case 0: return {v + 1.0f, 1};
        case 1: return {v - 1.0f, 2};
        case 2: return {v, 2};
        default: return {v - 1.5f, 2};
    }
}

}  // namespace

Mob& Session::add_mob(Mob mob) {
    // Ids count up and skip 0 on wrap-around. The returned reference stays valid only until mobs
    // next grows or shrinks.
    mob.id = next_mob_id++;
    if (next_mob_id == 0) next_mob_id = 1;
    mobs.push_back(mob);
    return mobs.back();
}

// ---------------------------------------------------------------------------------------------
// The creature steps of the world tick

void Session::tick_mobs(float dt, float daylight) {
    if (mobs.empty()) return;
    // The sight records whether the player can be targeted, which needs them to be not dead and to
    // have health left.
    const MobSight sight{world, player, !dead && player.health > 0, daylight};
    MobDeeds deeds;
    std::vector<std::size_t> shooters;  // creature index of each shot
    for (std::size_t i = 0; i < mobs.size(); ++i) {
        mobs[i].update(dt, sight, rng, deeds);
        // After each update, shooters is padded with i for every shot that mob just added, so
        // shooters[k] names the mob that fired shots[k]. One shot from mob 0 and two from mob 2
        // give {0, 2, 2}.
        shooters.resize(deeds.shots.size(), i);
    }

    for (const MobHit& hit : deeds.hits) {
        // When damage returns false, the hit's knockback, sound and burn are all skipped.
        if (!player.damage(hit.damage, DamageCause::Attack)) continue;
        player.vel.x += hit.dir_x * 6.0f;
        player.vel.z += hit.dir_z * 6.0f;
        // The upward bump is given only on the ground, and burn applies only out of water and
        // never shortens a longer burn.
        if (player.on_ground) player.vel.y = std::max(player.vel.y, 5.5f);
        play(Sfx::Hurt, 0.8f);
        if (hit.burn > 0 && !player.in_water) player.burn_time = std::max(player.burn_time, hit.burn);
    }

    for (const auto& [from, to] : deeds.teleports) {
        // Each teleport plays a sound and spawns ten particles at both its start and its end.
        for (const Vec3 at : {from, to}) {
            play(Sfx::Warp, 0.5f, at);
            for (int i = 0; i < 10; ++i) {
                const float px = rng_f32(), py = rng_f32(), pz = rng_f32();
                const float vx = rng_f32(), vy = rng_f32(), vz = rng_f32();
                particles.push_back(plain({at.x + 0.8f * px - 0.4f, at.y + 0.2f + 2.2f * py, at.z + 0.8f * pz - 0.4f},
                                          {vx - 0.5f, vy - 0.2f, vz - 0.5f}, 0.7f, 0.12f, 0.0f, {170, 120, 255, 220}));
            }
        }
    }

    // Shots are launched before dead mobs are removed, so the indices in shooters still point at
    // the right mobs.
    for (std::size_t k = 0; k < deeds.shots.size(); ++k) {
        const Mob& m = mobs[shooters[k]];
        const MobShot& shot = deeds.shots[k];
        const Vec3 c = m.centre();
        // Ember shots fly at 12 and others at 16. Each starts 0.7 blocks out from the shooter's
        // centre along its direction and carries the shooter's id.
        const float speed = shot.ember ? 12.0f : 16.0f;
        const Vec3 at{c.x + shot.dir.x * 0.7f, c.y + shot.dir.y * 0.7f, c.z + shot.dir.z * 0.7f};
        projectiles.push_back(
            {m.id, at, {shot.dir.x * speed, shot.dir.y * speed, shot.dir.z * speed}, 0.0f, std::uint8_t(shot.ember ? 1 : 0)});
        play(shot.ember ? Sfx::Warp : Sfx::Throw, 0.5f, at);
    }

    // The dead leave once their fall is over; the living keep their order.
    std::vector<Mob> gone;
    // A stable compaction: the living slide down in order, the finished dead move into gone, and
    // the resize drops the moved-from tail.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mobs.size(); ++i) {
        if (!mobs[i].alive && mobs[i].death_timer > mobs::DEATH_SECONDS) {
            gone.push_back(std::move(mobs[i]));
        } else {
            if (kept != i) mobs[kept] = std::move(mobs[i]);
            ++kept;
        }
    }
    mobs.resize(kept);
    for (Mob& m : gone) {
        // Passive mobs give 1 to 3 points at random, and others give the xp value from their
        // stats.
        const std::uint32_t xp =
            mobs::is_passive(m.kind) ? 1 + static_cast<std::uint32_t>(rng_next() % 3) : m.stats().xp;
        spawn_xp({m.pos.x, m.pos.y + 0.5f, m.pos.z}, xp);
        std::vector<Item> loot = m.kind == MobKind::TempestWarden ? warden_falls(m) : mob_loot(m);
        for (std::uint8_t slot = 0; slot < 4; ++slot) {
            // Each armour piece drops when its draw is below 0.1. Its damage is 0.4 plus 0.5 times
            // a draw, multiplied by its maximum durability, so a piece without durability drops
            // with damage 0.
            if (!m.armor[slot] || !(rng_f32() < 0.1f)) continue;
            const ItemKind piece = mobs::armor_item(*m.armor[slot], slot);
            const float worn = (0.4f + 0.5f * rng_f32()) * static_cast<float>(items::max_durability(piece).value_or(0));
            loot.push_back(Item{piece, 1, static_cast<std::uint16_t>(std::clamp(worn, 0.0f, 65535.0f))});
        }
        drop_mob_items(m, loot);
        // Twelve rising white particles mark where the mob was.
        for (int i = 0; i < 12; ++i) {
            const float px = rng_f32(), py = rng_f32(), pz = rng_f32();
            const float vx = rng_f32(), vy = rng_f32(), vz = rng_f32();
            particles.push_back(plain({m.pos.x + 0.8f * px - 0.4f, m.pos.y + 0.2f + 1.2f * py, m.pos.z + 0.8f * pz - 0.4f},
                                      {1.2f * vx - 0.6f, 0.6f + vy, 1.2f * vz - 0.6f}, 0.8f, 0.18f, -0.5f,
                                      {235, 235, 235, 220}));
        }
    }
}

std::vector<Item> Session::mob_loot(Mob& m) {
    std::vector<Item> out;
    // This is one more than loot_bonus, so rand(bonus) adds 0 to loot_bonus. With loot_bonus 2 a
    // zombie drops 0 to 4 rotten flesh, and with 0 it drops 0 to 2.
    const std::uint64_t bonus = static_cast<std::uint64_t>(m.loot_bonus) + 1;
    auto rand = [&](std::uint64_t n) { return static_cast<std::uint32_t>(rng_next() % n); };
    auto bit = [&] { return static_cast<std::uint32_t>(rng_next() & 1); };
    auto add = [&](ItemKind kind, std::uint32_t count) {
        // Zero counts are skipped, so a mob may drop nothing.
        if (count > 0) out.push_back(Item{kind, count});
    };
    // The terms of each count are drawn left to right.
    auto rand3_bonus = [&] {
        // C++ leaves the evaluation order of the operands of + unspecified, so the first draw is
        // stored before the second is taken.
        const std::uint32_t a = rand(3);
        return a + rand(bonus);
    };
    switch (m.kind) {
        case MobKind::Zombie: add(items::ROTTEN_FLESH, rand3_bonus()); break;
        case MobKind::Spider: add(items::STRING, rand3_bonus()); break;
        case MobKind::Pig: add(items::RAW_PORK, rand3_bonus() + 1); break;
        case MobKind::Cow:
            add(items::RAW_BEEF, rand3_bonus() + 1);
            add(items::LEATHER, rand3_bonus());
            break;
        case MobKind::Gale: {
            // Unlike the other kinds, a first roll of 0 gives no rods at all, whatever the bonus,
            // and the key's roll is separate.
            const std::uint32_t g = static_cast<std::uint32_t>(rng_next() % 3);
            if (g != 0) add(items::GALE_ROD, g + rand(bonus));
            if (rng_f32() < 0.3f) add(items::VAULT_KEY, 1);
            break;
        }
        case MobKind::EmberSpider: {
            // The bit is stored first for the same draw-order reason as rand3_bonus.
            const std::uint32_t b = bit();
            add(items::of_block(Block::Glowshard), b + rand(bonus));
            break;
        }
        case MobKind::EmberGale: add(items::LUMEN_SHARD, rand3_bonus()); break;
        case MobKind::EmberGuard:
            add(items::GOLD_INGOT, rand3_bonus());
            if (rng_f32() < 0.08f) add(items::SUNFORGE_INGOT, 1);
            break;
        case MobKind::Drifter: {
            const std::uint32_t b = bit();
            add(items::DRIFT_PEARL, b + rand(bonus));
            break;
        }
        case MobKind::Stormling:
            // Pearls come only when the draw is below 0.35, and then number 1 to bonus.
            if (rng_f32() < 0.35f) add(items::DRIFT_PEARL, rand(bonus) + 1);
            break;
        // The warden's loot comes from warden_falls, so nothing is listed here.
        case MobKind::TempestWarden: break;
    }
    return out;
}

void Session::drop_mob_items(const Mob& mob, const std::vector<Item>& list) {
    for (const Item& item : list) {
        // Each item gets its own sideways speed from -1 to 1 and an upward speed of 3, starting
        // half a block above the mob's feet.
        const float vx = 2.0f * rng_f32() - 1.0f;
        const float vz = 2.0f * rng_f32() - 1.0f;
        spawn_item(item, {mob.pos.x, mob.pos.y + 0.5f, mob.pos.z}, {vx, 3.0f, vz}, 0.5f);
    }
}

void Session::despawn_mobs(float daylight) {
    std::erase_if(mobs, [&](const Mob& m) {
        // The warden is never despawned here.
        if (m.kind == MobKind::TempestWarden) return false;
        const float d = dist3(m.pos, player.pos);
        if (d > mobs::DESPAWN_DISTANCE) return true;
        // Any other mob goes beyond DESPAWN_DISTANCE. A hostile also goes when daylight is above
        // 0.55, it is farther than 40 and older than 30 seconds, and its whole-second age is a
        // multiple of 7: age 35.4 truncates to 35 and qualifies, but 36.0 does not.
        return daylight > 0.55f && mobs::is_hostile(m.kind) && d > 40.0f && m.age > 30.0f &&
               static_cast<std::int64_t>(m.age) % 7 == 0;
    });
}

void Session::mob_voice() {
    if (mobs.empty()) return;
    // Any mob in the vector may be voiced, including dead ones still falling, and it is heard at
    // its own position.
    const Mob& m = mobs[rng_next() % mobs.size()];
    play(m.stats().voice, 0.6f, m.pos);
}

// ---------------------------------------------------------------------------------------------
// Melee

namespace {

// Where the crosshair ray enters a box within melee reach, or none.
std::optional<float> reach_into(Vec3 o, Vec3 d, Vec3 mn, Vec3 mx) {
    const auto hit = ray_box(o, d, mn, mx);
    if (!hit) return std::nullopt;
    const auto [entry, exit] = *hit;
    // The negated test also rejects NaN. A ray entering beyond 3.6, leaving before it enters, or
    // meeting a box wholly behind the eye misses, and from inside the box the entry clamps to 0.
    if (!(entry <= 3.6f) || exit < entry || exit < 0) return std::nullopt;
    return std::max(entry, 0.0f);
}

}  // namespace

std::optional<std::pair<std::size_t, float>> Session::pick_mob(float block_distance) const {
    std::optional<std::pair<std::size_t, float>> best;
    for (std::size_t i = 0; i < mobs.size(); ++i) {
        if (!mobs[i].alive) continue;
        const auto [mn, mx] = mobs[i].aabb();
        const std::optional<float> at = reach_into(eye(), view(), mn, mx);
        // A mob must be strictly closer than block_distance, so a block at the same distance wins,
        // and among mobs at equal distance the lower index is kept.
        if (!at || !(*at < block_distance) || (best && !(*at < best->second))) continue;
        best = {i, *at};
    }
    return best;
}

std::optional<std::size_t> Session::pick_player(float limit) const {
    // Only a hosted world has remote players to pick.
    if (!hosted) return std::nullopt;
    std::optional<std::size_t> best;
    float best_at = limit;
    for (std::size_t i = 0; i < hosted->players.size(); ++i) {
        const auto& p = hosted->players[i].pos;
        // Each remote player is a box 0.6 wide and 1.8 tall standing on its position, and limit
        // serves as the starting best distance.
        const std::optional<float> at = reach_into(eye(), view(), {p[0] - 0.3f, p[1], p[2] - 0.3f}, {p[0] + 0.3f, p[1] + 1.8f, p[2] + 0.3f});
        if (!at || !(*at < best_at)) continue;
        best = i;
        best_at = *at;
    }
    return best;
}

void Session::attack_player(std::size_t index) {
    // Nothing happens during cooldown or for an index outside the player list.
    if (attack_cooldown > 0 || !hosted || index >= hosted->players.size()) return;
    if (!hosted->pvp) {
        message("PvP is off on this server.", colours::NOTICE);
        // The notice still sets the cooldown, so while attacking it repeats at most every 0.45
        // seconds.
        attack_cooldown = 0.45f;
        return;
    }
    const RemotePlayer& target = hosted->players[index];
    const Slot& held = inventory.held();
    const std::uint64_t ench = held ? held->enchants : 0;
    // Damage never drops below 0.5. Keen Edge is added before the 1.5 falling multiplier, so that
    // multiplier applies to it too.
    float damage = std::max(weapon_of(held).base + player.attack_bonus(), 0.5f);
    if (const std::uint8_t keen = enchant::level(ench, Enchant::KeenEdge); keen > 0) damage += 0.5f * keen + 0.5f;
    if (!player.on_ground && player.vel.y < -1.0f && !player.in_water) damage *= 1.5f;
    const Vec3 at{target.pos[0], target.pos[1], target.pos[2]};
    const auto [dx, dz] = unit2(at.x - player.pos.x, at.z - player.pos.z);
    // The hit is only queued with the target's name, damage and horizontal direction, and this
    // method changes no remote player's state.
    hosted->out_hits.push_back({target.name, damage, dx, dz});
    attack_cooldown = held && held->kind == items::MACE ? 0.75f : 0.45f;
    swing = 0.01f;
    play(Sfx::Hit, 0.8f, Vec3{at.x, at.y + 1.0f, at.z});
    player.exhaustion += 0.1f;
}

void Session::attack_mob(std::size_t index) {
    if (index >= mobs.size()) return;
    Mob& m = mobs[index];
    // A new hit lands only when hurt_flash is at most 0.25, and each hit sets it back to 0.5.
    if (!m.alive || m.hurt_flash > 0.25f) return;

    const Slot& held = inventory.held();
    const std::uint64_t ench = held ? held->enchants : 0;
    const bool mace = held && held->kind == items::MACE;
    const Weapon weapon = weapon_of(held);
    const float fall = player.fall_distance;
    // A smash needs the mace, at least 3 blocks fallen and not standing on the ground, and a smash
    // is never also a critical.
    const bool smash = mace && fall >= 3.0f && !player.on_ground;

    float damage = std::max(weapon.base + player.attack_bonus(), 0.0f);
    const bool critical = !player.on_ground && player.vel.y < -1.0f && !player.in_water && !smash;
    // The 1.5 critical multiplier applies to the base alone, and Keen Edge, Gravebane, Webcutter
    // and smash bonuses are added after it. A critical with base 6 gives 9, and Keen Edge 2 then
    // adds 1.5 for 10.5.
    if (critical) damage *= 1.5f;
    if (const std::uint8_t keen = enchant::level(ench, Enchant::KeenEdge); keen > 0) damage += 0.5f * keen + 0.5f;
    if (m.kind == MobKind::Zombie) damage += 2.5f * enchant::level(ench, Enchant::Gravebane);
    if (m.kind == MobKind::Spider) damage += 2.5f * enchant::level(ench, Enchant::Webcutter);
    const float push = 1.0f + 0.6f * enchant::level(ench, Enchant::HeavyBlow);
    if (smash) damage += items::smash_bonus(fall, enchant::level(ench, Enchant::Weight));

    const float pierce = enchant::level(ench, Enchant::Pierce);
    // Pierce removes 15% of the armour points per level before rounding. Each remaining point, up
    // to 20, cuts damage by 4%, capped at 80%: 10 points with Pierce 2 become 7, a 28% reduction.
    const float points =
        std::round(static_cast<float>(mobs::armor_points(m.armor)) * std::max(1.0f - 0.15f * pierce, 0.0f));
    const float reduction = std::min(std::min(points, 20.0f) * 0.04f, 0.8f);

    m.health -= damage * (1.0f - reduction);
    m.hurt_flash = 0.5f;
    const auto [dx, dz] = unit2(m.pos.x - player.pos.x, m.pos.z - player.pos.z);
    const float f = mobs::knockback_factor(m.kind);
    // Heavy Blow scales only the horizontal knockback, while the mob's knockback factor scales all
    // three axes.
    m.vel.x += 7.0f * push * dx * f;
    m.vel.y += 5.5f * f;
    m.vel.z += 7.0f * push * dz * f;
    if (m.kind == MobKind::Drifter) m.teleport_timer = 0;
    if (mobs::is_passive(m.kind)) m.flee_timer = 5.0f;
    // The mob stays in the vector, and tick_mobs removes it once its death fall is over.
    if (m.health <= 0) m.alive = false;
    if (const std::uint8_t e = enchant::level(ench, Enchant::Emberstrike); e > 0)
        m.burn = std::max(m.burn, 4.0f * static_cast<float>(e));
    if (const std::uint8_t w = enchant::level(ench, Enchant::Webcutter); w > 0 && m.kind == MobKind::Spider)
        m.slow = 1.0f + 0.5f * static_cast<float>(w);
    // This is overwritten on every hit, so the Plunder level of the last hit's item sets
    // mob_loot's bonus.
    m.loot_bonus = enchant::level(ench, Enchant::Plunder);
    attack_cooldown = mace ? 0.75f : 0.45f;

    const Vec3 target = m.pos;
    if (smash) {
        // Landing a smash clears the fall, so the drop that powered it does no fall damage.
        player.fall_distance = 0;
        player.no_fall_damage = true;
        const std::uint8_t up = enchant::level(ench, Enchant::Updraft);
        if (up > 0) {
            // Updraft levels 1, 2 and 3 or more give fixed upward speeds, and without Updraft the
            // downward speed is limited to 4.
            player.vel.y = up == 1 ? 10.954452f : up == 2 ? 14.491377f : 17.320509f;
            player.on_ground = false;
        } else {
            player.vel.y = std::max(player.vel.y, -4.0f);
        }
        // Other living mobs within 3 blocks horizontally are flung away, with the push falling
        // linearly to zero at 3. At d = 1.5, s = 0.5 gives 6 sideways and 3 up, and a mob at the
        // same x and z gets only the upward part.
        for (std::size_t i = 0; i < mobs.size(); ++i) {
            Mob& o = mobs[i];
            if (i == index || !o.alive) continue;
            const float ox = o.pos.x - target.x, oz = o.pos.z - target.z;
            const float d = std::sqrt(ox * ox + oz * oz);
            if (!(d < 3.0f)) continue;
            const float s = 1.0f - d / 3.0f;
            const auto [ex, ez] = unit2(ox, oz);
            o.vel.x += 12.0f * s * ex;
            o.vel.y += 6.0f * s;
            o.vel.z += 12.0f * s * ez;
        }
        // The cell half a block below the target's feet sheds 30 particles when its block is not
        // passable.
        const BlockPos under{floor_i32(target.x), floor_i32(target.y - 0.5f), floor_i32(target.z)};
        const Block b = world.get(under);
        if (!world::is_passable(b))
            entities::block_particles(particles, rng, under, b, 30, leaf_tint(world, under, b));
        for (int j = 0; j < 20; ++j) {
            // Twenty particles at equal angles form a ring that bursts outward.
            const float a = static_cast<float>(j) / 20.0f * TAU;
            const float w = 5.0f + 3.0f * rng_f32();
            particles.push_back(plain({target.x + 0.4f * std::cos(a), target.y + 0.06f, target.z + 0.4f * std::sin(a)},
                                      {w * std::cos(a), 0.15f * w, w * std::sin(a)}, 0.5f, 0.14f, 2.0f,
                                      {200, 190, 170, 220}));
            particles.back().flag = 0;
        }
        shake = 0.45f;
        play(Sfx::Forge, 1.0f, target);
        unlock("heavy_hitter");
    }

    const Vec3 at{m.pos.x, m.pos.y + m.stats().centre, m.pos.z};
    swing = 0.01f;
    play(Sfx::Hit, 0.8f, at);
    player.exhaustion += 0.1f;

    if (!player.creative && weapon.wear > 0) {
        const std::uint8_t sturdy = enchant::level(ench, Enchant::Sturdy);
        // With Sturdy level s, wear is applied when the draw is below 1/(s + 1), which is 0.25 at
        // level 3. Creative players and wearless items take no wear.
        const bool spared = sturdy > 0 && !(rng_f32() < 1.0f / static_cast<float>(sturdy + 1));
        // A true result from damage_held_tool plays a break sound, with the stone material for the
        // mace and wood otherwise.
        if (!spared && inventory.damage_held_tool(weapon.wear))
            play(Sfx::Break, 0.8f, std::nullopt, mace ? SoundMaterial::Stone : SoundMaterial::Wood);
    }

    if (critical) {
        // Eight gold particles mark a critical hit.
        for (int i = 0; i < 8; ++i) {
            const float q1 = rng_f32(), q2 = rng_f32(), q3 = rng_f32(), q4 = rng_f32(), q5 = rng_f32(), q6 = rng_f32();
            particles.push_back(plain({at.x + 0.6f * q1 - 0.3f, at.y + 0.8f * q2 - 0.3f, at.z + 0.6f * q3 - 0.3f},
                                      {4.0f * q4 - 2.0f, 2.0f * q5 + 1.0f, 4.0f * q6 - 2.0f}, 0.5f, 0.08f, 6.0f,
                                      {255, 230, 120, 255}));
        }
    }

    if (m.alive) {
        play(m.stats().voice, 0.7f, at);
    } else {
        const bool passive = mobs::is_passive(m.kind);
        // Melee kills add to mobs_defeated, and monster_hunter is offered from the 25th kill on.
        mobs_defeated += 1;
        play(Sfx::Death, 0.5f, at);
        unlock(passive ? "rancher" : "first_blood");
        if (mobs_defeated > 24) unlock("monster_hunter");
    }
}

// ---------------------------------------------------------------------------------------------
// Spawner cages and natural spawning

void Session::tick_spawners(float dt) {
    // A game server makes the creatures of its world; a hosted world spawns its own like single player.
    if (player.spectator || net) return;
    // Cages count only within 16 blocks of the player, measured from the cage cell's corner.
    std::vector<std::pair<BlockPos, std::uint8_t>> active;
    for (const auto& [cell, type] : world.spawners)
        if (dist3(cell_vec(cell), player.pos) < 16.0f) active.emplace_back(cell, type);
    // A fixed visiting order, whatever order the map keeps.
    std::sort(active.begin(), active.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.x, a.first.y, a.first.z) < std::tie(b.first.x, b.first.y, b.first.z);
    });
    // Timers of cages out of range are dropped, so a cage that comes back into range starts over
    // at 3 seconds.
    std::erase_if(spawner_timers, [&](const auto& entry) {
        return std::none_of(active.begin(), active.end(), [&](const auto& a) { return a.first == entry.first; });
    });

    for (const auto& [cell, type] : active) {
        const Vec3 centre{static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.y) + 0.5f,
                          static_cast<float>(cell.z) + 0.5f};
        // A particle appears when the draw is below 6 × dt.
        if (rng_f32() < 6.0f * dt) {
            const float ox = rng_f32(), oy = rng_f32(), oz = rng_f32();
            particles.push_back(plain({centre.x + 0.8f * ox - 0.4f, centre.y + 0.8f * oy - 0.4f, centre.z + 0.8f * oz - 0.4f},
                                      {0.0f, 0.6f, 0.0f}, 0.6f, 0.07f, -0.3f, {255, 140, 60, 255}));
        }
        // A newly seen cage first fires after 3 seconds, and each firing resets its timer to 8 to
        // 16 seconds even when nothing spawns.
        float& timer = spawner_timers.try_emplace(cell, 3.0f).first->second;
        timer -= dt;
        if (timer > 0) continue;
        timer = 8.0f + 8.0f * rng_f32();
        const std::optional<MobKind> kind = mobs::cage_kind(type);
        if (!kind) continue;
        const auto near = std::count_if(mobs.begin(), mobs.end(), [&](const Mob& m) {
            return m.alive && m.kind == *kind && dist3(m.pos, centre) < 9.0f;
        });
        // More than three living mobs of the cage's kind within 9 blocks stop the spawn.
        if (near > 3) continue;
        // One or two mobs spawn, each given up to six tries in the 7 × 3 × 7 cells around the cage
        // (x and z from -3 to +3, y from -1 to +1). A try needs a solid cell below and two air
        // cells.
        const int count = 1 + static_cast<int>(rng_next() & 1);
        for (int n = 0; n < count; ++n) {
            for (int attempt = 0; attempt < 6; ++attempt) {
                const auto ox = static_cast<std::int32_t>(rng_next() % 7);
                const auto oz = static_cast<std::int32_t>(rng_next() % 7);
                const auto oy = static_cast<std::int32_t>(rng_next() % 3);
                const std::int32_t fx = cell.x - 3 + ox, fy = cell.y - 1 + oy, fz = cell.z - 3 + oz;
                if (!solid_cell(world, fx, fy - 1, fz)) continue;
                if (world.get(fx, fy, fz) != Block::Air || world.get(fx, fy + 1, fz) != Block::Air) continue;
                Mob m = Mob::make(*kind, {static_cast<float>(fx) + 0.5f, static_cast<float>(fy), static_cast<float>(fz) + 0.5f},
                                  TAU * rng_f32());
                // Ember guards from cages get armour value 2 in all four slots.
                if (*kind == MobKind::EmberGuard) m.armor = {2, 2, 2, 2};
                add_mob(m);
                break;
            }
        }
    }
}

void Session::natural_spawning(float dt) {
    if (net) return;
    // The timer resets to 1 second only when a spawn pass runs, so while the player is dead it
    // stays at zero and the check repeats on every call.
    spawn_timer = std::max(0.0f, spawn_timer - dt);
    if (spawn_timer > 0) return;
    const bool alive = !dead && player.health > 0;
    switch (dimension()) {
        // The overworld pass runs in creative too, where spawn_overworld spawns only animals.
        case 0:
            if (!alive) return;
            spawn_timer = 1.0f;
            spawn_overworld(session::daylight(game_time));
            return;
        case 1:
            // The other dimensions spawn nothing for creative players.
            if (!alive || player.creative) return;
            spawn_timer = 1.0f;
            spawn_underglow();
            return;
        default:
            if (!alive || player.creative) return;
            spawn_timer = 1.0f;
            spawn_skyreach();
            return;
    }
}

bool Session::spawn_overworld(float daylight) {
    const auto hostile = std::count_if(mobs.begin(), mobs.end(), [](const Mob& m) { return mobs::is_hostile(m.kind); });
    // Every non-hostile mob counts as passive toward the cap of 8.
    const auto passive = static_cast<std::ptrdiff_t>(mobs.size()) - hostile;
    const bool animals_ok = daylight > 0.6f && passive < 8;
    const bool hostile_ok = !player.creative && hostile < 10;
    bool spawned = false;
    auto spawn_hostile = [&](MobKind kind, Vec3 at, float yaw) {
        Mob m = Mob::make(kind, at, yaw);
        if (kind == MobKind::Zombie) m.armor = mobs::roll_zombie_armor(rng);
        add_mob(m);
        spawned = true;
    };
    // There are three tries, each at a random angle and 20 to 44 blocks from the player.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const float a = TAU * rng_f32();
        const float d = 20.0f + 24.0f * rng_f32();
        const std::int32_t x = floor_i32(player.pos.x + std::cos(a) * d);
        const std::int32_t z = floor_i32(player.pos.z + std::sin(a) * d);
        if (!world.is_loaded(x, z)) continue;
        const std::optional<std::int32_t> surface = world.surface_y(x, z);
        if (!surface) continue;
        const std::int32_t s = *surface;
        const Block top = world.get(x, s, z);
        const float fx = static_cast<float>(x) + 0.5f, fz = static_cast<float>(z) + 0.5f;
        // A surface spawn needs a non-passable top block with two passable cells above it.
        if (!world::is_passable(top) && world::is_passable(world.get(x, s + 1, z)) &&
            world::is_passable(world.get(x, s + 2, z))) {
            const Light l = world.light_at(x, s + 1, z);
            // Sky light is scaled by daylight, and block light is used when it is brighter.
            const float light = std::max(static_cast<float>(l.sky) * daylight, static_cast<float>(l.block));
            // The hostile branch is taken only when hostiles are allowed, the light is below 6 and
            // a draw is below 0.5, and that draw is made only in this case.
            if (!hostile_ok || light >= 6.0f || rng_f32() >= 0.5f) {
                // Animals need grass, the daylight and count limits and a draw below 0.08. Then 1
                // to 3 cows or pigs spawn in a staggered row.
                if (animals_ok && top == Block::GrassBlock && rng_f32() < 0.08f) {
                    const MobKind kind = rng_f32() >= 0.5f ? MobKind::Cow : MobKind::Pig;
                    const auto n = 1 + static_cast<int>(rng_next() % 3);
                    for (int i = 0; i < n; ++i) {
                        const float fi = static_cast<float>(i);
                        add_mob(Mob::make(kind,
                                          {fx + 0.9f * fi - 0.9f, static_cast<float>(s) + 1.1f,
                                           fz + 0.8f * static_cast<float>(i % 2)},
                                          a + fi));
                    }
                    spawned = true;
                    continue;
                }
            } else {
                const float r2 = rng_f32();
                // A draw below 0.55 gives a zombie, one below 0.87 a spider, and anything higher a
                // drifter.
                const MobKind kind = r2 >= 0.55f ? (r2 < 0.87f ? MobKind::Spider : MobKind::Drifter) : MobKind::Zombie;
                spawn_hostile(kind, {fx, static_cast<float>(s) + 1.0f, fz}, a);
                continue;
            }
        }
        // Caves below the column.
        if (!hostile_ok || s < 13) continue;
        // This cave try is reached when the surface check fails or no animal spawned. Requiring s
        // of at least 13 keeps the modulus at least 1, and the height falls in 8 to s - 5, so 8 to
        // 15 for s = 20.
        const auto y = static_cast<std::int32_t>(8 + rng_next() % static_cast<std::uint64_t>(s - 12));
        if (!solid_cell(world, x, y - 1, z) || world.get(x, y, z) != Block::Air || world.get(x, y + 1, z) != Block::Air)
            continue;
        const Light l = world.light_at(x, y, z);
        // Only cells with no sky light and block light of at most 5 qualify; a draw of 0.6 or more
        // gives a spider, and otherwise a zombie.
        if (l.sky != 0 || l.block > 5) continue;
        const MobKind kind = rng_f32() >= 0.6f ? MobKind::Spider : MobKind::Zombie;
        spawn_hostile(kind, {fx, static_cast<float>(y), fz}, a);
    }
    // Returns true when any try spawned a mob.
    return spawned;
}

void Session::spawn_underglow() {
    const auto hostile = std::count_if(mobs.begin(), mobs.end(), [](const Mob& m) { return mobs::is_hostile(m.kind); });
    // Nothing spawns while more than seven hostiles exist.
    if (hostile > 7) return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const float a = TAU * rng_f32();
        const float d = 18.0f + 22.0f * rng_f32();
        const std::int32_t x = floor_i32(player.pos.x + std::cos(a) * d);
        const std::int32_t z = floor_i32(player.pos.z + std::sin(a) * d);
        if (!world.is_loaded(x, z)) continue;
        // A random base v shifts a band of 12 heights, 33 + v to 44 + v, which is scanned upward
        // and cut off at WORLD_HEIGHT.
        const auto v = static_cast<std::int32_t>(rng_next() % 60);
        const float fx = static_cast<float>(x) + 0.5f, fz = static_cast<float>(z) + 0.5f;
        for (std::int32_t y = 33 + v; y <= 44 + v; ++y) {
            if (y >= WORLD_HEIGHT) break;
            if (world.get(x, y, z) != Block::Air || world.get(x, y + 1, z) != Block::Air) continue;
            const Block floor = world.get(x, y - 1, z);
            // A floor of air, a torch, tall grass or flowers is rejected, and the scan moves up.
            if (floor == Block::Air || floor == Block::Torch || floor == Block::TallGrass || floor == Block::RedTulip ||
                floor == Block::Buttercup)
                continue;
            // Over lava, an ember gale appears two blocks up when a draw is below 0.5; otherwise
            // the scan moves on.
            if (floor == Block::Lava) {
                if (rng_f32() < 0.5f) {
                    add_mob(Mob::make(MobKind::EmberGale, {fx, static_cast<float>(y) + 2.0f, fz}, a));
                    return;
                }
                continue;
            }
            // On other floors a draw below 0.8 gives an ember spider and anything else an ember
            // gale, and at most one mob spawns per call.
            const MobKind kind = rng_f32() < 0.8f ? MobKind::EmberSpider : MobKind::EmberGale;
            add_mob(Mob::make(kind, {fx, static_cast<float>(y), fz}, a));
            return;
        }
    }
}

void Session::spawn_skyreach() {
    const auto stormlings =
        std::count_if(mobs.begin(), mobs.end(), [](const Mob& m) { return m.kind == MobKind::Stormling; });
    // Returns only when more than four stormlings exist, so a fifth may still be added.
    if (stormlings > 4) return;
    // Only calls whose draw is below 0.35 go on to try.
    if (!(rng_f32() < 0.35f)) return;
    const float a = TAU * rng_f32();
    const float d = 20.0f + 16.0f * rng_f32();
    const float up = 4.0f + 8.0f * rng_f32();
    // The spot lies 20 to 36 blocks from the player horizontally and 4 to 12 blocks above them.
    const Vec3 at{player.pos.x + std::cos(a) * d, player.pos.y + up, player.pos.z + std::sin(a) * d};
    const std::int32_t x = floor_i32(at.x), y = floor_i32(at.y), z = floor_i32(at.z);
    // Above the world every cell is air, and the cell over the highest height there is would overflow.
    const bool head_room = y >= WORLD_HEIGHT || world.get(x, y + 1, z) == Block::Air;
    // The spot must be in a loaded column, be air and have head room.
    if (!world.is_loaded(x, z) || world.get(x, y, z) != Block::Air || !head_room) return;
    add_mob(Mob::make(MobKind::Stormling, at, a));
}

}  // namespace qm
