/*
 * Tests World: its chunk store, the edit map that survives unloading, SectionCells storage, chests
 * and furnaces, ray and box queries, light, biome and surface lookups, falling blocks, liquid
 * refill, torch support, and structure chest loot. Most tests build an EmptyWorld. It generates a
 * square of chunks and blanks them, then writes cells with put, which goes straight into chunk
 * storage. That way the edits map, the change log and the dirty bits reflect only what a test does
 * through World's own calls. Furnace tests drive Container::tick through run, which collects the
 * lit and unlit changes it reports.
 */
#include "world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qm {
namespace {

constexpr std::uint64_t SEED = 12345;

// A world whose chunks -r..r are loaded and empty, written around the edit map so that tests
// see only the changes they make themselves.
struct EmptyWorld {
    World w{SEED};

    // The default r of 1 loads chunks -1..1 on both axes, which covers world x and z from -16 to
    // 31. Chunks are generated first because chunk() only returns loaded ones. dirty is cleared so
    // the marks that later set calls make can be seen.
    explicit EmptyWorld(int r = 1) {
        for (int cz = -r; cz <= r; ++cz) {
            for (int cx = -r; cx <= r; ++cx) {
                w.generate_chunk(cx, cz);
                Chunk& c = *w.chunk(cx, cz);
                c.blocks.fill(Block::Air);
                c.dirty = 0;
            }
        }
    }

    // This writes into block storage without going through World::set, so it records no edit, logs
    // nothing, marks no dirty bits and checks no values. That is how tests store bytes such as 200
    // that name no block. The chunk must be loaded and y must lie in 0..127.
    void put(std::int32_t x, std::int32_t y, std::int32_t z, Block b) {
        w.chunk(chunk_coord(x), chunk_coord(z))->blocks.set(std::size_t(cell_index(local_coord(x), y, local_coord(z))), b);
    }
};

Item stack(ItemKind kind, std::uint32_t count) { return Item{.kind = kind, .count = count}; }

// ---------------------------------------------------------------------------------------------
// Chunks and the store

TEST(WorldStore, SameSeedGivesIdenticalChunksInAnyOrder) {
    std::vector<ChunkPos> order;
    for (int cz = -2; cz <= 1; ++cz)
        for (int cx = -2; cx <= 1; ++cx) order.push_back({cx, cz});

    World forward(SEED);
    for (const ChunkPos& p : order) forward.generate_chunk(p.x, p.z);
    World backward(SEED);
    for (auto it = order.rbegin(); it != order.rend(); ++it) backward.generate_chunk(it->x, it->z);

    // Each chunk generated in forward order is compared with the same chunk from backward order
    // and with one generated alone in a new world.
    for (const ChunkPos& p : order) {
        World fresh(SEED);
        fresh.generate_chunk(p.x, p.z);
        const Chunk& a = *forward.chunk(p.x, p.z);
        for (const World* other : {&backward, &fresh}) {
            const Chunk& b = *other->chunk(p.x, p.z);
            EXPECT_EQ(a.blocks, b.blocks) << p.x << "," << p.z;
            EXPECT_EQ(a.biomes, b.biomes) << p.x << "," << p.z;
        }
    }
    // Generation leaves a fresh chunk unlit, unmeshed and fully dirty, with no edits.
    const Chunk& c = *forward.chunk(-1, -1);
    EXPECT_FALSE(c.lit);
    EXPECT_FALSE(c.meshed);
    // 0xFF sets all eight section bits. Bit s stands for layers 16s to 16s + 15, so y 127 is bit
    // 7.
    EXPECT_EQ(c.dirty, 0xFF);
    EXPECT_EQ(c.light, SectionCells<std::uint8_t>{0});
    EXPECT_EQ(c.light.owned_sections(), 0u);
    EXPECT_TRUE(forward.edits.empty());
    // In the overworld, layer 0 of this column is bedrock.
    EXPECT_EQ(c.blocks[std::size_t(cell_index(3, 0, 5))], Block::Bedrock);
}

TEST(WorldStore, SectionsOfOneValueHoldNoCells) {
    std::vector<std::uint8_t> all(CHUNK_CELLS, 0xF0);
    // y 20 falls in section 1 (layers 16..31). All other sections stay uniform and keep no cells.
    all[cell_index(4, 20, 9)] = 0x3C;  // section 1 differs in one cell
    SectionCells<std::uint8_t> cells;
    cells.assign(std::span<const std::uint8_t, CHUNK_CELLS>(all));
    EXPECT_EQ(cells.owned_sections(), 1u);
    for (std::size_t i = 0; i < CHUNK_CELLS; i += 97) EXPECT_EQ(cells[i], all[i]) << i;
    EXPECT_EQ(cells[std::size_t(cell_index(4, 20, 9))], 0x3C);

    // Writing the value a section already holds keeps it whole; another value gives it cells.
    cells.set(std::size_t(cell_index(0, 100, 0)), 0xF0);
    EXPECT_EQ(cells.owned_sections(), 1u);
    cells.set(std::size_t(cell_index(15, 127, 15)), 0x0E);
    EXPECT_EQ(cells.owned_sections(), 2u);
    EXPECT_EQ(cells[std::size_t(cell_index(15, 127, 15))], 0x0E);
    EXPECT_EQ(cells[std::size_t(cell_index(14, 127, 15))], 0xF0);

    // Copies are deep, and equality looks at the values, not at how they are kept.
    SectionCells<std::uint8_t> copy = cells;
    copy.set(0, 0x11);
    EXPECT_EQ(cells[0], 0xF0);
    std::vector<std::uint8_t> back(CHUNK_CELLS);
    cells.copy_to(std::span<std::uint8_t, CHUNK_CELLS>(back));
    all[cell_index(15, 127, 15)] = 0x0E;
    EXPECT_EQ(back, all);
    // Restoring the uniform values does not take the cells back: owned_sections stays at 2.
    // Equality with a uniform container still holds.
    cells.set(std::size_t(cell_index(15, 127, 15)), 0xF0);
    cells.set(std::size_t(cell_index(4, 20, 9)), 0xF0);
    EXPECT_EQ(cells.owned_sections(), 2u);
    EXPECT_EQ(cells, SectionCells<std::uint8_t>{0xF0});
}

TEST(WorldStore, SectionsOfFewValuesTakeHalfAByteACellAndWidenPastSixteen) {
    // Section 0 holds 16 values, section 1 holds 17, the others one each.
    std::vector<std::uint8_t> all(CHUNK_CELLS, 0xF0);
    // Because 7 is coprime to 16, i * 7 % 16 covers all 16 residues, giving the 16 multiples of 3
    // from 0 to 45. Section 1 gets the 17 values 0..16. That is 2048 bytes at half a byte per cell
    // plus 4096 bytes at a full byte.
    for (std::size_t i = 0; i < 4096; ++i) all[i] = std::uint8_t(i * 7 % 16 * 3);
    for (std::size_t i = 4096; i < 8192; ++i) all[i] = std::uint8_t(i * 5 % 17);
    SectionCells<std::uint8_t> cells;
    cells.assign(std::span<const std::uint8_t, CHUNK_CELLS>(all));
    EXPECT_EQ(cells.owned_sections(), 2u);
    EXPECT_EQ(cells.cell_bytes(), 2048u + 4096u);

    // Writes into every kind of section, checked cell by cell against a plain copy: a uniform section
    // gains half bytes, the 16-value one widens on its 17th value and keeps the rest.
    std::uint32_t r = 12345;
    // A linear congruential step picks cells in sections 0..2 and values from 15 multiples of 3 up
    // to 42. All of these already lie in section 0's set, so section 0 stays at half bytes.
    // Section 2 gains at most 15 values on top of 0xF0, so it also fits in half bytes. The final
    // write puts 0x7F at cell 100, a 17th value for section 0, which widens it to 4096 bytes.
    // Total: 4096 + 4096 + 2048.
    for (int n = 0; n < 3000; ++n) {
        r = r * 1664525u + 1013904223u;
        const std::size_t i = (r >> 8) % (3 * 4096);
        const std::uint8_t v = n < 2999 ? std::uint8_t((r >> 24) % 15 * 3) : 0x7F;
        const std::size_t at = n < 2999 ? i : 100;
        cells.set(at, v);
        all[at] = v;
    }
    EXPECT_EQ(cells.cell_bytes(), 4096u + 4096u + 2048u);
    std::vector<std::uint8_t> back(CHUNK_CELLS);
    cells.copy_to(std::span<std::uint8_t, CHUNK_CELLS>(back));
    EXPECT_EQ(back, all);
    for (std::size_t i = 0; i < CHUNK_CELLS; i += 31) EXPECT_EQ(cells[i], all[i]) << i;

    SectionCells<std::uint8_t> copy = cells;
    // Cell 8192 is the first cell of section 2. The value written is chosen to differ from the
    // current one, so the write always changes the copy.
    copy.set(8192, all[8192] == 0 ? 3 : 0);
    EXPECT_EQ(cells[8192], all[8192]);
    EXPECT_NE(copy[8192], all[8192]);
    EXPECT_EQ(copy.cell_bytes(), cells.cell_bytes());
}

// Section 0 of one value, 1 of twelve, 2 of seventeen; `salt` changes the values, not how they are kept.
std::vector<std::uint8_t> three_kinds_of_section(std::uint8_t salt) {
    // Even with the largest salt used (40), the values stay below 256: 11 * 5 + 40 = 95. So the
    // number of distinct values per section does not depend on the salt.
    std::vector<std::uint8_t> all(CHUNK_CELLS, 0xF0);
    for (std::size_t i = 0; i < 4096; ++i) all[i] = salt;
    for (std::size_t i = 4096; i < 8192; ++i) all[i] = std::uint8_t((i * 7 + i / 300) % 12 * 5 + salt);
    for (std::size_t i = 8192; i < 12288; ++i) all[i] = std::uint8_t(i * 5 % 17 + salt);
    return all;
}

TEST(WorldStore, SectionsUnpackIntoRowsOfAWiderGridAndReassignInPlace) {
    SectionCells<std::uint8_t> cells;
    for (const std::uint8_t salt : {1, 40, 9}) {
        std::vector<std::uint8_t> all = three_kinds_of_section(salt);
        // After the rotation, section 0 holds twelve values, section 1 seventeen and section 2
        // one. The byte count is unchanged, but assign has to replace storage laid out for the
        // previous pattern.
        if (salt == 9) std::rotate(all.begin(), all.begin() + 4096, all.begin() + 3 * 4096);  // kinds swap sections
        cells.assign(std::span<const std::uint8_t, CHUNK_CELLS>(all));
        EXPECT_EQ(cells.cell_bytes(), 2048u + 4096u) << int(salt);
        std::vector<std::uint8_t> back(CHUNK_CELLS);
        cells.copy_to(std::span<std::uint8_t, CHUNK_CELLS>(back));
        EXPECT_EQ(back, all) << int(salt);

        // Rows of 16 land 20 apart along z and 400 apart along y; the bytes between them stay as they were.
        for (std::size_t s = 0; s < 3; ++s) {
            // There are 16 layers of 400 bytes. Cell (x, y, z) of the section lands at y * 400 + z
            // * 20 + x. For example, (4, 2, 3) lands at 800 + 60 + 4 = 864. Positions with x or z
            // in 16..19 keep 0xAA.
            std::vector<std::uint8_t> grid(16 * 400, 0xAA);
            cells.copy_rows(s, grid.data(), 20, 400);
            for (std::size_t i = 0; i < grid.size(); ++i) {
                const std::size_t y = i / 400, z = i % 400 / 20, x = i % 20;
                const std::uint8_t want = z < 16 && x < 16 ? all[s * 4096 + y * 256 + z * 16 + x] : 0xAA;
                ASSERT_EQ(grid[i], want) << "salt " << int(salt) << " section " << s << " at " << i;
            }
        }
    }
}

TEST(WorldStore, EachDimensionGetsItsOwnSeed) {
    struct Case {
        std::uint8_t dimension;
        std::uint64_t seed;
    };
    // Dimension 0 keeps the base seed. The other dimensions XOR it with their own constant.
    for (const Case c : {Case{0, SEED}, Case{1, SEED ^ 0x0A5EE0B1A2E50001ULL}, Case{2, SEED ^ 0x05C1E5EAC4000002ULL}}) {
        const World w = World::new_in(SEED, c.dimension);
        EXPECT_EQ(w.gen.dimension, c.dimension);
        EXPECT_EQ(w.gen.seed, c.seed);
        EXPECT_FALSE(w.change_log.has_value());
    }
}

// Generating a chunk that is already loaded returns early: the Glass edit stays and no dirty bits
// are set.
TEST(WorldStore, GenerateLoadedChunkChangesNothing) {
    World w(SEED);
    w.generate_chunk(0, 0);
    ASSERT_TRUE(w.set({3, 100, 4}, Block::Glass));
    w.chunk(0, 0)->meshed = true;
    w.chunk(0, 0)->dirty = 0;
    w.generate_chunk(0, 0);
    EXPECT_EQ(w.get(3, 100, 4), Block::Glass);
    EXPECT_EQ(w.chunk(0, 0)->dirty, 0);
}

TEST(WorldStore, ReadsOutsideTheWorldGiveAir) {
    EmptyWorld s;
    // The byte 200 is stored raw through put and must read back as Air. Reads outside 0..127 in y,
    // or in a chunk that is not loaded, also give Air.
    s.put(2, 0, 2, Block::Stone);
    s.put(2, 127, 2, Block::Stone);
    s.put(3, 50, 3, static_cast<Block>(200));
    EXPECT_EQ(s.w.get(2, 0, 2), Block::Stone);
    EXPECT_EQ(s.w.get(2, 127, 2), Block::Stone);
    EXPECT_EQ(s.w.get(2, -1, 2), Block::Air);
    EXPECT_EQ(s.w.get(2, 128, 2), Block::Air);
    EXPECT_EQ(s.w.get(3, 50, 3), Block::Air);
    World empty(SEED);
    EXPECT_EQ(empty.get(0, 10, 0), Block::Air);  // nothing loaded
}

TEST(WorldStore, NegativeCoordinatesUseFloorDivision) {
    EmptyWorld s;
    ASSERT_TRUE(s.w.set({-1, 60, -1}, Block::Stone));
    // x = -1 is the last column of chunk -1, not the first of chunk 0.
    EXPECT_EQ(s.w.chunk(-1, -1)->blocks[cell_index(15, 60, 15)], Block::Stone);
    EXPECT_EQ(s.w.chunk(0, 0)->blocks[cell_index(1, 60, 1)], Block::Air);
    EXPECT_EQ(s.w.get(-1, 60, -1), Block::Stone);
    EXPECT_EQ(s.w.get(15, 60, 15), Block::Air);
    // Edits are keyed by chunk position, then by the cell index as a 16-bit key. The index for
    // (15, 60, 15) is 60 * 256 + 255 = 15615.
    const auto& cells = s.w.edits.at({-1, -1});
    EXPECT_EQ(cells.at(static_cast<std::uint16_t>(cell_index(15, 60, 15))), blocks::to_byte(Block::Stone));
    EXPECT_EQ(s.w.edits.size(), 1u);

    // With chunks -1..1 loaded, x = -16 is the first loaded column and x = 32 the first column
    // past the loaded ones.
    EXPECT_TRUE(s.w.is_loaded(-16, -16));
    EXPECT_FALSE(s.w.is_loaded(-17, 0));
    EXPECT_TRUE(s.w.is_loaded(31, 0));
    EXPECT_FALSE(s.w.is_loaded(32, 0));
}

TEST(WorldStore, SetRecordsEditLogAndDirtyBitsOnlyForRealChanges) {
    EmptyWorld s(2);
    s.w.change_log.emplace();
    s.put(5, 60, 5, Block::Stone);

    // Writing a value the cell already holds returns true but records nothing and marks nothing
    // dirty.
    EXPECT_TRUE(s.w.set({5, 60, 5}, Block::Stone));  // already there
    EXPECT_TRUE(s.w.edits.empty());
    EXPECT_TRUE(s.w.change_log->empty());
    EXPECT_EQ(s.w.chunk(0, 0)->dirty, 0);

    EXPECT_FALSE(s.w.set({5, -1, 5}, Block::Stone));
    EXPECT_FALSE(s.w.set({5, 128, 5}, Block::Stone));
    EXPECT_FALSE(s.w.set({100, 60, 5}, Block::Stone));  // chunk 6 is not loaded
    EXPECT_TRUE(s.w.edits.empty());
    EXPECT_TRUE(s.w.change_log->empty());

    EXPECT_TRUE(s.w.set({5, 60, 5}, Block::Dirt));
    EXPECT_EQ(s.w.get(5, 60, 5), Block::Dirt);
    ASSERT_EQ(s.w.change_log->size(), 1u);
    EXPECT_EQ(s.w.change_log->front(), (BlockChange{{5, 60, 5}, Block::Dirt}));
    // A later write to the same cell replaces the edit.
    EXPECT_TRUE(s.w.set({5, 60, 5}, Block::Glass));
    EXPECT_EQ(s.w.edits.at({0, 0}).size(), 1u);
    EXPECT_EQ(s.w.edits.at({0, 0}).at(static_cast<std::uint16_t>(cell_index(5, 60, 5))), blocks::to_byte(Block::Glass));
}

TEST(WorldStore, SetMarksSectionsWithinLightReachInAllNineChunks) {
    struct Case {
        std::int32_t y;
        std::uint8_t mask;
    };
    EmptyWorld s(2);
    // A section is marked when its nearest layer lies at most 15 layers from y. For y = 20:
    // section 0 is 5 away, section 1 contains y, and section 2 starts 12 away, giving 0x07. For y
    // = 16, section 2 starts 16 away and is left out.
    for (const Case c : {Case{0, 0x01}, Case{16, 0x03}, Case{31, 0x06}, Case{20, 0x07}, Case{127, 0x80}}) {
        for (auto& [pos, chunk] : s.w.chunks) chunk.dirty = 0;
        ASSERT_TRUE(s.w.set({0, c.y, 0}, Block::Stone));  // a corner cell, but the whole 3 x 3 block is marked
        for (int cz = -2; cz <= 2; ++cz) {
            for (int cx = -2; cx <= 2; ++cx) {
                // Only the 3 × 3 chunks around the edited chunk are marked. The outer ring of the
                // loaded 5 × 5 stays clean.
                const bool near = std::abs(cx) <= 1 && std::abs(cz) <= 1;
                EXPECT_EQ(s.w.chunk(cx, cz)->dirty, near ? c.mask : 0) << "y " << c.y << " chunk " << cx << "," << cz;
            }
        }
    }
}

TEST(WorldStore, EditsComeBackAfterUnloadAndRegeneration) {
    World w(SEED);
    for (int cz = -3; cz <= 3; ++cz)
        for (int cx = -3; cx <= 3; ++cx) w.generate_chunk(cx, cz);
    ASSERT_TRUE(w.set({-20, 70, 3}, Block::Bricks));  // chunk (-2, 0)
    ASSERT_TRUE(w.set({50, 100, -40}, Block::Glass));  // chunk (3, -3)
    w.meta[{50, 100, -40}] = 4;
    w.containers.emplace(BlockPos{50, 100, -40}, Container::new_chest());
    w.pending_loot[{49, 20, -41}] = {77, 0};
    w.pending_loot[{1, 20, 1}] = {78, 0};
    w.spawners[{48, 20, -33}] = 1;

    // The position lies in chunk (0, 0). A radius of 2 keeps the 5 × 5 square around it, so 24 of
    // the 49 chunks are dropped.
    w.unload_far({8.5f, 64.0f, 8.5f}, 2);
    EXPECT_EQ(w.chunks.size(), 25u);
    for (int cz = -2; cz <= 2; ++cz)
        for (int cx = -2; cx <= 2; ++cx) EXPECT_NE(w.chunk(cx, cz), nullptr);
    EXPECT_EQ(w.chunk(3, 0), nullptr);
    EXPECT_EQ(w.chunk(0, -3), nullptr);
    EXPECT_EQ(w.unloaded.size(), 24u);
    for (const ChunkPos& p : w.unloaded) {
        EXPECT_EQ(std::count(w.unloaded.begin(), w.unloaded.end(), p), 1);
        EXPECT_TRUE(std::abs(p.x) == 3 || std::abs(p.z) == 3);
    }
    // Structure bookkeeping goes with the chunk; player data stays.
    EXPECT_FALSE(w.pending_loot.contains({49, 20, -41}));
    EXPECT_TRUE(w.pending_loot.contains({1, 20, 1}));
    EXPECT_FALSE(w.spawners.contains({48, 20, -33}));
    EXPECT_EQ(w.meta_at({50, 100, -40}), 4);
    EXPECT_TRUE(w.containers.contains({50, 100, -40}));
    EXPECT_TRUE(w.edits.contains({3, -3}));

    // A loaded chunk stays untouched by a second unload, and only the meshed neighbour is re-dirtied.
    w.unloaded.clear();
    w.unload_far({8.5f, 64.0f, 8.5f}, 2);
    EXPECT_TRUE(w.unloaded.empty());
    w.generate_chunk(3, -2);
    w.chunk(3, -2)->dirty = 0;  // not meshed yet
    w.chunk(2, -2)->meshed = true;
    w.chunk(2, -2)->dirty = 0;
    // Loading (3, -3) re-dirties only its neighbour (2, -2), which was already meshed. The
    // unmeshed (3, -2) stays clean. The Glass edit is applied again on generation.
    w.generate_chunk(3, -3);
    EXPECT_EQ(w.get(50, 100, -40), Block::Glass);
    EXPECT_EQ(w.chunk(2, -2)->dirty, 0xFF);
    EXPECT_EQ(w.chunk(3, -2)->dirty, 0);
    EXPECT_EQ(w.get(-20, 70, 3), Block::Bricks);
}

TEST(WorldStore, RemoteEditsAreDeferredForUnloadedChunksAndNeverLogged) {
    World w(SEED);
    w.change_log.emplace();
    // A remote write to an unloaded chunk goes into edits and is applied when the chunk is
    // generated. A byte that names no block is stored and later reads as Air. A write with y
    // outside the world is dropped.
    w.set_remote({20, 100, 20}, blocks::to_byte(Block::Glass));   // chunk (1, 1), not loaded
    w.set_remote({21, 100, 20}, 200);                             // not a block: reads as Air later
    w.set_remote({21, 128, 20}, blocks::to_byte(Block::Glass));   // above the world: dropped
    w.generate_chunk(1, 1);
    EXPECT_EQ(w.get(20, 100, 20), Block::Glass);
    EXPECT_EQ(w.get(21, 100, 20), Block::Air);
    w.set_remote({22, 100, 20}, blocks::to_byte(Block::Stone));  // now loaded
    EXPECT_EQ(w.get(22, 100, 20), Block::Stone);
    EXPECT_TRUE(w.change_log.has_value());
    EXPECT_TRUE(w.change_log->empty());
    // Three cells in chunk (1, 1) are in edits: two deferred writes and the one written after
    // loading. None of them reaches the change log.
    EXPECT_EQ(w.edits.at({1, 1}).size(), 3u);
}

TEST(WorldStore, RemoteEditsForUnloadedChunksStopAtTheCap) {
    World w(SEED);
    // remote_deferred counts new cells kept for unloaded chunks. At the cap minus one, one more
    // cell is accepted and the next is refused.
    w.remote_deferred = REMOTE_EDIT_CAP - 1;
    w.set_remote({0, 10, 0}, blocks::to_byte(Block::Stone));
    w.set_remote({1, 10, 0}, blocks::to_byte(Block::Stone));  // over the cap: dropped
    w.set_remote({0, 10, 0}, blocks::to_byte(Block::Glass));  // replacing a kept cell costs nothing
    EXPECT_EQ(w.edits.at({0, 0}).size(), 1u);
    w.generate_chunk(0, 0);
    EXPECT_EQ(w.get(0, 10, 0), Block::Glass);
    // Loaded chunks are not limited.
    w.set_remote({2, 10, 0}, blocks::to_byte(Block::Stone));
    EXPECT_EQ(w.get(2, 10, 0), Block::Stone);
}

TEST(WorldStore, PackedEditsSkipValuesThatNameNoCell) {
    World w(SEED);
    // Each value packs a cell index above the low 8 bits, which hold the block byte. Index 0x7FFF
    // = 32767 is cell (15, 127, 15), world (-17, 127, 63) in chunk (-2, 3). Indices 0x8000 and
    // 0xFFFFFF are past the chunk's 32768 cells and are skipped.
    w.load_packed_edits({
        ChunkEdits{-2, 3, {0x7FFF05u, 0x800000u, 0x800005u, 0xFFFFFFFFu}},
        ChunkEdits{0, 0, {(static_cast<std::uint32_t>(cell_index(1, 90, 2)) << 8) | 24u}},
    });
    ASSERT_EQ(w.edits.size(), 2u);
    EXPECT_EQ(w.edits.at({-2, 3}).size(), 1u);
    w.generate_chunk(-2, 3);
    w.generate_chunk(0, 0);
    EXPECT_EQ(w.get(-32 + 15, 127, 48 + 15), Block::OakLog);
    EXPECT_EQ(w.get(1, 90, 2), Block::Glass);
}

TEST(WorldStore, SavedIndicesPastTheChunkAreSkipped) {
    World w(SEED);
    // Index 40000 is past the chunk's cells. Generation skips it and still applies the valid edit
    // in the same chunk.
    w.edits[{0, 0}][40000] = blocks::to_byte(Block::Stone);
    w.edits[{0, 0}][static_cast<std::uint16_t>(cell_index(0, 120, 0))] = blocks::to_byte(Block::Stone);
    w.generate_chunk(0, 0);
    EXPECT_EQ(w.get(0, 120, 0), Block::Stone);
}

TEST(WorldStore, WantedChunksNearestFirstInRowOrder) {
    const World w(SEED);
    const std::vector<ChunkPos> r1 = w.wanted_chunks({8, 0, 8}, 1);
    // The list is ordered by distance from the player's chunk. Ties are broken in row order, z
    // first, then x.
    const std::vector<ChunkPos> expect{{0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    EXPECT_EQ(r1, expect);
    EXPECT_EQ(w.wanted_chunks({8, 0, 8}, 0), (std::vector<ChunkPos>{{0, 0}}));
    EXPECT_TRUE(w.wanted_chunks({8, 0, 8}, -1).empty());
    const std::vector<ChunkPos> r2 = w.wanted_chunks({8, 0, 8}, 2);
    // With radius 2, the square of 25 loses its four corners. (2, 1) is kept and (2, 2) is not.
    EXPECT_EQ(r2.size(), 21u);
    EXPECT_EQ(std::count(r2.begin(), r2.end(), ChunkPos{2, 2}), 0);
    // x = -0.5 lies in chunk -1; z = 16 in chunk 1.
    EXPECT_EQ(w.wanted_chunks({-0.5f, 0, 16}, 0), (std::vector<ChunkPos>{{-1, 1}}));
}

TEST(WorldStore, NeighboursAndChests) {
    EmptyWorld s;
    EXPECT_TRUE(s.w.has_all_neighbours(0, 0));
    // Chunk (1, 0) lacks neighbours at x = 2. After (-1, 1) is unloaded, chunk (0, 0) is missing
    // its corner neighbour.
    EXPECT_FALSE(s.w.has_all_neighbours(1, 0));
    s.w.unload_chunk(-1, 1);
    EXPECT_FALSE(s.w.has_all_neighbours(0, 0));

    Container& chest = s.w.ensure_chest({3, 60, 3});
    ASSERT_NE(chest.chest(), nullptr);
    EXPECT_TRUE(chest.contents().empty());
    chest.chest()->slots[5] = stack(items::COAL, 3);
    // The second call returns the existing container with the coal still in it rather than making
    // a new one.
    Container& again = s.w.ensure_chest({3, 60, 3});
    EXPECT_EQ(&again, &chest);
    EXPECT_EQ(again.contents().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Furnaces

// Ticks the furnace for `seconds` in steps of dt; collects the reported state changes.
std::vector<bool> run(Container& c, float seconds, float dt = 0.05f) {
    std::vector<bool> reports;
    // The tick count is rounded, so seconds need not be an exact multiple of dt. tick returns a
    // value only when the fire lights or goes out.
    for (int i = 0; i < static_cast<int>(std::lround(seconds / dt)); ++i)
        if (const auto r = c.tick(dt)) reports.push_back(*r);
    return reports;
}

TEST(Furnace, StickBurnsOutBeforeTheIngotAndProgressDrains) {
    Container c = Container::new_furnace();
    c.furnace()->input = stack(items::of_block(Block::IronOre), 1);
    c.furnace()->fuel = stack(items::STICK, 1);
    // Steps of 1/8 s keep the sums exact.
    EXPECT_EQ(run(c, 2.5f, 0.125f), (std::vector<bool>{true, false}));
    const auto& f = *c.furnace();
    EXPECT_FALSE(f.fuel);
    EXPECT_FALSE(f.output);
    EXPECT_EQ(f.input->count, 1u);
    EXPECT_EQ(f.burn_max, 2.5f);
    EXPECT_EQ(f.cook, 2.5f);
    EXPECT_TRUE(run(c, 1.0f, 0.125f).empty());
    // Without fire, cook falls by 2 × dt per tick: 2.5 - 8 × 0.25 = 0.5. The next second clamps it
    // at 0.
    EXPECT_EQ(f.cook, 0.5f);  // drains at twice the frame time
    EXPECT_EQ(f.burn_left, 0.0f);
    run(c, 1.0f, 0.125f);
    EXPECT_EQ(f.cook, 0.0f);
}

TEST(Furnace, CoalSmeltsOneIngotAndKeepsBurning) {
    Container c = Container::new_furnace();
    c.furnace()->input = stack(items::of_block(Block::IronOre), 1);
    c.furnace()->fuel = stack(items::COAL, 1);
    EXPECT_EQ(run(c, 5.0f, 0.25f), std::vector<bool>{true});
    const auto& f = *c.furnace();
    ASSERT_TRUE(f.output);
    EXPECT_EQ(f.output->kind, items::IRON_INGOT);
    EXPECT_EQ(f.output->count, 1u);
    EXPECT_FALSE(f.input);
    // The ingot is finished within 5 s, with 35 s of burn left, so the coal burns for 40 s in all.
    // The fire goes out in the last quarter second of that time.
    EXPECT_FLOAT_EQ(f.burn_left, 35.0f);
    EXPECT_TRUE(run(c, 34.75f, 0.25f).empty());
    EXPECT_EQ(f.cook, 0.0f);
    EXPECT_EQ(run(c, 0.25f, 0.25f), std::vector<bool>{false});
}

TEST(Furnace, FuelIsLitOnlyForSomethingThatFits) {
    struct Case {
        const char* name;
        Slot input;
        Slot fuel;
        Slot output;
        bool lit;
    };
    const Case cases[] = {
        {"full output", stack(items::of_block(Block::Sand), 5), stack(items::COAL, 2), stack(items::of_block(Block::Glass), 64), false},
        {"other output", stack(items::of_block(Block::Sand), 5), stack(items::COAL, 2), stack(items::CHARCOAL, 1), false},
        {"not fuel", stack(items::of_block(Block::Sand), 5), stack(items::of_block(Block::Cobblestone), 2), std::nullopt, false},
        {"not smeltable", stack(items::of_block(Block::Dirt), 5), stack(items::COAL, 2), std::nullopt, false},
        {"fits", stack(items::of_block(Block::Sand), 5), stack(items::COAL, 2), stack(items::of_block(Block::Glass), 63), true},
    };
    for (const Case& k : cases) {
        Container c = Container::new_furnace();
        c.furnace()->input = k.input;
        c.furnace()->fuel = k.fuel;
        c.furnace()->output = k.output;
        c.furnace()->cook = 1.0f;
        const auto r = c.tick(0.1f);
        EXPECT_EQ(r.has_value(), k.lit) << k.name;
        // Fuel is lit only for a smeltable input, a burnable fuel, and an output slot that is
        // empty or holds the same kind with room: 63 Glass fits, 64 does not. Lit, cook rises 1.0
        // + 0.1 = 1.1. Unlit, it drains 1.0 - 2 × 0.1 = 0.8.
        EXPECT_EQ(c.furnace()->fuel->count, k.lit ? 1u : 2u) << k.name;
        EXPECT_FLOAT_EQ(c.furnace()->cook, k.lit ? 1.1f : 0.8f) << k.name;
    }
}

TEST(Furnace, BurningWithNowhereToDeliverLosesProgress) {
    Container c = Container::new_furnace();
    auto& f = *c.furnace();
    f.input = stack(items::of_block(Block::Sand), 5);
    f.fuel = stack(items::COAL, 2);
    f.output = stack(items::of_block(Block::Glass), 64);
    f.burn_left = 10.0f;
    f.cook = 3.0f;
    // With the fire already burning and the output full, burn_left keeps falling, no new fuel is
    // taken, and cook drops straight to 0 rather than draining by 2 × dt.
    EXPECT_FALSE(c.tick(1.0f).has_value());
    EXPECT_FLOAT_EQ(f.burn_left, 9.0f);
    EXPECT_EQ(f.cook, 0.0f);
    EXPECT_EQ(f.fuel->count, 2u);
}

TEST(Furnace, ContentsInSlotOrder) {
    Container furnace = Container::new_furnace();
    furnace.furnace()->output = stack(items::of_block(Block::Glass), 4);
    EXPECT_EQ(furnace.contents(), (std::vector<Item>{stack(items::of_block(Block::Glass), 4)}));
    furnace.furnace()->input = stack(items::of_block(Block::Sand), 1);
    EXPECT_EQ(furnace.contents().front().kind, items::of_block(Block::Sand));

    Container chest = Container::new_chest();
    chest.chest()->slots[20] = stack(items::COAL, 1);
    chest.chest()->slots[3] = stack(items::STICK, 2);
    // Empty slots are skipped and filled ones are listed by slot index, so slot 3 comes before
    // slot 20. A chest's tick never reports.
    EXPECT_EQ(chest.contents(), (std::vector<Item>{stack(items::STICK, 2), stack(items::COAL, 1)}));
    EXPECT_FALSE(chest.tick(1.0f).has_value());
}

TEST(Furnace, WorldSwapsTheFurnaceBlockWithItsFire) {
    EmptyWorld s;
    s.w.change_log.emplace();
    s.put(1, 60, 1, Block::Furnace);
    s.put(2, 60, 1, Block::Stone);  // its furnace block was replaced
    for (const BlockPos p : {BlockPos{1, 60, 1}, BlockPos{2, 60, 1}}) {
        Container c = Container::new_furnace();
        c.furnace()->input = stack(items::of_block(Block::Sand), 1);
        c.furnace()->fuel = stack(items::STICK, 1);
        s.w.containers.emplace(p, c);
    }
    // The lit report swaps the block only where a Furnace still stands, and it does so through an
    // ordinary logged set. The second tick reports nothing, so nothing more is logged. The 2.5 s
    // tick burns out the stick and swaps the block back.
    s.w.tick_containers(0.1f);
    EXPECT_EQ(s.w.get(1, 60, 1), Block::FurnaceLit);
    EXPECT_EQ(s.w.get(2, 60, 1), Block::Stone);
    EXPECT_EQ(s.w.change_log->size(), 1u);  // an ordinary change: logged and recorded
    s.w.tick_containers(0.1f);
    EXPECT_EQ(s.w.change_log->size(), 1u);
    s.w.tick_containers(2.5f);
    EXPECT_EQ(s.w.get(1, 60, 1), Block::Furnace);
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST(WorldRay, StraightDownOntoAFloor) {
    EmptyWorld s;
    s.put(0, 5, 0, Block::Stone);
    // The direction has length 3, yet the distance comes out in blocks: from y 10.5 to the top of
    // block 5 at y 6 is 4.5. The face numbers seen in these tests follow twice the axis, plus 1
    // for a face pointing to the positive side, so the top face is 3.
    const auto hit = s.w.raycast({0.5f, 10.5f, 0.5f}, {0, -3, 0}, 8);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell, (BlockPos{0, 5, 0}));
    EXPECT_EQ(hit->face, 3);
    EXPECT_FLOAT_EQ(hit->distance, 4.5f);
    EXPECT_EQ(hit->block, Block::Stone);
}

TEST(WorldRay, CrossesChunkBordersAtNegativeCoordinates) {
    EmptyWorld s(2);
    s.put(-20, 60, 0, Block::Stone);   // two chunk borders to the -x side
    s.put(17, 60, 0, Block::OakPlanks);
    s.put(-3, 60, -30, Block::Glass);  // chunk (-1, -2)
    // The ray from x -0.5 to the +x face of block -20 at x -19 travels 18.5, entering through face
    // 1.
    auto hit = s.w.raycast({-0.5f, 60.5f, 0.5f}, {-1, 0, 0}, 30);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell, (BlockPos{-20, 60, 0}));
    EXPECT_EQ(hit->face, 1);
    EXPECT_FLOAT_EQ(hit->distance, 18.5f);

    hit = s.w.raycast({15.5f, 60.5f, 0.5f}, {1, 0, 0}, 5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell, (BlockPos{17, 60, 0}));
    EXPECT_EQ(hit->face, 0);
    EXPECT_FLOAT_EQ(hit->distance, 1.5f);

    // A slight -x drift keeps the ray in column x = -3 while it crosses into chunk z = -2. It
    // enters block -30 through its +z face, 5.
    hit = s.w.raycast({-2.5f, 60.5f, -0.5f}, {-0.01f, 0, -1}, 40);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell, (BlockPos{-3, 60, -30}));
    EXPECT_EQ(hit->face, 5);
}

TEST(WorldRay, PassesLiquidsAndHitsShapes) {
    EmptyWorld s;
    s.put(0, 60, 2, Block::Water);
    s.put(0, 60, 3, Block::Stone);
    auto hit = s.w.raycast({0.5f, 60.5f, 0.5f}, {0, 0, 1}, 5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell, (BlockPos{0, 60, 3}));

    // A wall torch on the -x side of its cell is a post at x 0.08 to 0.28.
    s.put(5, 60, 0, Block::Torch);
    s.w.meta[{5, 60, 0}] = 1;
    // The ray at x 5.18 passes through the post's x span and meets its -z side 0.4 into the cell,
    // 2.4 from the start. At x 5.5 it misses the post entirely.
    hit = s.w.raycast({5.18f, 60.5f, -2}, {0, 0, 1}, 5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell, (BlockPos{5, 60, 0}));
    EXPECT_EQ(hit->face, 4);
    EXPECT_NEAR(hit->distance, 2.4f, 1e-5f);
    EXPECT_FALSE(s.w.raycast({5.5f, 60.5f, -2}, {0, 0, 1}, 5));
    EXPECT_FALSE(s.w.raycast({5.18f, 60.1f, -2}, {0, 0, 1}, 5));  // under the raised wall torch

    // Plants are low: a ray over the plant box misses.
    s.put(8, 60, 0, Block::TallGrass);
    // The plant box ends between heights 0.7 and 0.9 of its cell.
    EXPECT_TRUE(s.w.raycast({8.5f, 60.7f, -2}, {0, 0, 1}, 5));
    EXPECT_FALSE(s.w.raycast({8.5f, 60.9f, -2}, {0, 0, 1}, 5));
}

TEST(WorldRay, TiesStepAlongZFirst) {
    EmptyWorld s;
    s.put(0, 60, 1, Block::Stone);
    s.put(1, 60, 0, Block::Glass);
    s.put(0, 61, 0, Block::Glass);
    for (const Vec3 dir : {Vec3{1, 0, 1}, Vec3{0, 1, 1}}) {
        // From the cell centre, the x (or y) boundary and the z boundary are reached at the same
        // distance. Stepping z first hits the Stone at (0, 60, 1) instead of the Glass.
        const auto hit = s.w.raycast({0.5f, 60.5f, 0.5f}, dir, 5);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->cell, (BlockPos{0, 60, 1}));
        EXPECT_EQ(hit->face, 4);
    }
}

TEST(WorldRay, ReachAndDegenerateRays) {
    EmptyWorld s;
    s.put(0, 60, 5, Block::Stone);
    // Reach is measured from the ray origin to the face: the face at z 5 is 5.2 away from z -0.2
    // and 4.8 away from z 0.2. A zero or NaN direction gives no hit. An origin inside a solid
    // block hits it at distance 0.
    EXPECT_FALSE(s.w.raycast({0.5f, 60.5f, -0.2f}, {0, 0, 1}, 5));  // 5.2 away
    EXPECT_TRUE(s.w.raycast({0.5f, 60.5f, 0.2f}, {0, 0, 1}, 5));
    EXPECT_FALSE(s.w.raycast({0.5f, 60.5f, 0.5f}, {0, 0, 0}, 5));
    EXPECT_FALSE(s.w.raycast({0.5f, 60.5f, 0.5f}, {NAN, 0, 1}, 5));
    const auto inside = s.w.raycast({0.5f, 60.5f, 5.5f}, {0, 0, 1}, 5);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->cell, (BlockPos{0, 60, 5}));
    EXPECT_EQ(inside->distance, 0.0f);
}

TEST(WorldCollide, BoxesAgainstBlockShapes) {
    EmptyWorld s;
    s.put(0, 10, 0, Block::Stone);
    s.put(3, 10, 0, Block::Cactus);
    s.put(6, 10, 0, Block::Water);
    struct Case {
        const char* name;
        Vec3 min, max;
        bool hit;
    };
    const Case cases[] = {
        {"resting on top", {0.2f, 11.0f, 0.2f}, {0.8f, 12.8f, 0.8f}, false},
        {"sunk 0.001", {0.2f, 10.999f, 0.2f}, {0.8f, 12.8f, 0.8f}, true},
        {"touching a side", {1.0f, 10.2f, 0.2f}, {1.6f, 11.0f, 0.8f}, false},
        {"cactus margin", {3.0f, 10.2f, 0.2f}, {3.05f, 11.0f, 0.8f}, false},
        {"into the cactus", {3.0f, 10.2f, 0.2f}, {3.07f, 11.0f, 0.8f}, true},
        {"in water", {6.2f, 10.2f, 0.2f}, {6.8f, 11.0f, 0.8f}, false},
        {"below the world", {8.2f, -0.5f, 0.2f}, {8.8f, 1.0f, 0.8f}, true},
        {"above the world, loaded", {8.2f, 130.0f, 0.2f}, {8.8f, 131.0f, 0.8f}, false},
        {"above the world, unloaded", {60.2f, 130.0f, 0.2f}, {60.8f, 131.0f, 0.8f}, true},
        {"unloaded at -x", {-17.5f, 60.0f, 0.2f}, {-16.5f, 61.0f, 0.8f}, true},
        {"zero width at a face", {0.0f, 10.2f, 0.2f}, {0.0f, 10.8f, 0.8f}, false},
    };
    // Touching a face is not a collision, but overlapping by 0.001 is. The cactus side lies
    // between 0.05 and 0.07 inside its cell. Below the world is solid, above it is open in a
    // loaded chunk, and unloaded chunks are solid everywhere, including above the world.
    for (const Case& c : cases) EXPECT_EQ(s.w.collides(c.min, c.max), c.hit) << c.name;
}

TEST(WorldCollide, TheSkyreachIsOpenBelowTheWorld) {
    World sky = World::new_in(SEED, 2);
    sky.generate_chunk(0, 0);
    // In dimension 2, a loaded chunk is open below the world, while an unloaded one stays solid.
    // In dimension 1, below the world is solid.
    EXPECT_FALSE(sky.collides({0.2f, -3.0f, 0.2f}, {0.8f, -1.2f, 0.8f}));
    EXPECT_TRUE(sky.collides({-0.8f, -3.0f, 0.2f}, {-0.2f, -1.2f, 0.8f}));  // unloaded chunk -1
    World under = World::new_in(SEED, 1);
    under.generate_chunk(0, 0);
    EXPECT_TRUE(under.collides({0.2f, -3.0f, 0.2f}, {0.8f, -1.2f, 0.8f}));
}

TEST(WorldQuery, LightBiomeAndSurface) {
    EmptyWorld s;
    Chunk& c = *s.w.chunk(-1, 0);
    c.light.set(std::size_t(cell_index(15, 64, 3)), 0x7A);
    EXPECT_EQ(s.w.light_at(-1, 64, 3), (Light{15, 0}));  // not lit yet
    c.lit = true;
    // Once the chunk is lit, the byte 0x7A splits into its high nibble 7 and its low nibble 10.
    // Unlit chunks, unloaded chunks and heights above the world read as {15, 0}, and heights below
    // the world read as {0, 0}.
    EXPECT_EQ(s.w.light_at(-1, 64, 3), (Light{7, 10}));
    EXPECT_EQ(s.w.light_at(-1, 128, 3), (Light{15, 0}));
    EXPECT_EQ(s.w.light_at(-1, -1, 3), (Light{0, 0}));
    EXPECT_EQ(s.w.light_at(500, 64, 3), (Light{15, 0}));

    c.biomes[3 * 16 + 15] = static_cast<Biome>(200);
    c.biomes[4 * 16 + 15] = Biome::Taiga;
    // Biomes are indexed z * 16 + x. A stored byte that names no biome reads as Mountains. An
    // unloaded column is asked of the generator.
    EXPECT_EQ(s.w.biome_at(-1, 3), Biome::Mountains);
    EXPECT_EQ(s.w.biome_at(-1, 4), Biome::Taiga);
    EXPECT_EQ(s.w.biome_at(500, 77), s.w.gen.column(500, 77).biome);

    // A lake: the bed is the surface, not the water or the plants and torches above.
    s.put(2, 40, 2, Block::Sand);
    for (int y = 41; y <= 48; ++y) s.put(2, y, 2, Block::Water);
    s.put(2, 49, 2, Block::Torch);
    s.put(2, 90, 2, static_cast<Block>(200));
    // The highest cell counted is the Sand bed. Water, the torch and the byte 200 at y 90 are all
    // passed over.
    EXPECT_EQ(s.w.surface_y(2, 2), 40);
    EXPECT_EQ(s.w.surface_y(3, 2), std::nullopt);    // empty column
    EXPECT_EQ(s.w.surface_y(500, 2), std::nullopt);  // not loaded
}

// ---------------------------------------------------------------------------------------------
// Block updates

TEST(WorldUpdate, SandAndGravelFallUntilSomethingRests) {
    EmptyWorld s;
    // Stone at 9, the removed block at 10, then Sand, Gravel, Stone, Sand.
    s.put(0, 9, 0, Block::Stone);
    s.put(0, 11, 0, Block::Sand);
    s.put(0, 12, 0, Block::Gravel);
    s.put(0, 13, 0, Block::Stone);
    s.put(0, 14, 0, Block::Sand);
    // The Sand and Gravel above the removed cell each drop one layer, and the Stone at 13 ends the
    // chain, so the Sand at 14 stays. The result lists the landing cells from the bottom up.
    EXPECT_EQ(s.w.settle_falling({0, 10, 0}), (std::vector<BlockPos>{{0, 10, 0}, {0, 11, 0}}));
    EXPECT_EQ(s.w.get(0, 10, 0), Block::Sand);
    EXPECT_EQ(s.w.get(0, 11, 0), Block::Gravel);
    EXPECT_EQ(s.w.get(0, 12, 0), Block::Air);
    EXPECT_EQ(s.w.get(0, 13, 0), Block::Stone);
    EXPECT_EQ(s.w.get(0, 14, 0), Block::Sand);

    // Water stops a fall; tall grass is overwritten; an open column ends at y 0.
    s.put(-1, 5, 0, Block::Water);
    s.put(-1, 10, 0, Block::Sand);
    s.put(-2, 5, 0, Block::Stone);
    s.put(-2, 6, 0, Block::TallGrass);
    s.put(-2, 10, 0, Block::Gravel);
    s.put(-3, 10, 0, Block::Sand);
    // Water stops the Sand at y 6. Tall grass does not stop a fall: the Gravel replaces it at y 6.
    // An open column lets the Sand drop to y 0, after which nothing is left to fall.
    EXPECT_EQ(s.w.settle_falling({-1, 9, 0}), (std::vector<BlockPos>{{-1, 6, 0}}));
    EXPECT_EQ(s.w.settle_falling({-2, 9, 0}), (std::vector<BlockPos>{{-2, 6, 0}}));
    EXPECT_EQ(s.w.get(-2, 6, 0), Block::Gravel);
    EXPECT_EQ(s.w.settle_falling({-3, 9, 0}), (std::vector<BlockPos>{{-3, 0, 0}}));
    EXPECT_TRUE(s.w.settle_falling({-3, 9, 0}).empty());
}

TEST(WorldUpdate, LiquidRefillsFromAboveFirst) {
    EmptyWorld s;
    s.put(1, 61, 1, Block::Lava);
    s.put(2, 60, 1, Block::Water);
    // The target is Air, with Lava above and Water beside it. The liquid above wins.
    s.w.fill_from_water({1, 60, 1});
    EXPECT_EQ(s.w.get(1, 60, 1), Block::Lava);
    s.put(0, 60, 1, Block::Water);  // not Air: nothing happens
    s.put(-1, 60, 1, Block::Lava);
    s.w.fill_from_water({0, 60, 1});
    EXPECT_EQ(s.w.get(0, 60, 1), Block::Water);
    s.w.fill_from_water({5, 60, 5});  // no liquid around
    EXPECT_EQ(s.w.get(5, 60, 5), Block::Air);
    // Refilled cells are ordinary edits.
    EXPECT_EQ(s.w.edits.at({0, 0}).size(), 1u);
}

TEST(WorldUpdate, UnsupportedNeighboursInOrder) {
    EmptyWorld s;
    const BlockPos removed{5, 60, 5};
    s.put(5, 61, 5, Block::Torch);  // standing
    s.put(6, 60, 5, Block::Torch);
    s.w.meta[{6, 60, 5}] = 1;  // hangs on the removed block
    s.put(5, 60, 6, Block::Torch);
    s.w.meta[{5, 60, 6}] = 3;  // hangs on it too
    s.put(4, 60, 5, Block::Torch);
    s.w.meta[{4, 60, 5}] = 1;  // hangs on a different block
    // Results come in the order: above, then +x, then +z. Wall torches with meta 1 hang on their
    // -x neighbour and those with meta 3 on their -z neighbour, so the torch at x 4 hangs on (3,
    // 60, 5) and is kept.
    EXPECT_EQ(s.w.unsupported_around(removed), (std::vector<BlockPos>{{5, 61, 5}, {6, 60, 5}, {5, 60, 6}}));

    s.w.meta[{5, 61, 5}] = 2;  // a wall torch above hangs elsewhere
    EXPECT_EQ(s.w.unsupported_around(removed), (std::vector<BlockPos>{{6, 60, 5}, {5, 60, 6}}));
    // A Cactus above is unsupported, while Stone above is not.
    s.put(5, 61, 5, Block::Cactus);
    EXPECT_EQ(s.w.unsupported_around(removed).front(), (BlockPos{5, 61, 5}));
    s.put(5, 61, 5, Block::Stone);
    EXPECT_EQ(s.w.unsupported_around(removed).size(), 2u);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Structure chests get their loot once: rolled at first opening, never registered again for a
// chest that was opened or broken, registered again with the same seed for one left alone.
TEST(WorldStructures, ChestLootIsRolledOnceAndSurvivesRegeneration) {
    for (std::uint64_t seed = 1; seed < 400; ++seed) {
        World w(seed);
        // Chunks -6..6 are generated, stopping at the first one that registers a pending chest.
        // The test returns after checking one chest and fails only if none of the 399 seeds yields
        // one.
        for (std::int32_t cz = -6; cz <= 6 && w.pending_loot.empty(); ++cz)
            for (std::int32_t cx = -6; cx <= 6 && w.pending_loot.empty(); ++cx) w.generate_chunk(cx, cz);
        if (w.pending_loot.empty()) continue;

        const auto [pos, loot] = *w.pending_loot.begin();
        EXPECT_EQ(w.get(pos), Block::Chest);
        const ChunkPos cp = chunk_of(pos);

        // Unloaded and regenerated untouched: the same seed again.
        w.unload_chunk(cp.x, cp.z);
        EXPECT_FALSE(w.pending_loot.contains(pos));
        w.generate_chunk(cp.x, cp.z);
        ASSERT_TRUE(w.pending_loot.contains(pos));
        EXPECT_EQ(w.pending_loot.at(pos).seed, loot.seed);

        // Opened: the loot is in the chest and never comes back.
        const Container& c = w.ensure_chest(pos);
        const auto expected = structures::chest_loot(static_cast<StructureKind>(loot.kind), loot.seed);
        EXPECT_TRUE(std::equal(c.chest()->slots.begin(), c.chest()->slots.end(), expected.begin()));
        EXPECT_FALSE(w.pending_loot.contains(pos));
        w.unload_chunk(cp.x, cp.z);
        w.generate_chunk(cp.x, cp.z);
        EXPECT_FALSE(w.pending_loot.contains(pos));
        return;
    }
    FAIL() << "no structure chest found near the origin of 400 seeds";
}

}  // namespace
}  // namespace qm
