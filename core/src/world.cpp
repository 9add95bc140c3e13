#include "world.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "noise.hpp"

namespace qm {

namespace {

constexpr std::uint64_t UNDERGLOW_SEED_XOR = 0x0A5EE0B1A2E50001ULL;
constexpr std::uint64_t SKYREACH_SEED_XOR = 0x05C1E5EAC4000002ULL;

// Neighbour arithmetic wraps instead of overflowing; a wrapped coordinate only ever reads Air.
constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr BlockPos offset(BlockPos p, std::int32_t dx, std::int32_t dy, std::int32_t dz) {
    return {wrap_add(p.x, dx), wrap_add(p.y, dy), wrap_add(p.z, dz)};
}

constexpr bool in_height(std::int32_t y) { return y >= 0 && y < WORLD_HEIGHT; }

// Bits of every section within 15 rows of y: light reaches that far.
constexpr std::uint8_t section_mask(std::int32_t y) {
    const int low = std::max(y - 15, 0) / 16;
    const int high = std::min(y + 15, WORLD_HEIGHT - 1) / 16;
    std::uint8_t mask = 0;
    for (int s = low; s <= high; ++s) mask = static_cast<std::uint8_t>(mask | (1u << s));
    return mask;
}

}  // namespace

std::size_t BlockPosHash::operator()(const BlockPos& p) const noexcept {
    const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) * HASH_MUL_X ^
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.z)) * HASH_MUL_Z ^
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.y)) * HASH_MUL_Y;
    return static_cast<std::size_t>(mix64(v));
}

std::size_t ChunkPosHash::operator()(const ChunkPos& p) const noexcept {
    const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32 |
                            static_cast<std::uint32_t>(p.z);
    return static_cast<std::size_t>(mix64(v));
}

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

std::optional<bool> Container::tick(float dt) {
    Furnace* f = furnace();
    if (!f) return std::nullopt;
    const float before = f->burn_left;

    const std::optional<ItemKind> result = f->input ? items::smelt_result(f->input->kind) : std::nullopt;
    const bool output_fits_kind = !f->output || (result && f->output->kind == *result);
    if (result && output_fits_kind) {
        const bool can_deliver = !f->output || f->output->count < items::stack_limit(*result);
        const std::optional<float> fuel = f->fuel ? items::fuel_value(f->fuel->kind) : std::nullopt;
        bool burning = true;
        if (before <= 0 && can_deliver && fuel) {
            f->burn_max = *fuel;
            f->burn_left = *fuel - dt;
            if (--f->fuel->count == 0) f->fuel.reset();
        } else if (before > 0) {
            f->burn_left = before - dt;
        } else {
            f->burn_left = 0;
            f->cook = std::max(f->cook - 2 * dt, 0.0f);
            burning = false;
        }
        if (burning) {
            if (!can_deliver) {
                f->cook = 0;
            } else {
                f->cook += dt;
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
    if ((before > 0) != now) return now;
    return std::nullopt;
}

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

World World::new_in(std::uint64_t seed, std::uint8_t dimension) {
    switch (dimension) {
        case 1: {
            World w(seed ^ UNDERGLOW_SEED_XOR);
            w.gen.dimension = 1;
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

const Chunk* World::chunk(std::int32_t cx, std::int32_t cz) const {
    const auto it = chunks.find({cx, cz});
    return it == chunks.end() ? nullptr : &it->second;
}

Chunk* World::chunk(std::int32_t cx, std::int32_t cz) {
    const auto it = chunks.find({cx, cz});
    return it == chunks.end() ? nullptr : &it->second;
}

Block World::get(std::int32_t x, std::int32_t y, std::int32_t z) const {
    if (!in_height(y)) return Block::Air;
    const Chunk* c = chunk(chunk_coord(x), chunk_coord(z));
    if (!c) return Block::Air;
    return blocks::from_byte(blocks::to_byte(c->blocks[cell_index(local_coord(x), y, local_coord(z))]));
}

bool World::set(BlockPos p, Block block) {
    if (!in_height(p.y)) return false;
    const ChunkPos cp = chunk_of(p);
    Chunk* c = chunk(cp.x, cp.z);
    if (!c) return false;
    const int index = cell_index(local_coord(p.x), p.y, local_coord(p.z));
    if (c->blocks[index] == block) return true;

    c->blocks[index] = block;
    edits[cp][static_cast<std::uint16_t>(index)] = blocks::to_byte(block);
    if (change_log) change_log->push_back({p, block});

    const std::uint8_t mask = section_mask(p.y);
    for (std::int32_t dz = -1; dz <= 1; ++dz) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            if (Chunk* n = chunk(wrap_add(cp.x, dx), wrap_add(cp.z, dz))) n->dirty |= mask;
        }
    }
    return true;
}

void World::set_remote(BlockPos p, std::uint8_t block) {
    if (!in_height(p.y)) return;
    std::optional<std::vector<BlockChange>> log = std::move(change_log);
    change_log.reset();
    if (!set(p, blocks::from_byte(block))) {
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

std::uint8_t World::meta_at(BlockPos p) const {
    const auto it = meta.find(p);
    return it == meta.end() ? 0 : it->second;
}

void World::generate_chunk(std::int32_t cx, std::int32_t cz) {
    if (chunks.contains({cx, cz})) return;

    Chunk c;
    gen.generate(cx, cz, c.blocks, c.biomes);

    if (const auto it = edits.find({cx, cz}); it != edits.end()) {
        for (const auto& [index, block] : it->second) {
            if (index < CHUNK_CELLS) c.blocks[index] = static_cast<Block>(block);
        }
    }

    chunks.emplace(ChunkPos{cx, cz}, std::move(c));

    static constexpr std::array<std::array<std::int32_t, 2>, 8> NEIGHBOURS{
        {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}}};
    for (const auto& [dx, dz] : NEIGHBOURS) {
        Chunk* n = chunk(wrap_add(cx, dx), wrap_add(cz, dz));
        if (n && n->meshed) n->dirty = 0xFF;
    }
}

void World::load_packed_edits(const std::vector<ChunkEdits>& list) {
    for (const ChunkEdits& e : list) {
        const auto x0 = static_cast<std::uint32_t>(e.cx) * 16u;
        const auto z0 = static_cast<std::uint32_t>(e.cz) * 16u;
        for (const std::uint32_t v : e.cells) {
            if (v >= PACKED_CELL_LIMIT) continue;
            const BlockPos p{static_cast<std::int32_t>(x0 + ((v >> 8) & 15)), static_cast<std::int32_t>(v >> 16),
                             static_cast<std::int32_t>(z0 + ((v >> 12) & 15))};
            set_remote(p, static_cast<std::uint8_t>(v & 0xFF));
        }
    }
}

void World::unload_far(Vec3 centre, std::int32_t radius) {
    const std::int64_t ccx = chunk_coord(floor_i32(centre.x));
    const std::int64_t ccz = chunk_coord(floor_i32(centre.z));
    std::vector<ChunkPos> far;
    for (const auto& [pos, c] : chunks) {
        if (std::abs(pos.x - ccx) > radius || std::abs(pos.z - ccz) > radius) far.push_back(pos);
    }
    for (const ChunkPos& pos : far) unload_chunk(pos.x, pos.z);
}

void World::unload_chunk(std::int32_t cx, std::int32_t cz) {
    const auto in_chunk = [&](const auto& entry) {
        return chunk_coord(entry.first.x) == cx && chunk_coord(entry.first.z) == cz;
    };
    std::erase_if(pending_loot, in_chunk);
    std::erase_if(spawners, in_chunk);
    if (chunks.erase({cx, cz}) > 0) unloaded.push_back({cx, cz});
}

std::vector<ChunkPos> World::wanted_chunks(Vec3 centre, std::int32_t radius) const {
    std::vector<ChunkPos> out;
    if (radius < 0) return out;
    const std::int32_t ccx = chunk_coord(floor_i32(centre.x));
    const std::int32_t ccz = chunk_coord(floor_i32(centre.z));
    const std::int64_t r = radius;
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
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.d2 < b.d2; });
    out.reserve(kept.size());
    for (const Entry& e : kept) out.push_back(e.pos);
    return out;
}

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

Container& World::ensure_chest(BlockPos p) {
    auto it = containers.find(p);
    if (it == containers.end()) it = containers.emplace(p, Container::new_chest()).first;
    return it->second;
}

}  // namespace qm
