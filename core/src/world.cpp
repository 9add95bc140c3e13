/*
 * Keeps one dimension's loaded chunks in a map keyed by chunk position, together with the block
 * edits, containers, spawners and pending structure loot tied to their cells. make_chunk builds a
 * chunk from a const generator with a per-thread buffer. insert_chunk then replays stored edits
 * over the fresh blocks before adding it. set records every change into edits, so an unloaded
 * chunk can come back as it was left. Reads outside loaded chunks or the height range yield air,
 * and collision treats unloaded columns as solid. The rest covers furnace ticking, ray picking,
 * light, biome and surface queries, and the follow-up updates after a block changes.
 */
#include "world.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "noise.hpp"
#include "structures.hpp"

namespace qm {

namespace {

// Xored into the world seed to give the Underglow and Skyreach generators seeds of their own.
constexpr std::uint64_t UNDERGLOW_SEED_XOR = 0x0A5EE0B1A2E50001ULL;
constexpr std::uint64_t SKYREACH_SEED_XOR = 0x05C1E5EAC4000002ULL;

// Neighbour arithmetic wraps instead of overflowing; a wrapped coordinate only ever reads Air.
constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr BlockPos offset(BlockPos p, std::int32_t dx, std::int32_t dy, std::int32_t dz) {
    return {wrap_add(p.x, dx), wrap_add(p.y, dy), wrap_add(p.z, dz)};
}

// Rows 0 to WORLD_HEIGHT - 1 exist; any other row reads as air and ignores writes.
constexpr bool in_height(std::int32_t y) { return y >= 0 && y < WORLD_HEIGHT; }

// Bits of every section within 15 rows of y: light reaches that far.
constexpr std::uint8_t section_mask(std::int32_t y) {
    // Sections are 16 rows each. For y 20 the range 5 to 35 covers sections 0 to 2, giving mask
    // 0b111; for y 0 only section 0 is set.
    const int low = std::max(y - 15, 0) / 16;
    const int high = std::min(y + 15, WORLD_HEIGHT - 1) / 16;
    std::uint8_t mask = 0;
    for (int s = low; s <= high; ++s) mask = static_cast<std::uint8_t>(mask | (1u << s));
    return mask;
}

}  // namespace

std::size_t BlockPosHash::operator()(const BlockPos& p) const noexcept {
    // Each coordinate is read as unsigned so negative values hash like large ones. Each is
    // multiplied by its own constant, the products are xored, and the result goes through mix64.
    const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) * HASH_MUL_X ^
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.z)) * HASH_MUL_Z ^
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.y)) * HASH_MUL_Y;
    return static_cast<std::size_t>(mix64(v));
}

std::size_t ChunkPosHash::operator()(const ChunkPos& p) const noexcept {
    // x fills the high 32 bits and z the low 32, so distinct chunk positions give distinct values
    // before mixing.
    const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32 |
                            static_cast<std::uint32_t>(p.z);
    return static_cast<std::size_t>(mix64(v));
}

// NaN maps to 0, and values beyond the int32 range clamp to its ends. For example, 3.7 gives 3,
// -0.5 gives -1 and 1e12 gives INT32_MAX.
std::int32_t floor_i32(double v) {
    if (std::isnan(v)) return 0;
    const double f = std::floor(v);
    if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

// ---------------------------------------------------------------------------------------------
// Furnaces and chests

namespace items {

// nullopt means the item cannot be smelted; Container::tick then neither lights fuel nor cooks.
std::optional<ItemKind> smelt_result(ItemKind kind) {
    switch (kind) {
        case of_block(Block::OakLog):
        case of_block(Block::BirchLog):
        case of_block(Block::PineLog): return CHARCOAL;
        case of_block(Block::Sand): return of_block(Block::Glass);
        case of_block(Block::Cobblestone): return of_block(Block::Stone);
        case of_block(Block::CoalOre): return COAL;
        case of_block(Block::IronOre): return IRON_INGOT;
        case of_block(Block::GoldOre): return GOLD_INGOT;
        case of_block(Block::DiamondOre): return DIAMOND;
        case of_block(Block::Clay): return of_block(Block::Bricks);
        case of_block(Block::LumenOre): return LUMEN_SHARD;
        case RAW_PORK: return COOKED_PORK;
        case RAW_BEEF: return STEAK;
        default: return std::nullopt;
    }
}

// Burn time in the same units as the dt passed to Container::tick. nullopt means the item is not
// fuel and is never consumed.
std::optional<float> fuel_value(ItemKind kind) {
    switch (kind) {
        case STICK: return 2.5f;
        case WOODEN_SWORD:
        case WOODEN_PICKAXE:
        case WOODEN_AXE:
        case WOODEN_SHOVEL: return 5.0f;
        case COAL:
        case CHARCOAL: return 40.0f;
        case of_block(Block::OakLog):
        case of_block(Block::BirchLog):
        case of_block(Block::PineLog):
        case of_block(Block::OakPlanks):
        case of_block(Block::BirchPlanks):
        case of_block(Block::PinePlanks):
        case of_block(Block::CraftingTable):
        case of_block(Block::Chest): return 7.5f;
        default: return std::nullopt;
    }
}

}  // namespace items

// Advances one furnace by dt. It returns the new lit state only when it changed, and nullopt
// otherwise, including for chests. Cooking needs an input with a smelt result and an output slot
// that is empty or holds that result.
std::optional<bool> Container::tick(float dt) {
    Furnace* f = furnace();
    if (!f) return std::nullopt;
    const float before = f->burn_left;

    const std::optional<ItemKind> result = f->input ? items::smelt_result(f->input->kind) : std::nullopt;
    const bool output_fits_kind = !f->output || (result && f->output->kind == *result);
    if (result && output_fits_kind) {
        // Room in the output. When it is full, a running fire still burns but progress is held at
        // zero.
        const bool can_deliver = !f->output || f->output->count < items::stack_limit(*result);
        const std::optional<float> fuel = f->fuel ? items::fuel_value(f->fuel->kind) : std::nullopt;
        bool burning = true;
        // Fuel is lit only when the fire is out and the output has room, so no fuel is spent on a
        // blocked furnace. One item of the stack is used, and the slot empties at zero.
        if (before <= 0 && can_deliver && fuel) {
            f->burn_max = *fuel;
            // The tick that lights the fire already burns dt of it.
            f->burn_left = *fuel - dt;
            if (--f->fuel->count == 0) f->fuel.reset();
        } else if (before > 0) {
            f->burn_left = before - dt;
        } else {
            f->burn_left = 0;
            // Without fire, progress falls twice as fast as it grows: cook 3 with dt 1 becomes 1,
            // and it never goes below 0.
            f->cook = std::max(f->cook - 2 * dt, 0.0f);
            burning = false;
        }
        if (burning) {
            if (!can_deliver) {
                f->cook = 0;
            } else {
                f->cook += dt;
                // Each SMELT_SECONDS of burning turns one input item into one output item. Any
                // time past the threshold is dropped.
                if (f->cook >= SMELT_SECONDS) {
                    f->cook = 0;
                    if (--f->input->count == 0) f->input.reset();
                    if (f->output) {
                        ++f->output->count;
                    } else {
                        f->output = Item{.kind = *result, .count = 1};
                    }
                }
            }
        }
    } else if (before > 0) {
        // Nothing to smelt: the fire burns down and progress is lost at once.
        f->burn_left = before - dt;
        f->cook = 0;
    } else {
        f->burn_left = 0;
        f->cook = std::max(f->cook - 2 * dt, 0.0f);
    }

    const bool now = f->burn_left > 0;
    // Reports only crossings of burn_left through zero, so the caller changes the block just when
    // the fire lights or goes out.
    if ((before > 0) != now) return now;
    return std::nullopt;
}

// Copies of the non-empty slots: a furnace's input, fuel and output in that order, or a chest's
// slots in slot order. Any other container gives an empty list.
std::vector<Item> Container::contents() const {
    std::vector<Item> out;
    if (const Furnace* f = furnace()) {
        for (const Slot* s : {&f->input, &f->fuel, &f->output})
            if (*s) out.push_back(**s);
    } else if (const Chest* c = chest()) {
        for (const Slot& s : c->slots)
            if (s) out.push_back(*s);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The world store

World::World(std::uint64_t seed) : gen(seed) {}

// Dimension 1 gets the Underglow generator on its own seed, 2 gets the Skyreach seed, and any
// other value gets an overworld on the unchanged seed.
World World::new_in(std::uint64_t seed, std::uint8_t dimension) {
    switch (dimension) {
        case 1: {
            const std::uint64_t s = seed ^ UNDERGLOW_SEED_XOR;
            World w(s);
            w.gen.dimension = 1;
            w.gen.underglow.emplace(s);
            return w;
        }
        case 2: {
            World w(seed ^ SKYREACH_SEED_XOR);
            w.gen.dimension = 2;
            return w;
        }
        default: return World(seed);
    }
}

// Null when the chunk is not loaded.
const Chunk* World::chunk(std::int32_t cx, std::int32_t cz) const {
    const auto it = chunks.find({cx, cz});
    return it == chunks.end() ? nullptr : &it->second;
}

Chunk* World::chunk(std::int32_t cx, std::int32_t cz) {
    const auto it = chunks.find({cx, cz});
    return it == chunks.end() ? nullptr : &it->second;
}

// Outside the height range or in an unloaded chunk the answer is air, so callers can probe
// anywhere.
Block World::get(std::int32_t x, std::int32_t y, std::int32_t z) const {
    if (!in_height(y)) return Block::Air;
    const Chunk* c = chunk(chunk_coord(x), chunk_coord(z));
    if (!c) return Block::Air;
    return blocks::from_byte(blocks::to_byte(c->blocks[cell_index(local_coord(x), y, local_coord(z))]));
}

// Returns false and changes nothing outside the height range or in an unloaded chunk. Writing the
// block already present returns true without recording an edit or marking anything dirty.
bool World::set(BlockPos p, Block block) {
    if (!in_height(p.y)) return false;
    const ChunkPos cp = chunk_of(p);
    Chunk* c = chunk(cp.x, cp.z);
    if (!c) return false;
    const int index = cell_index(local_coord(p.x), p.y, local_coord(p.z));
    if (c->blocks[index] == block) return true;

    c->blocks.set(std::size_t(index), block);
    // Edits are kept per chunk by cell index, so insert_chunk can replay them if the chunk is
    // unloaded and generated again.
    edits[cp][static_cast<std::uint16_t>(index)] = blocks::to_byte(block);
    if (change_log) change_log->push_back({p, block});

    // Sets the sections within light reach of y in the dirty masks of this chunk and of each
    // loaded neighbour among the eight around it.
    const std::uint8_t mask = section_mask(p.y);
    for (std::int32_t dz = -1; dz <= 1; ++dz) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            if (Chunk* n = chunk(wrap_add(cp.x, dx), wrap_add(cp.z, dz))) n->dirty |= mask;
        }
    }
    return true;
}

// Applies a block received from elsewhere without adding it to change_log. The log is moved aside
// for the call and restored afterwards.
void World::set_remote(BlockPos p, std::uint8_t block) {
    if (!in_height(p.y)) return;
    std::optional<std::vector<BlockChange>> log = std::move(change_log);
    change_log.reset();
    if (!set(p, blocks::from_byte(block))) {
        // The chunk is not loaded, so the block is kept as a deferred edit for insert_chunk to
        // apply on arrival. An existing entry is always overwritten, but new entries stop once
        // remote_deferred reaches REMOTE_EDIT_CAP.
        CellEdits& cells = edits[chunk_of(p)];
        const auto index = static_cast<std::uint16_t>(cell_index(local_coord(p.x), p.y, local_coord(p.z)));
        const auto it = cells.find(index);
        if (it != cells.end()) {
            it->second = block;
        } else if (remote_deferred < REMOTE_EDIT_CAP) {
            cells.emplace(index, block);
            ++remote_deferred;
        }
    }
    change_log = std::move(log);
}

// Cells without stored metadata read as 0, which for a torch means standing on the floor.
std::uint8_t World::meta_at(BlockPos p) const {
    const auto it = meta.find(p);
    return it == meta.end() ? 0 : it->second;
}

void World::generate_chunk(std::int32_t cx, std::int32_t cz) {
    // Generates synchronously on the calling thread; a chunk already loaded is left as it is.
    if (chunks.contains({cx, cz})) return;
    insert_chunk(make_chunk(gen, cx, cz));
}

GeneratedChunk World::make_chunk(const WorldGen& gen, std::int32_t cx, std::int32_t cz) {
    GeneratedChunk made{cx, cz, Chunk{}, {}};
    // One buffer per thread, reused across calls. No earlier chunk survives in it because the
    // generators write every cell.
    thread_local std::vector<Block> cells(CHUNK_CELLS);  // the generators write whole columns
    gen.generate(cx, cz, cells, made.chunk.biomes);
    // Structures are built into the same buffer after the terrain. Their chests and cages travel
    // with the chunk to insert_chunk.
    made.found = gen.build_structures(cx, cz, cells);
    made.chunk.blocks.assign(std::span<const Block, CHUNK_CELLS>(cells));
    return made;
}

void World::insert_chunk(GeneratedChunk&& made) {
    const std::int32_t cx = made.cx, cz = made.cz;
    // If a chunk was inserted at this position in the meantime, it is kept and this one is
    // dropped.
    if (chunks.contains({cx, cz})) return;
    Chunk& c = made.chunk;

    if (const auto it = edits.find({cx, cz}); it != edits.end()) {
        for (const auto& [index, block] : it->second) {
            // Stored edits overwrite the generated blocks; indices past the chunk are ignored.
            if (index < CHUNK_CELLS) c.blocks.set(index, static_cast<Block>(block));
        }
    }

    // A chest the player already opened or broke gets no loot again.
    auto cell_of = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return c.blocks[static_cast<std::size_t>(cell_index(local_coord(x), y, local_coord(z)))];
    };
    for (const ChestEntry& e : made.found.chests) {
        const BlockPos p{e.x, e.y, e.z};
        // Loot is queued only while the cell still holds a chest after the edits are replayed.
        if (cell_of(e.x, e.y, e.z) == Block::Chest && !containers.contains(p)) {
            pending_loot[p] = {e.seed, static_cast<std::uint8_t>(e.kind)};
        }
    }
    for (const SpawnerEntry& e : made.found.spawners) {
        // A cage removed by an edit is not registered.
        if (cell_of(e.x, e.y, e.z) == Block::SpawnerCage) spawners[BlockPos{e.x, e.y, e.z}] = e.type;
    }

    chunks.emplace(ChunkPos{cx, cz}, std::move(c));

    static constexpr std::array<std::array<std::int32_t, 2>, 8> NEIGHBOURS{
        {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}}};
    // Each loaded neighbour that already has a mesh gets every section marked dirty.
    for (const auto& [dx, dz] : NEIGHBOURS) {
        Chunk* n = chunk(wrap_add(cx, dx), wrap_add(cz, dz));
        if (n && n->meshed) n->dirty = 0xFF;
    }
}

void World::load_packed_edits(const std::vector<ChunkEdits>& list) {
    for (const ChunkEdits& e : list) {
        // Packed cells hold the block in bits 0 to 7, local x in bits 8 to 11, local z in bits 12
        // to 15, and y above that. For example, 0x00053A07 is block 7 at local x 10, z 3, y 5.
        const auto x0 = static_cast<std::uint32_t>(e.cx) * 16u;
        const auto z0 = static_cast<std::uint32_t>(e.cz) * 16u;
        for (const std::uint32_t v : e.cells) {
            // Values at or above PACKED_CELL_LIMIT are skipped. The rest go through set_remote, so
            // they are not logged and wait in edits while their chunk is unloaded.
            if (v >= PACKED_CELL_LIMIT) continue;
            const BlockPos p{static_cast<std::int32_t>(x0 + ((v >> 8) & 15)), static_cast<std::int32_t>(v >> 16),
                             static_cast<std::int32_t>(z0 + ((v >> 12) & 15))};
            set_remote(p, static_cast<std::uint8_t>(v & 0xFF));
        }
    }
}

void World::unload_far(Vec3 centre, std::int32_t radius) {
    // Distances are compared per axis, which gives a square around the centre chunk. They are held
    // in 64 bits so the subtraction cannot overflow, and a negative radius unloads every chunk.
    const std::int64_t ccx = chunk_coord(floor_i32(centre.x));
    const std::int64_t ccz = chunk_coord(floor_i32(centre.z));
    // Positions are collected first because unload_chunk erases from the map being iterated.
    std::vector<ChunkPos> far;
    for (const auto& [pos, c] : chunks) {
        if (std::abs(pos.x - ccx) > radius || std::abs(pos.z - ccz) > radius) far.push_back(pos);
    }
    for (const ChunkPos& pos : far) unload_chunk(pos.x, pos.z);
}

void World::unload_chunk(std::int32_t cx, std::int32_t cz) {
    // Pending loot and spawners inside the chunk are dropped, and insert_chunk registers them
    // again from the structures. Edits and containers stay, so the chunk comes back as it was
    // left.
    const auto in_chunk = [&](const auto& entry) {
        return chunk_coord(entry.first.x) == cx && chunk_coord(entry.first.z) == cz;
    };
    std::erase_if(pending_loot, in_chunk);
    std::erase_if(spawners, in_chunk);
    // Only a chunk that was actually loaded is reported in unloaded.
    if (chunks.erase({cx, cz}) > 0) unloaded.push_back({cx, cz});
}

std::vector<ChunkPos> World::wanted_chunks(Vec3 centre, std::int32_t radius) const {
    std::vector<ChunkPos> out;
    if (radius < 0) return out;
    const std::int32_t ccx = chunk_coord(floor_i32(centre.x));
    const std::int32_t ccz = chunk_coord(floor_i32(centre.z));
    const std::int64_t r = radius;
    // Keeps offsets with dx² + dz² ≤ r(r + 1), which for whole numbers means a distance below r +
    // 0.5. For r 2 the limit is 6, so (2, 1) at 5 is kept and (2, 2) at 8 is not.
    const std::int64_t limit = r * (r + 1);
    struct Entry {
        std::int64_t d2;
        ChunkPos pos;
    };
    std::vector<Entry> kept;
    for (std::int64_t dz = -r; dz <= r; ++dz) {
        for (std::int64_t dx = -r; dx <= r; ++dx) {
            const std::int64_t d2 = dx * dx + dz * dz;
            if (d2 > limit) continue;
            kept.push_back({d2, {wrap_add(ccx, static_cast<std::int32_t>(dx)), wrap_add(ccz, static_cast<std::int32_t>(dz))}});
        }
    }
    // Nearest chunks come first. The stable sort keeps equal distances in the order they were
    // produced, z rows then x.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.d2 < b.d2; });
    out.reserve(kept.size());
    for (const Entry& e : kept) out.push_back(e.pos);
    return out;
}

// True only when the chunk and all eight chunks around it are loaded.
bool World::has_all_neighbours(std::int32_t cx, std::int32_t cz) const {
    for (std::int32_t dz = -1; dz <= 1; ++dz) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            if (!chunks.contains({wrap_add(cx, dx), wrap_add(cz, dz)})) return false;
        }
    }
    return true;
}

bool World::is_loaded(std::int32_t x, std::int32_t z) const {
    return chunks.contains({chunk_coord(x), chunk_coord(z)});
}

// Returns whatever container already sits at p, or creates a chest there.
Container& World::ensure_chest(BlockPos p) {
    auto it = containers.find(p);
    if (it != containers.end()) return it->second;
    it = containers.emplace(p, Container::new_chest()).first;
    // Structure loot is rolled the first time the chest is opened or broken.
    if (const auto loot = pending_loot.find(p); loot != pending_loot.end()) {
        // Loot is rolled only for a kind within the StructureKind range. The pending entry is
        // removed either way, so loot is given at most once.
        if (loot->second.kind <= static_cast<std::uint8_t>(StructureKind::SkyRuin)) {
            it->second.chest()->slots =
                structures::chest_loot(static_cast<StructureKind>(loot->second.kind), loot->second.seed);
        }
        pending_loot.erase(loot);
    }
    return it->second;
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace world {

// Cells that collides never blocks on and that surface_y passes over.
bool is_passable(Block b) {
    switch (b) {
        case Block::Air:
        case Block::Water:
        case Block::Torch:
        case Block::TallGrass:
        case Block::RedTulip:
        case Block::Buttercup:
        case Block::Lava:
        case Block::DeadBush:
        case Block::Bluebell:
        case Block::Fern:
        case Block::GlowPortal:
        case Block::SkyGate: return true;
        default: return false;
    }
}

// Air and the two fluids are skipped by raycast; plants and torches can be hit.
bool is_targetable(Block b) { return b != Block::Air && b != Block::Water && b != Block::Lava; }

}  // namespace world

namespace {

// An axis-aligned box in fractions of one cell, with a min and max per axis.
struct Box {
    std::array<double, 3> min;
    std::array<double, 3> max;
};

constexpr Box FULL_BOX{{0, 0, 0}, {1, 1, 1}};
// Cactus is inset by 1/16 on each side. Plants are smaller still and only 0.8 tall.
constexpr Box CACTUS_BOX{{0.0625, 0, 0.0625}, {0.9375, 1, 0.9375}};
constexpr Box PLANT_BOX{{0.15, 0, 0.15}, {0.85, 0.8, 0.85}};

bool is_plant(Block b) {
    switch (b) {
        case Block::TallGrass:
        case Block::RedTulip:
        case Block::Buttercup:
        case Block::DeadBush:
        case Block::Bluebell:
        case Block::Fern: return true;
        default: return false;
    }
}

// Wall torches lean toward their support and sit higher.
Box torch_box(std::uint8_t m) {
    double ox = 0, oz = 0;
    switch (m) {
        case 1: ox = -0.32; break;
        case 2: ox = 0.32; break;
        case 3: oz = -0.32; break;
        case 4: oz = 0.32; break;
        default: break;
    }
    const double y0 = m == 0 ? 0.0 : 0.2;
    const double y1 = m == 0 ? 0.65 : 0.85;
    return {{0.4 + ox, y0, 0.4 + oz}, {0.6 + ox, y1, 0.6 + oz}};
}

Box target_box(Block b, std::uint8_t m) {
    if (b == Block::Torch) return torch_box(m);
    if (b == Block::Cactus) return CACTUS_BOX;
    if (is_plant(b)) return PLANT_BOX;
    return FULL_BOX;
}

bool is_falling(Block b) { return b == Block::Sand || b == Block::Gravel; }

// Sand and gravel fall through air and these plants, replacing them.
bool is_fall_through(Block b) {
    return b == Block::Air || b == Block::TallGrass || b == Block::DeadBush || b == Block::Fern;
}

// Blocks that unsupported_around lists when the cell below them changes.
bool needs_floor(Block b) {
    return b == Block::Cactus || is_plant(b);
}

constexpr double INF = std::numeric_limits<double>::infinity();

}  // namespace

// Walks the cells along the ray one boundary at a time, visiting at most 256 cells. Each
// targetable block is tested against its own box, so a ray can pass a plant inside its cell and
// hit what lies behind. A hit reports the entered face, the cell, the distance and the block.
std::optional<RayHit> World::raycast(Vec3 origin, Vec3 direction, float reach) const {
    const std::array<double, 3> o{origin.x, origin.y, origin.z};
    const std::array<double, 3> raw{direction.x, direction.y, direction.z};
    const double len2 = raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2];
    // A zero, NaN or infinite direction, or a non-finite origin, gives no hit.
    if (!(len2 > 0) || !std::isfinite(len2)) return std::nullopt;
    for (const double v : o)
        if (!std::isfinite(v)) return std::nullopt;
    const double len = std::sqrt(len2);
    // The direction is normalised, so every t below is a distance in blocks, comparable with
    // reach.
    const std::array<double, 3> d{raw[0] / len, raw[1] / len, raw[2] / len};

    std::array<std::int64_t, 3> cell{};
    std::array<std::int64_t, 3> step{};
    std::array<double, 3> t_max{};
    std::array<double, 3> t_delta{};
    for (int a = 0; a < 3; ++a) {
        cell[a] = floor_i32(o[a]);
        step[a] = d[a] > 0 ? 1 : -1;
        if (d[a] > 0) {
            // t_max is the distance to the first boundary on each axis, and t_delta the distance
            // between boundaries. From x 0.25 with direction 1, the first x boundary is at 0.75
            // and then one comes every 1.
            t_max[a] = (static_cast<double>(cell[a]) + 1 - o[a]) / d[a];
        } else if (d[a] < 0) {
            t_max[a] = (static_cast<double>(cell[a]) - o[a]) / d[a];
        } else {
            t_max[a] = INF;
        }
        t_delta[a] = d[a] != 0 ? std::abs(1 / d[a]) : INF;
    }

    constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();
    double t_enter = 0;
    for (int visited = 0; visited < 256; ++visited) {
        // Cells are tracked in 64 bits. A cell outside the int32 range reads as air instead of
        // wrapping onto another cell.
        const bool addressable = std::all_of(cell.begin(), cell.end(),
                                             [](std::int64_t c) { return c >= I32_MIN && c <= I32_MAX; });
        const BlockPos pos{static_cast<std::int32_t>(addressable ? cell[0] : 0),
                           static_cast<std::int32_t>(addressable ? cell[1] : 0),
                           static_cast<std::int32_t>(addressable ? cell[2] : 0)};
        const Block b = addressable ? get(pos) : Block::Air;
        if (world::is_targetable(b)) {
            const Box box = target_box(b, b == Block::Torch ? meta_at(pos) : 0);
            std::array<double, 3> near{};
            std::array<double, 3> far{};
            bool missed = false;
            // Slab test: each axis gives the interval of t spent inside the box. On an axis the
            // ray runs parallel to, it is either inside for all t or it misses.
            for (int a = 0; a < 3; ++a) {
                const double lo = static_cast<double>(cell[a]) + box.min[a];
                const double hi = static_cast<double>(cell[a]) + box.max[a];
                if (d[a] != 0) {
                    const double t1 = (lo - o[a]) / d[a];
                    const double t2 = (hi - o[a]) / d[a];
                    near[a] = std::min(t1, t2);
                    far[a] = std::max(t1, t2);
                } else if (o[a] >= lo && o[a] <= hi) {
                    near[a] = -INF;
                    far[a] = INF;
                } else {
                    missed = true;
                }
            }
            if (!missed) {
                const double entry = std::max({near[0], near[1], near[2]});
                const double exit = std::min({far[0], far[1], far[2]});
                // A hit needs the intervals to overlap and the box not to lie wholly behind the
                // origin. The entry, taken as 0 when the origin is inside, must also be within
                // reach.
                if (entry <= exit && exit >= 0 && std::max(entry, 0.0) <= reach) {
                    std::uint8_t face;
                    // The face is the axis whose slab was entered last: 0 or 1 for x, 2 or 3 for
                    // y, 4 or 5 for z. The even number is used when the ray moves in the positive
                    // direction.
                    if (near[0] == entry) {
                        face = d[0] > 0 ? 0 : 1;
                    } else if (near[1] == entry) {
                        face = d[1] > 0 ? 2 : 3;
                    } else {
                        face = d[2] > 0 ? 4 : 5;
                    }
                    return RayHit{face, pos, static_cast<float>(std::max(entry, 0.0)), b};
                }
            }
        }
        // Stops once the cell just tested was entered beyond reach, since every later cell starts
        // farther away.
        if (t_enter > reach) return std::nullopt;

        // Ties go to z before y and y before x.
        int axis;
        if (t_max[0] < t_max[1] && t_max[0] < t_max[2]) {
            axis = 0;
        } else if (t_max[1] < t_max[2]) {
            axis = 1;
        } else {
            axis = 2;
        }
        t_enter = t_max[axis];
        t_max[axis] += t_delta[axis];
        cell[axis] += step[axis];
    }
    return std::nullopt;
}

// Overlap test of a box against solid blocks; touching faces do not count.
bool World::collides(Vec3 min, Vec3 max) const {
    // Compared in double: every float and every cell edge (n + 1/16 included) is exact there.
    const std::array<double, 3> qmin{min.x, min.y, min.z};
    const std::array<double, 3> qmax{max.x, max.y, max.z};
    std::array<std::int64_t, 3> lo{};
    std::array<std::int64_t, 3> hi{};
    for (int a = 0; a < 3; ++a) {
        lo[a] = floor_i32(qmin[a]);
        // The small offset keeps a max lying on a cell edge out of the next cell, so max 2.0
        // covers cells up to 1. An empty or inverted box never collides.
        hi[a] = floor_i32(qmax[a] - 0.0001);
        if (hi[a] < lo[a]) return false;
    }
    // Below height 0 is solid, except in the Skyreach, whose void must let things fall out.
    const bool open_below = gen.dimension >= 2;
    if (lo[1] < 0 && !open_below) return true;

    for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
        for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
            for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
                const auto cx = static_cast<std::int32_t>(x);
                const auto cz = static_cast<std::int32_t>(z);
                const Block b = get(cx, static_cast<std::int32_t>(y), cz);
                if (world::is_passable(b)) {
                    if (!is_loaded(cx, cz)) return true;  // unloaded space is solid
                    continue;
                }
                // Cactus uses its inset box and every other solid block a full cell. Plants and
                // torches are passable and never collide.
                const Box& box = b == Block::Cactus ? CACTUS_BOX : FULL_BOX;
                const std::array<double, 3> c{static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
                bool overlap = true;
                for (int a = 0; a < 3 && overlap; ++a) {
                    // The comparisons are strict, so a box resting exactly on a block's top does
                    // not overlap it.
                    overlap = c[a] + box.min[a] < qmax[a] && qmin[a] < c[a] + box.max[a];
                }
                if (overlap) return true;
            }
        }
    }
    return false;
}

Light World::light_at(std::int32_t x, std::int32_t y, std::int32_t z) const {
    // Above the world is full skylight and below it is darkness. Unloaded or not yet lit chunks
    // also report full skylight.
    if (y >= WORLD_HEIGHT) return {15, 0};
    if (y < 0) return {0, 0};
    const Chunk* c = chunk(chunk_coord(x), chunk_coord(z));
    if (!c || !c->lit) return {15, 0};
    const std::uint8_t v = c->light[cell_index(local_coord(x), y, local_coord(z))];
    // The stored byte holds the first value in its high nibble and the second in its low one, so
    // 0xA3 gives 10 and 3.
    return {static_cast<std::uint8_t>(v >> 4), static_cast<std::uint8_t>(v & 15)};
}

Biome World::biome_at(std::int32_t x, std::int32_t z) const {
    if (const Chunk* c = chunk(chunk_coord(x), chunk_coord(z))) {
        const auto b = static_cast<std::uint8_t>(c->biomes[local_coord(z) * 16 + local_coord(x)]);
        // Stored values above Mountains are clamped to it. Columns of unloaded chunks are answered
        // by the generator instead.
        return static_cast<Biome>(std::min<std::uint8_t>(b, static_cast<std::uint8_t>(Biome::Mountains)));
    }
    return gen.column(x, z).biome;
}

// Highest non-passable cell of a loaded column, skipping bytes that are not a known block. nullopt
// if the chunk is unloaded or nothing in the column is solid.
std::optional<std::int32_t> World::surface_y(std::int32_t x, std::int32_t z) const {
    const Chunk* c = chunk(chunk_coord(x), chunk_coord(z));
    if (!c) return std::nullopt;
    for (std::int32_t y = WORLD_HEIGHT - 1; y >= 0; --y) {
        const std::uint8_t raw = blocks::to_byte(c->blocks[cell_index(local_coord(x), y, local_coord(z))]);
        if (raw >= blocks::COUNT) continue;
        if (!world::is_passable(blocks::from_byte(raw))) return y;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Block updates

std::vector<BlockPos> World::settle_falling(BlockPos p) {
    // After the cell at p changes, drops the sand and gravel stacked directly above it, lowest
    // first. Each falls to the lowest fall-through cell below it at that moment. With stone at 9,
    // air at 10 and sand at 11 and 12, the first lands at 10 and the second at 11.
    std::vector<BlockPos> landed;
    // y is counted in 64 bits so the increment cannot overflow when p.y is near INT32_MAX.
    for (std::int64_t y64 = static_cast<std::int64_t>(p.y) + 1; y64 < WORLD_HEIGHT; ++y64) {
        const auto y = static_cast<std::int32_t>(y64);
        const Block b = get(p.x, y, p.z);
        if (!is_falling(b)) break;
        std::int32_t g = y;
        while (g - 1 >= 0 && is_fall_through(get(p.x, g - 1, p.z))) --g;
        if (g == y) break;  // resting: nothing above it falls either
        set({p.x, y, p.z}, Block::Air);
        set({p.x, g, p.z}, b);
        landed.push_back({p.x, g, p.z});
    }
    return landed;
}

// Fills an air cell from water or lava above or beside it, checked in the order above, +x, -x, +z,
// -z. The first fluid found wins, and the cell below is never looked at.
void World::fill_from_water(BlockPos p) {
    if (get(p) != Block::Air) return;
    for (const BlockPos n : {offset(p, 0, 1, 0), offset(p, 1, 0, 0), offset(p, -1, 0, 0), offset(p, 0, 0, 1),
                             offset(p, 0, 0, -1)}) {
        const Block b = get(n);
        if (b == Block::Water || b == Block::Lava) {
            set(p, b);
            return;
        }
    }
}

// Lists the blocks that rested on p: a standing torch, plant or cactus above it, and any wall
// torch beside it whose metadata points back at p, such as a torch at p + x with metadata 1. What
// p now holds is not checked.
std::vector<BlockPos> World::unsupported_around(BlockPos p) const {
    std::vector<BlockPos> out;
    const BlockPos above = offset(p, 0, 1, 0);
    const Block top = get(above);
    if ((top == Block::Torch && meta_at(above) == 0) || needs_floor(top)) out.push_back(above);
    // A wall torch's metadata names the side its support lies on: 1 -x, 2 +x, 3 -z, 4 +z.
    const std::array<std::pair<BlockPos, std::uint8_t>, 4> sides{{{offset(p, 1, 0, 0), 1},
                                                                  {offset(p, -1, 0, 0), 2},
                                                                  {offset(p, 0, 0, 1), 3},
                                                                  {offset(p, 0, 0, -1), 4}}};
    for (const auto& [pos, m] : sides) {
        if (get(pos) == Block::Torch && meta_at(pos) == m) out.push_back(pos);
    }
    return out;
}

void World::tick_containers(float dt) {
    // Lit-state changes are collected first and applied after the loop. Only a cell still holding
    // a furnace is swapped, and the swap goes through set, so it is recorded like any other edit.
    std::vector<std::pair<BlockPos, bool>> changed;
    for (auto& [pos, container] : containers) {
        if (const std::optional<bool> burning = container.tick(dt)) changed.emplace_back(pos, *burning);
    }
    for (const auto& [pos, burning] : changed) {
        const Block b = get(pos);
        if (b == Block::Furnace || b == Block::FurnaceLit) set(pos, burning ? Block::FurnaceLit : Block::Furnace);
    }
}

}  // namespace qm
