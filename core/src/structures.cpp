/*
 * Chooses where each structure kind goes, writes the part of it that falls inside one chunk, and
 * fills its chests. WorldGen::placement turns a region's coordinates into at most one placement,
 * with a seeded origin, rotation and layout seed, and checks the terrain that kind needs.
 * structures_touching gathers the current dimension's placements whose boxes reach a chunk.
 * build_structures hands each one to a Builder, which turns local offsets, clips them to the chunk
 * and records the chests and spawners it placed. chest_loot works on its own: from a recorded
 * chest seed and kind it rolls that kind's table into 27 slots.
 */
#include "structures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "enchant.hpp"
#include "noise.hpp"
#include "skyreach.hpp"
#include "worldgen.hpp"

namespace qm {

namespace {

// Placement arithmetic runs in 64 bits and wraps to 32 like the rest of the world's coordinates.
inline std::int32_t wrap32(std::int64_t v) {
    // Keeps the low 32 bits as two's complement: 2^31 becomes INT32_MIN and -1 stays -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Rounds toward negative infinity, which C++ division does not: floor_div(-1, 32) is -1 and
// floor_div(-33, 32) is -2, so region numbers stay contiguous across zero.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

[[noreturn]] void short_buffer() {
    std::fputs("WorldGen::build_structures: chunk buffer too short\n", stderr);
    std::abort();
}

// Writes one placement's layout into one chunk: local offsets are turned by the rotation and
// clipped to the chunk's columns and rows 1 to 127.
class Builder {
public:
    // Builder holds references to the placement, buffer and lists, so it must not outlive them.
    Builder(const Placement& p, std::int32_t cx, std::int32_t cz, std::span<Block> blocks, StructureLists& out)
        : p_(p), x0_(wrap32(std::int64_t{cx} * 16)), z0_(wrap32(std::int64_t{cz} * 16)), blocks_(blocks), out_(out) {}

    // Layout randomness at LOCAL offsets, so the pattern turns with the structure.
    float u(std::int32_t dx, std::int32_t dy, std::int32_t dz, std::uint64_t salt) const {
        return unit24(point_hash(p_.seed, dx, dy, dz, salt));
    }

    // Writes outside this chunk or outside rows 1 to 127 are dropped. Each chunk therefore writes
    // only its own slice, and the slices together make the structure.
    void set(std::int32_t dx, std::int32_t dy, std::int32_t dz, Block b) {
        if (const auto c = locate(dx, dy, dz)) blocks_[c->index] = b;
    }

    // Every cell of the local box, both corners included.
    void fill(std::int32_t xa, std::int32_t xb, std::int32_t ya, std::int32_t yb, std::int32_t za, std::int32_t zb,
              Block b) {
        for (std::int32_t dy = ya; dy <= yb; ++dy)
            for (std::int32_t dz = za; dz <= zb; ++dz)
                for (std::int32_t dx = xa; dx <= xb; ++dx) set(dx, dy, dz, b);
    }

    // Only the chunk that places a chest records it, so no chest is listed twice.
    void chest(std::int32_t dx, std::int32_t dy, std::int32_t dz) {
        const auto c = locate(dx, dy, dz);
        if (!c) return;
        blocks_[c->index] = Block::Chest;
        // World coordinates: each chest gets its own seed, the same whichever chunk records it.
        out_.chests.push_back({c->x, c->y, c->z, point_hash(p_.seed, c->x, c->y, c->z, 0), p_.kind});
    }

    void spawner(std::int32_t dx, std::int32_t dy, std::int32_t dz, std::uint8_t type) {
        const auto c = locate(dx, dy, dz);
        if (!c) return;
        blocks_[c->index] = Block::SpawnerCage;
        out_.spawners.push_back({c->x, c->y, c->z, type});
    }

private:
    struct Cell {
        std::int32_t x, y, z;
        std::size_t index;
    };

    // Quarter turns of the local x, z offset. Rotation 1 maps (dx, dz) to (-dz, dx), so local (3,
    // -1) lands at (1, 3); rotation 2 negates both, and 3 undoes 1.
    std::optional<Cell> locate(std::int32_t dx, std::int32_t dy, std::int32_t dz) const {
        std::int32_t ox = dx, oz = dz;
        switch (p_.rotation & 3) {
            case 1: ox = -dz, oz = dx; break;
            case 2: ox = -dx, oz = -dz; break;
            case 3: ox = dz, oz = -dx; break;
            default: break;
        }
        const std::int64_t y = std::int64_t{p_.y} + dy;
        if (y < 1 || y > 127) return std::nullopt;
        const std::int32_t x = wrap32(std::int64_t{p_.x} + ox);
        const std::int32_t z = wrap32(std::int64_t{p_.z} + oz);
        // Unsigned differences make cells on either low side wrap to large values, so one > 15
        // test rejects both sides.
        const std::uint32_t lx = static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(x0_);
        const std::uint32_t lz = static_cast<std::uint32_t>(z) - static_cast<std::uint32_t>(z0_);
        if (lx > 15 || lz > 15) return std::nullopt;
        return Cell{x, static_cast<std::int32_t>(y), z, static_cast<std::size_t>(y * 256 + lz * 16 + lx)};
    }

    const Placement& p_;
    std::int32_t x0_, z0_;
    std::span<Block> blocks_;
    StructureLists& out_;
};

// ---- Dungeon, Tower, Shrine ----

void build_dungeon(Builder& b) {
    // A 9 by 9 box from row -1 to 4. Shell cells with a draw under 0.35 are mossy, and inside is a
    // 7 by 7 by 4 room.
    for (std::int32_t dy = -1; dy <= 4; ++dy)
        for (std::int32_t dz = -4; dz <= 4; ++dz)
            for (std::int32_t dx = -4; dx <= 4; ++dx) {
                const bool shell = dy == -1 || dy == 4 || std::abs(dx) == 4 || std::abs(dz) == 4;
                if (!shell) b.set(dx, dy, dz, Block::Air);
                else b.set(dx, dy, dz, b.u(dx, dy, dz, 1) < 0.35f ? Block::MossyCobblestone : Block::Cobblestone);
            }
    // A draw of 0.6 or more gives a spider spawner, otherwise a zombie one. The second chest needs
    // another draw below 0.5.
    b.spawner(0, 0, 0, b.u(0, 0, 0, 2) >= 0.6f ? structures::SPAWN_SPIDER : structures::SPAWN_ZOMBIE);
    b.chest(3, 0, -1);
    if (b.u(0, 0, 0, 3) < 0.5f) b.chest(-3, 0, 1);
}

// The spiral stair's seven cells around the tower's centre; (0, -1) behind the doorway is skipped.
constexpr std::int32_t STAIR[7][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

void build_tower(Builder& b) {
    // A draw is scaled by 4 and truncated, which raises the floor and the top together: e = 2 puts
    // the floor at 7 and the top at 10.
    const auto e = static_cast<std::int32_t>(4.0f * b.u(0, 0, 0, 4));
    const std::int32_t floor = 5 + e, top = 8 + e;
    b.fill(-2, 2, -4, -1, -2, 2, Block::StoneBricks);
    // A 5 by 5 ring of walls from row 0 to top around a 3 by 3 hollow, over a stone brick base
    // four rows deep.
    for (std::int32_t dy = 0; dy <= top; ++dy)
        for (std::int32_t dz = -2; dz <= 2; ++dz)
            for (std::int32_t dx = -2; dx <= 2; ++dx) {
                const bool ring = std::abs(dx) == 2 || std::abs(dz) == 2;
                if (!ring) {
                    b.set(dx, dy, dz, Block::Air);
                    continue;
                }
                const bool corner = std::abs(dx) == 2 && std::abs(dz) == 2;
                // The walls crumble more the higher above the floor they stand.
                if (dy > floor && !corner && b.u(dx, dy, dz, 5) < static_cast<float>(dy - floor) * 0.3f)
                    b.set(dx, dy, dz, Block::Air);
                else
                    b.set(dx, dy, dz, b.u(dx, dy, dz, 6) < 0.25f ? Block::MossyCobblestone : Block::StoneBricks);
            }
    // A doorway two rows high in the -z wall, then two windows. These come after the wall loop so
    // they stay open.
    b.set(0, 0, -2, Block::Air);
    b.set(0, 1, -2, Block::Air);
    b.set(2, 4, 0, Block::Air);
    b.set(-2, 6, 0, Block::Air);
    // Step k sits at row k on STAIR[k % 7], circling the centre; with e = 0 it climbs rows 0 to 4,
    // one row below the floor.
    for (std::int32_t k = 0; k <= e + 4; ++k) b.set(STAIR[k % 7][0], k, STAIR[k % 7][1], Block::Cobblestone);
    b.fill(-1, 1, floor, floor, -1, 1, Block::OakPlanks);
    // Opens the floor over the top step (k = e + 4) and the next stair cell to make the stairwell.
    // This must follow the plank fill.
    for (std::int32_t k : {e + 4, e + 5}) b.set(STAIR[k % 7][0], floor, STAIR[k % 7][1], Block::Air);
    b.chest(0, floor + 1, 0);
    b.set(1, floor + 1, 1, Block::Torch);
}

// Later fills overwrite earlier ones. First comes an 11 by 11 slab in rows -3 to -1, then a buried
// 5 by 5 block from -6 to -2, hollowed into a 3 by 3 chamber with two chests. A single shaft above
// the chamber is plugged by gravel at row -1.
void build_shrine(Builder& b) {
    b.fill(-5, 5, -3, -1, -5, 5, Block::Sandstone);
    b.fill(-2, 2, -6, -2, -2, 2, Block::Sandstone);
    b.fill(-1, 1, -5, -3, -1, 1, Block::Air);
    b.set(0, -2, 0, Block::Air);
    b.set(0, -1, 0, Block::Gravel);
    b.chest(-1, -5, 0);
    b.chest(1, -5, 0);
    // Next comes a 9 by 9 walled room in rows 0 to 4 with a 3 by 3 doorway in the -z wall. Brick
    // pillars stand at (±2, ±2) with a torch on a stone brick stand, and a roof steps in from 9 to
    // 7 to 5 across rows 5 to 7.
    for (std::int32_t dy = 0; dy <= 4; ++dy)
        for (std::int32_t dz = -4; dz <= 4; ++dz)
            for (std::int32_t dx = -4; dx <= 4; ++dx)
                b.set(dx, dy, dz, std::abs(dx) == 4 || std::abs(dz) == 4 ? Block::Sandstone : Block::Air);
    b.fill(-1, 1, 0, 2, -4, -4, Block::Air);
    for (std::int32_t dx : {-2, 2})
        for (std::int32_t dz : {-2, 2}) b.fill(dx, dx, 0, 4, dz, dz, Block::Bricks);
    b.set(0, 0, 2, Block::StoneBricks);
    b.set(0, 1, 2, Block::Torch);
    b.fill(-4, 4, 5, 5, -4, 4, Block::Sandstone);
    b.fill(-3, 3, 6, 6, -3, 3, Block::Sandstone);
    b.fill(-2, 2, 7, 7, -2, 2, Block::Sandstone);
}

// ---- Gale Vault, Ember Forge, Sky Ruin ----

// A hollow box: floor at dy -1, ceiling at dy h, walls on its rim.
void vault_room(Builder& b, std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1, std::int32_t h) {
    // A cell on any face of the box is shell and the rest is cleared, so rooms cut through
    // whatever the buffer held.
    for (std::int32_t dy = -1; dy <= h; ++dy)
        for (std::int32_t dz = z0; dz <= z1; ++dz)
            for (std::int32_t dx = x0; dx <= x1; ++dx) {
                const bool shell = dy == -1 || dy == h || dx == x0 || dx == x1 || dz == z0 || dz == z1;
                if (!shell) b.set(dx, dy, dz, Block::Air);
                else b.set(dx, dy, dz, b.u(dx, dy, dz, 11) < 0.15f ? Block::MossyCobblestone : Block::StoneBricks);
            }
}

// The 13 by 13 hub shares its ±6 walls with the four corridor rooms, and each corridor rewrites
// that wall. The doorway fills must therefore run after all five rooms. North and south doorways
// are 3 wide, east and west ones 1 wide, all 3 high.
void build_gale_vault(Builder& b) {
    vault_room(b, -6, -6, 6, 6, 7);
    vault_room(b, -2, -20, 2, -6, 4);
    vault_room(b, -2, 6, 2, 20, 4);
    vault_room(b, -20, -2, -6, 2, 4);
    vault_room(b, 6, -2, 20, 2, 4);
    b.fill(-1, 1, 0, 2, -6, -6, Block::Air);
    b.fill(-1, 1, 0, 2, 6, 6, Block::Air);
    b.fill(-6, -6, 0, 2, 0, 0, Block::Air);
    b.fill(6, 6, 0, 2, 0, 0, Block::Air);
    b.spawner(-3, 0, -3, structures::SPAWN_GALE);
    b.spawner(3, 0, 3, structures::SPAWN_GALE);
    b.spawner(-14, 0, 0, structures::SPAWN_ZOMBIE);
    b.spawner(14, 0, 0, structures::SPAWN_SPIDER);
    b.set(-5, 6, -5, Block::Lantern);
    b.set(5, 6, -5, Block::Lantern);
    b.set(-5, 6, 5, Block::Lantern);
    b.set(5, 6, 5, Block::Lantern);
    b.set(0, 3, -18, Block::Lantern);
    b.set(0, 3, 18, Block::Lantern);
    b.chest(-1, 0, -16);
    b.chest(1, 0, 16);
    // A treasure room lies beyond the -z corridor. The corridor's end wall at -20 is opened, and
    // the room's wall at -21 becomes a VaultDoor. A 3 by 3 SkyGateFrame patch replaces part of its
    // floor, and the Cloudstone written after it takes the patch's centre and the cell below.
    vault_room(b, -3, -26, 3, -21, 4);
    b.fill(-1, 1, 0, 2, -20, -20, Block::Air);
    b.fill(-1, 1, 0, 2, -21, -21, Block::VaultDoor);
    b.chest(-2, 0, -25);
    b.chest(2, 0, -25);
    b.fill(-1, 1, -1, -1, -24, -22, Block::SkyGateFrame);
    b.set(0, -1, -23, Block::Cloudstone);
    b.set(0, -2, -23, Block::Cloudstone);
}

void build_ember_forge(Builder& b) {
    // A 19 by 19 ember brick base six rows deep, with two 3 by 3 magma patches in its top row.
    b.fill(-9, 9, -6, -1, -9, 9, Block::EmberBrick);
    b.fill(-6, -4, -1, -1, -6, -4, Block::MagmaCrust);
    b.fill(4, 6, -1, -1, -6, -4, Block::MagmaCrust);
    // The ±8 ring rises to row 7. A back room, walled at dz 3 and at |dx| 5 from dz 3 up, rises to
    // row 4. Row 5 keeps only the ring, rows 6 and 7 keep ring cells drawing 0.35 or more, and the
    // rest of the box is cleared.
    for (std::int32_t dy = 0; dy <= 7; ++dy)
        for (std::int32_t dz = -8; dz <= 8; ++dz)
            for (std::int32_t dx = -8; dx <= 8; ++dx) {
                const bool ring = std::abs(dx) == 8 || std::abs(dz) == 8;
                const bool inner = dz >= 3 && (dz == 3 || std::abs(dx) == 5);
                bool brick;
                if (dy <= 4) brick = ring || inner;
                else if (dy == 5) brick = ring;
                else brick = ring && b.u(dx, dy, dz, 21) >= 0.35f;  // the upper walls have crumbled
                b.set(dx, dy, dz, brick ? Block::EmberBrick : Block::Air);
            }
    for (std::int32_t k = -8; k <= 8; k += 2) {
        b.set(k, 8, -8, Block::EmberBrick);
        b.set(k, 8, 8, Block::EmberBrick);
        b.set(-8, 8, k, Block::EmberBrick);
        b.set(8, 8, k, Block::EmberBrick);
    }
    // 3 by 3 corner towers run from row -6 to 11, each capped by a Glowshard at row 12.
    for (std::int32_t tx : {-8, 8})
        for (std::int32_t tz : {-8, 8}) {
            b.fill(tx - 1, tx + 1, -6, 11, tz - 1, tz + 1, Block::EmberBrick);
            b.set(tx, 12, tz, Block::Glowshard);
        }
    // A front entrance through the -z ring in rows 0 to 3, then a 3 wide door in the back wall at
    // dz 3, then the back room's roof at row 5 over dz 3 to 7.
    b.fill(-1, 1, 0, 3, -8, -8, Block::Air);
    b.fill(-1, 1, 0, 2, 3, 3, Block::Air);
    b.fill(-5, 5, 5, 5, 3, 7, Block::EmberBrick);
    b.spawner(0, 0, -2, structures::SPAWN_EMBER_GUARD);
    b.chest(-3, 0, 6);
    b.chest(3, 0, 6);
    b.set(0, 0, 7, Block::ForgeBench);
}

constexpr std::int32_t sgn(std::int32_t v) { return (v > 0) - (v < 0); }

void build_sky_ruin(Builder& b) {
    constexpr std::int32_t PILLARS[4][2] = {{-4, 0}, {4, 0}, {0, -4}, {0, 4}};
    for (std::int32_t i = 0; i < 4; ++i) {
        const auto [px, pz] = PILLARS[i];
        // The pillar's index, not its position, seeds its height and lintel.
        const std::int32_t top = 3 + static_cast<std::int32_t>(4.0f * b.u(i, 0, 0, 31));
        b.fill(px, px, 0, top, pz, pz, Block::Cloudstone);
        // If the draw is below 0.6, the lintel steps two cells from the pillar's top toward the
        // centre. Pillar (4, 0) gets (3, top, 0) and (2, top, 0), since sgn(0) leaves z unchanged.
        if (b.u(i, 1, 0, 32) < 0.6f) {
            b.set(px - sgn(px), top, pz - sgn(pz), Block::Cloudstone);
            b.set(px - 2 * sgn(px), top, pz - 2 * sgn(pz), Block::Cloudstone);
        }
    }
    b.fill(-2, 2, -1, -1, -2, 2, Block::StoneBricks);
    b.chest(0, 0, 0);
    b.set(1, 0, 1, Block::Glowshard);
}

// ---- chest loot ----

enum class Rule : std::uint8_t { Mod, And };
enum class Book : std::uint8_t { None, Any, Special };

// Chance, item and count base + (b mod n) or base + (b & n); for books the same rule gives the level from c.
struct Loot {
    float p;
    ItemKind item;
    // Counts for examples: base 1 with Mod and n 5 gives 1 to 5; base 1 with And and n 3 gives 1
    // to 4. And with n 1 gives base or base + 1, and Mod with n 1 always gives base.
    std::uint8_t base;
    Rule rule;
    std::uint8_t n;
    Book book = Book::None;
};

// Each entry gets one chance, in order, so the order fixes which draws every entry uses. Inserting
// or reordering entries changes the loot for every chest seed.
constexpr Loot DUNGEON_LOOT[] = {
    {0.8f, items::ROTTEN_FLESH, 1, Rule::Mod, 5},
    {0.6f, items::STRING, 1, Rule::And, 3},
    {0.6f, items::IRON_INGOT, 1, Rule::And, 3},
    {0.4f, items::GOLD_INGOT, 1, Rule::Mod, 3},
    {0.5f, items::COAL, 2, Rule::Mod, 7},
    {0.4f, items::LUMEN_SHARD, 2, Rule::Mod, 5},
    {0.3f, items::APPLE, 1, Rule::Mod, 3},
    {0.08f, items::GOLDEN_APPLE, 1, Rule::Mod, 1},
    {0.1f, items::DIAMOND, 1, Rule::And, 1},
    {0.25f, items::ENCHANTED_BOOK, 1, Rule::And, 1, Book::Any},
};

// The Torch and Glowshard entries use the block's byte as their item kind.
constexpr Loot TOWER_LOOT[] = {
    {0.7f, blocks::to_byte(Block::Torch), 4, Rule::Mod, 9},
    {0.6f, items::STEAK, 2, Rule::And, 3},
    {0.5f, items::APPLE, 1, Rule::And, 3},
    {0.4f, items::IRON_INGOT, 1, Rule::Mod, 3},
    {0.35f, items::STONE_PICKAXE, 1, Rule::Mod, 1},
    {0.25f, items::IRON_SWORD, 1, Rule::Mod, 1},
    {0.2f, items::LEATHER_VEST, 1, Rule::Mod, 1},
    {0.3f, items::BOOK, 1, Rule::And, 1},
    {0.15f, items::ENCHANTED_BOOK, 1, Rule::And, 1, Book::Any},
};

constexpr Loot SHRINE_LOOT[] = {
    {0.8f, items::GOLD_INGOT, 2, Rule::Mod, 6},
    {0.5f, items::DIAMOND, 1, Rule::Mod, 3},
    {0.6f, items::LUMEN_SHARD, 3, Rule::Mod, 7},
    {0.3f, items::GOLDEN_APPLE, 1, Rule::And, 1},
    {0.25f, items::GOLD_HELM, 1, Rule::Mod, 1},
    {0.2f, items::IRON_BREASTPLATE, 1, Rule::Mod, 1},
    {0.4f, items::ENCHANTED_BOOK, 1, Rule::Mod, 3, Book::Any},
};

constexpr Loot GALE_VAULT_LOOT[] = {
    {0.7f, items::GALE_ROD, 1, Rule::Mod, 3},
    {0.6f, items::WIND_CHARGE, 2, Rule::Mod, 7},
    {0.5f, items::DIAMOND, 1, Rule::And, 3},
    {0.5f, items::LUMEN_SHARD, 4, Rule::Mod, 7},
    {0.15f, items::STORM_CORE, 1, Rule::Mod, 1},
    {0.2f, items::GOLDEN_APPLE, 1, Rule::And, 1},
    {0.15f, items::DIAMOND_GREAVES, 1, Rule::Mod, 1},
    {0.5f, items::ENCHANTED_BOOK, 1, Rule::Mod, 0, Book::Special},
    {0.35f, items::ENCHANTED_BOOK, 1, Rule::Mod, 3, Book::Any},
};

constexpr Loot EMBER_FORGE_LOOT[] = {
    {0.35f, items::SUNFORGE_INGOT, 1, Rule::And, 1},
    {0.7f, items::GOLD_INGOT, 3, Rule::Mod, 7},
    {0.5f, blocks::to_byte(Block::Glowshard), 2, Rule::Mod, 5},
    {0.4f, items::DIAMOND, 1, Rule::Mod, 3},
    {0.5f, items::LUMEN_SHARD, 3, Rule::Mod, 6},
    {0.25f, items::GOLDEN_APPLE, 1, Rule::And, 1},
    {0.2f, items::EMBER_STRIKER, 1, Rule::Mod, 1},
    {0.15f, items::DIAMOND_BREASTPLATE, 1, Rule::Mod, 1},
    {0.35f, items::ENCHANTED_BOOK, 1, Rule::Mod, 3, Book::Any},
};

constexpr Loot SKY_RUIN_LOOT[] = {
    {0.5f, items::GALE_ROD, 1, Rule::Mod, 3},
    {0.12f, items::STORM_CORE, 1, Rule::Mod, 1},
    {0.4f, items::DRIFT_PEARL, 1, Rule::Mod, 3},
    {0.4f, items::DIAMOND, 1, Rule::Mod, 3},
    {0.3f, items::GOLDEN_APPLE, 1, Rule::Mod, 1},
    {0.55f, items::ENCHANTED_BOOK, 1, Rule::And, 3, Book::Any},
};

// A kind not listed gets an empty table, and so an empty chest.
std::span<const Loot> loot_table(StructureKind kind) {
    switch (kind) {
        case StructureKind::Dungeon: return DUNGEON_LOOT;
        case StructureKind::Tower: return TOWER_LOOT;
        case StructureKind::Shrine: return SHRINE_LOOT;
        case StructureKind::GaleVault: return GALE_VAULT_LOOT;
        case StructureKind::EmberForge: return EMBER_FORGE_LOOT;
        case StructureKind::SkyRuin: return SKY_RUIN_LOOT;
    }
    return {};
}

// A Special book picks one of these with the low two bits of a draw.
constexpr Enchant SPECIAL_BOOKS[4] = {Enchant::Weight, Enchant::Pierce, Enchant::Updraft, Enchant::Renewal};

// For example, base 2 with Mod, n 7 and v = 20 gives 2 + 6 = 8.
inline std::uint64_t by_rule(std::uint8_t base, Rule rule, std::uint8_t n, std::uint64_t v) {
    return base + (rule == Rule::Mod ? v % n : v & n);
}

}  // namespace

// ---- placement ----

std::optional<Placement> WorldGen::placement(StructureKind kind, std::int32_t rx, std::int32_t rz) const {
    const structures::KindInfo& k = structures::info(kind);
    const std::int64_t r = k.region;
    // m counts the chunk offsets on offer. A region of 32 chunks gives m = 28, so with the
    // two-chunk shift the origin chunk falls at 2 to 29 of 0 to 31, which leaves two chunks clear
    // at each end.
    const auto m = static_cast<std::uint64_t>(std::max<std::int64_t>(r, 5) - 4);
    std::uint64_t s = feature_rng(seed, rx, rz, k.salt);
    std::uint64_t d[7];
    // Seven chained xorshift draws from the region's feature seed: d0 to d3 for position, d4 for
    // rotation, d5 for the layout seed, d6 for depth.
    for (std::uint64_t& v : d) v = s = xorshift64(s);

    Placement p;
    // The origin never lies in the region's first two chunks.
    p.x = wrap32((rx * r + static_cast<std::int64_t>(d[0] % m)) * 16 + static_cast<std::int64_t>(d[2] & 15) + 32);
    p.z = wrap32((rz * r + static_cast<std::int64_t>(d[1] % m)) * 16 + static_cast<std::int64_t>(d[3] & 15) + 32);
    p.rotation = static_cast<std::uint8_t>(d[4] & 3);
    p.seed = d[5];
    p.kind = kind;

    switch (kind) {
        case StructureKind::Dungeon: {
            const std::int32_t h = column(p.x, p.z).height;
            if (h < 50) return std::nullopt;
            // With h = 50, y is 12 + d6 mod 28, so rows 12 to 39. With h of 58 or more it is rows
            // 12 to 47. The room's ceiling at y + 4 stays at least 7 below h.
            p.y = 12 + static_cast<std::int32_t>(d[6] % static_cast<std::uint64_t>(std::min(h, 58) - 22));
            break;
        }
        case StructureKind::Tower: {
            const Column c = column(p.x, p.z);
            const bool wooded = c.biome == Biome::Plains || c.biome == Biome::Forest ||
                                c.biome == Biome::BirchForest || c.biome == Biome::Taiga;
            // The column needs a wooded biome, ground of 50 or more, and corners within 3 of the
            // centre at radius 3. The tower then sits one above the ground.
            if (!wooded || c.height < 50 || !flat_enough(p.x, p.z, 3)) return std::nullopt;
            p.y = c.height + 1;
            break;
        }
        case StructureKind::Shrine: {
            const Column c = column(p.x, p.z);
            if (c.biome != Biome::Desert || !flat_enough(p.x, p.z, 5)) return std::nullopt;
            p.y = c.height + 1;
            break;
        }
        case StructureKind::GaleVault: {
            if (column(p.x, p.z).height < 52) return std::nullopt;
            // Buried at rows 10 to 21 under ground of at least 52.
            p.y = 10 + static_cast<std::int32_t>(d[6] % 12);
            break;
        }
        case StructureKind::EmberForge: {
            // Exists only when underglow is set, and rests on the floor it reports.
            if (!underglow) return std::nullopt;
            const auto f = underglow->find_floor(p.x, p.z);
            if (!f) return std::nullopt;
            p.y = *f;
            break;
        }
        case StructureKind::SkyRuin: {
            const float fx = static_cast<float>(p.x), fz = static_cast<float>(p.z);
            // Keeps 68 blocks from the origin, beyond the central island's 38, and stands on
            // skyreach::surface.
            if (std::sqrt(fx * fx + fz * fz) < 68.0f) return std::nullopt;
            const auto f = skyreach::surface(seed, p.x, p.z);
            if (!f) return std::nullopt;
            p.y = *f;
            break;
        }
    }
    // The tallest part, the Ember Forge's Glowshards, sits 12 rows up, so a 20-row margin leaves
    // room for every kind.
    if (p.y + 20 > 127) return std::nullopt;
    return p;
}

// Only the four corners of the square of side 2r + 1 are compared with the centre, and a corner
// more than 3 off fails.
bool WorldGen::flat_enough(std::int32_t x, std::int32_t z, std::int32_t r) const {
    const std::int32_t h0 = column(x, z).height;
    const std::int64_t corners[4][2] = {{-r, -r}, {r, -r}, {-r, r}, {r, r}};
    for (const auto& [ox, oz] : corners) {
        const std::int32_t h = column(wrap32(x + ox), wrap32(z + oz)).height;
        if (std::abs(h - h0) > 3) return false;
    }
    return true;
}

// For each kind in this dimension, every region that could reach within k.reach chunks is tried.
// Region 32 with reach 2 at cx = 0 gives regions -1 to 0. A placement is kept when its half_extent
// square overlaps the chunk's 16 blocks on both axes.
std::vector<Placement> WorldGen::structures_touching(std::int32_t cx, std::int32_t cz) const {
    std::vector<Placement> out;
    const std::int64_t bx = std::int64_t{cx} * 16, bz = std::int64_t{cz} * 16;
    for (int i = 0; i < structures::KIND_COUNT; ++i) {
        const auto kind = static_cast<StructureKind>(i);
        const structures::KindInfo& k = structures::info(kind);
        if (k.dimension != dimension) continue;
        const std::int64_t rx0 = floor_div(std::int64_t{cx} - k.reach, k.region);
        const std::int64_t rx1 = floor_div(std::int64_t{cx} + k.reach, k.region);
        const std::int64_t rz0 = floor_div(std::int64_t{cz} - k.reach, k.region);
        const std::int64_t rz1 = floor_div(std::int64_t{cz} + k.reach, k.region);
        for (std::int64_t rz = rz0; rz <= rz1; ++rz) {
            for (std::int64_t rx = rx0; rx <= rx1; ++rx) {
                const auto p = placement(kind, static_cast<std::int32_t>(rx), static_cast<std::int32_t>(rz));
                if (!p) continue;
                const std::int64_t e = k.half_extent;
                if (p->x + e >= bx && p->x - e < bx + 16 && p->z + e >= bz && p->z - e < bz + 16) out.push_back(*p);
            }
        }
    }
    return out;
}

// Placements are built in the order found, so where two overlap the later one's blocks win.
StructureLists WorldGen::build_structures(std::int32_t cx, std::int32_t cz, std::span<Block> blocks) const {
    if (blocks.size() < CHUNK_CELLS) short_buffer();
    StructureLists out;
    for (const Placement& p : structures_touching(cx, cz)) structures::build(p, cx, cz, blocks, out);
    return out;
}

namespace structures {

void build(const Placement& p, std::int32_t cx, std::int32_t cz, std::span<Block> blocks, StructureLists& out) {
    if (blocks.size() < CHUNK_CELLS) short_buffer();
    Builder b(p, cx, cz, blocks, out);
    switch (p.kind) {
        case StructureKind::Dungeon: build_dungeon(b); break;
        case StructureKind::Tower: build_tower(b); break;
        case StructureKind::Shrine: build_shrine(b); break;
        case StructureKind::GaleVault: build_gale_vault(b); break;
        case StructureKind::EmberForge: build_ember_forge(b); break;
        case StructureKind::SkyRuin: build_sky_ruin(b); break;
    }
}

std::array<Slot, 27> chest_loot(StructureKind kind, std::uint64_t seed) {
    std::array<Slot, 27> slots{};
    // mix64 spreads the chest seed, and | 1 keeps the state nonzero, which an xorshift step needs.
    std::uint64_t s = mix64(seed) | 1;
    const auto next = [&s] { return s = xorshift64(s); };

    for (const Loot& entry : loot_table(kind)) {
        // A passing entry then takes a value draw b, a level draw c if it is a book, and up to
        // eight slot draws.
        if (unit24(next()) >= entry.p) continue;
        const std::uint64_t b = next();
        Item stack{.kind = entry.item, .count = 1};
        switch (entry.book) {
            case Book::None: stack.count = static_cast<std::uint32_t>(by_rule(entry.base, entry.rule, entry.n, b)); break;
            case Book::Any: {
                // The enchantment is 1 + (b & 15), one of 16 values above 0. Shrine's base 1, Mod,
                // n 3 gives levels 1 to 3.
                const auto e = static_cast<Enchant>(1 + (b & 15));
                const std::uint64_t c = next();
                enchant::apply(stack, e, static_cast<int>(by_rule(entry.base, entry.rule, entry.n, c)));
                break;
            }
            case Book::Special: {
                // The level runs from 1 to max_level.
                const Enchant e = SPECIAL_BOOKS[b & 3];
                const std::uint64_t c = next();
                enchant::apply(stack, e, static_cast<int>(1 + c % enchant::max_level(e)));
                break;
            }
        }
        // A stack that finds no empty slot in eight tries is left out.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // A taken slot still uses up a try, so entries rolled late into a crowded chest are
            // more likely to be left out.
            Slot& slot = slots[next() % 27];
            if (!slot) {
                slot = stack;
                break;
            }
        }
    }
    return slots;
}

}  // namespace structures

}  // namespace qm
