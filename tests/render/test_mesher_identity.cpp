// The mesher's whole output for stretches of generated terrain, folded into one number per case: the
// meshes, each section's links and bounds, the chunk's occluders and the light it stores. Making the
// mesher faster must not change a byte of it; the numbers were taken from the mesher as it was before.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "blocks.hpp"
#include "mesher.hpp"
#include "world.hpp"

namespace qm {
namespace {

// Folds bytes one at a time, xor then multiply, starting from a fixed seed, so both the values and
// their order decide the result.
struct Digest {
    std::uint64_t h = 1469598103934665603ULL;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
    }
    template <typename T>
    void add(const T& v) {
        // Hashes the raw object bytes of v, so a change in any field or in the type's layout
        // changes the digest.
        bytes(&v, sizeof v);
    }
};

void add_part(Digest& d, const MeshPart& p) {
    // Each count goes in before its elements, so moving a vertex or index from one part to another
    // still changes the digest.
    d.add(p.vertices.size());
    for (const Vertex& v : p.vertices) {
        d.add(v.pos);
        d.add(v.uv);
        d.add(v.light);
        d.add(v.tint);
    }
    d.add(p.indices.size());
    d.bytes(p.indices.data(), p.indices.size() * sizeof(std::uint16_t));
}

void add_build(Digest& d, const ChunkMeshes& m, const Chunk& chunk) {
    d.add(m.cx);
    d.add(m.cz);
    d.add(m.sections.size());
    for (const SectionMesh& s : m.sections) {
        d.add(s.section);
        d.add(s.links);
        d.add(s.bounds);
        add_part(d, s.solid);
        add_part(d, s.water);
    }
    for (const OccluderRuns& o : m.occluders) {
        d.add(o.top.lo);
        d.add(o.top.hi);
        d.add(o.longest.lo);
        d.add(o.longest.hi);
    }
    // Folds every stored light byte of the chunk as it stands after the build, so light written
    // during meshing is checked too.
    for (std::size_t i = 0; i < SectionCells<std::uint8_t>::CELLS; ++i) d.add(chunk.light[i]);
}

struct Case {
    const char* name;
    std::uint64_t seed;
    std::uint8_t dimension;
    bool at_spawn;  // otherwise around chunk (40, -25)
    std::uint64_t expected;
};

// Generates a 4 × 4 block of chunks, builds the inner 2 × 2 in full and then again with two sections
// dirty, and folds every result in.
std::uint64_t digest_of(const Case& c) {
    // The 4 × 4 block runs from offset −1 to 2 around (cx0, cz0), so each of the inner 2 × 2 built
    // chunks has generated neighbours on all four sides.
    World world = World::new_in(c.seed, c.dimension);
    std::int32_t cx0 = 40, cz0 = -25;
    if (c.at_spawn) {
        const auto spawn = world.gen.find_spawn();
        cx0 = chunk_coord(spawn[0]);
        cz0 = chunk_coord(spawn[2]);
    }
    for (int dz = -1; dz <= 2; ++dz)
        for (int dx = -1; dx <= 2; ++dx) world.generate_chunk(cx0 + dx, cz0 + dz);
    if (c.at_spawn) {
        // The shapes and oriented blocks generation seldom puts side by side, near the surface.
        const BlockPos at{cx0 * 16 + 4, world.surface_y(cx0 * 16 + 4, cz0 * 16 + 4).value_or(70) + 1, cz0 * 16 + 4};
        const std::pair<std::array<int, 3>, Block> placed[] = {
            {{0, 0, 0}, Block::Torch},   {{2, 0, 0}, Block::Furnace}, {{3, 0, 0}, Block::Chest},
            {{4, 0, 0}, Block::Glass},   {{5, 0, 0}, Block::Glass},   {{4, 1, 0}, Block::Ice},
            {{6, 0, 1}, Block::Cactus},  {{6, 1, 1}, Block::Cactus},  {{0, 0, 2}, Block::Lava},
            {{1, 0, 2}, Block::Water},   {{2, 0, 2}, Block::TallGrass}, {{9, 0, 9}, Block::FurnaceLit},
            {{10, 0, 9}, Block::Torch},  {{9, 1, 9}, Block::OakLeaves}, {{14, 0, 14}, Block::Torch},
        };
        // Offsets are x, y, z relative to at; placement happens before the meta values below are
        // set at the same positions.
        for (const auto& [o, b] : placed) world.set({at.x + o[0], at.y + o[1], at.z + o[2]}, b);
        // Meta goes on the furnace at +2, the lit furnace at (9, 0, 9) and the torches at (10, 0,
        // 9) and (14, 0, 14); the torch at the origin keeps no entry.
        world.meta[{at.x + 2, at.y, at.z}] = 4;
        world.meta[{at.x + 10, at.y, at.z + 9}] = 2;
        world.meta[{at.x + 9, at.y, at.z + 9}] = 1;
        world.meta[{at.x + 14, at.y, at.z + 14}] = 3;
    }
    Mesher mesher;
    Digest d;
    // One mesher serves both passes; the second sets dirty to 0b00110000 (bits 4 and 5) on each
    // chunk before rebuilding it.
    for (int pass = 0; pass < 2; ++pass) {
        for (int dz = 0; dz <= 1; ++dz) {
            for (int dx = 0; dx <= 1; ++dx) {
                Chunk* chunk = world.chunk(cx0 + dx, cz0 + dz);
                if (pass == 1) chunk->dirty = 0b00110000;
                const auto built = mesher.build(world, cx0 + dx, cz0 + dz);
                // EXPECT lets the loop go on; a missing build adds nothing to the digest, so the
                // final compare fails too.
                EXPECT_TRUE(built.has_value());
                if (built) add_build(d, *built, *chunk);
            }
        }
    }
    return d.h;
}

TEST(MesherIdentity, GeneratedTerrainBuildsAsBefore) {
    // Dimension 0 is used twice, once at spawn with placed blocks and once at (40, −25); 1 and 2
    // only away from spawn.
    const Case cases[] = {
        {"overworld at spawn, with placed blocks", 20240611, 0, true, 0x67da25b3c70482a5ULL},
        {"overworld away from spawn", 7, 0, false, 0x9959770907305805ULL},
        {"underglow", 99, 1, false, 0x4613070afb60a9cfULL},
        {"skyreach", 99, 2, false, 0xc6f4ddbf8a48fcf5ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(digest_of(c), c.expected) << c.name;
}

// The faces each group of see-through cells joins, found cell by cell.
FaceLinks reference_links(const std::array<bool, 4096>& open) {
    FaceLinks links{};
    std::array<bool, 4096> seen{};
    std::vector<int> stack;
    for (int start = 0; start < 4096; ++start) {
        // A cell is marked seen when pushed, so no cell enters the stack twice.
        if (seen[std::size_t(start)] || !open[std::size_t(start)]) continue;
        seen[std::size_t(start)] = true;
        stack = {start};
        int touched = 0;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int p[3] = {c & 15, c >> 8, (c >> 4) & 15};  // x, y, z
            // Bits 0–5 mean the group reached −x, +x, −y, +y, −z, +z; e.g. a cell at x 0, y 15
            // adds 0b001001.
            touched |= (p[0] == 0) << 0 | (p[0] == 15) << 1 | (p[1] == 0) << 2 | (p[1] == 15) << 3 | (p[2] == 0) << 4 |
                       (p[2] == 15) << 5;
            const int step[3] = {1, 256, 16};
            for (int axis = 0; axis < 3; ++axis) {
                for (int sign : {-1, 1}) {
                    const int q = p[axis] + sign;
                    // Checks the coordinate, not the index, so a step from x 15 never wraps into
                    // the next row.
                    if (q < 0 || q > 15) continue;
                    const int n = c + sign * step[axis];
                    if (seen[std::size_t(n)] || !open[std::size_t(n)]) continue;
                    seen[std::size_t(n)] = true;
                    stack.push_back(n);
                }
            }
        }
        // Each face the group touched gets every face it touched, itself included; with touched
        // 0b001001, links[0] and links[3] each gain 9. Groups combine by OR.
        for (int f = 0; f < 6; ++f)
            if (touched >> f & 1) links[std::size_t(f)] |= std::uint8_t(touched);
    }
    return links;
}

TEST(MesherIdentity, LinksOfScatteredCellsMatchACellByCellFlood) {
    std::mt19937 rng(5);
    // Shares run from 0, where every cell is open, to 1, where none is and the links are all zero.
    for (const double stone : {0.0, 0.2, 0.45, 0.6, 0.7, 0.8, 1.0}) {
        World world(1);
        for (int cz = -1; cz <= 1; ++cz)
            for (int cx = -1; cx <= 1; ++cx) world.chunks.try_emplace({cx, cz});
        Chunk& chunk = world.chunks.at({0, 0});
        std::array<bool, 4096> open{};
        std::bernoulli_distribution solid(stone);
        for (std::size_t i = 0; i < 4096; ++i) {
            open[i] = !solid(rng);
            // Leaves let sight through; stone and dirt do not.
            const Block b = open[i] ? (i % 7 == 0 ? Block::OakLeaves : Block::Air) : (i % 5 == 0 ? Block::Dirt : Block::Stone);
            // Only cells 4·4096 up to 5·4096 are written, which is the range the test reads back
            // as sections[4].
            chunk.blocks.set(4 * 4096 + i, b);
        }
        Mesher mesher;
        const auto built = mesher.build(world, 0, 0);
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(built->sections[4].links, reference_links(open)) << "stone share " << stone;
    }
}

}  // namespace
}  // namespace qm
