// Chunk light and section meshing: a chunk and its eight neighbours are copied into padded
// scratch grids, lit by flood fill, and every wanted 16-high section becomes triangle lists.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "occlusion.hpp"
#include "section_cells.hpp"
#include "vertex.hpp"
#include "worldgen.hpp"

namespace qm {

struct World;

// One draw list: quads of four vertices and six 16-bit indices (see DrawRange for long lists).
struct MeshPart {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
};

// Which faces of a section see each other: bit b of links[a] is set when see-through cells join
// face a to face b (faces as in the face tables). Sections walled off by opaque ones are never drawn.
using FaceLinks = std::array<std::uint8_t, 6>;
inline constexpr FaceLinks ALL_LINKED = {63, 63, 63, 63, 63, 63};

struct SectionMesh {
    MeshPart solid;  // everything but water: the opaque pass
    MeshPart water;  // the translucent pass
    std::uint32_t section = 0;
    FaceLinks links = ALL_LINKED;
    // The box round every vertex of both parts (chunk coordinates), low corner then high corner.
    std::array<float, 6> bounds{};
};

struct ChunkMeshes {
    std::int32_t cx = 0;
    std::int32_t cz = 0;
    std::vector<SectionMesh> sections;
    ChunkOccluders occluders{};  // from the whole chunk as it was when built
};

// Smooth light of one face corner: averaged levels ×17 and ambient occlusion 0..3 (3 = open).
struct CornerLight {
    std::uint8_t sky = 0;
    std::uint8_t block = 0;
    std::uint8_t ao = 3;
};
using FaceLight = std::array<CornerLight, 4>;

// Breadth-first flood front; keeps its storage between floods.
struct FloodQueue {
    std::vector<std::uint32_t> cells;
    std::size_t head = 0;

    void clear() {
        cells.clear();
        head = 0;
    }
    bool empty() const { return head == cells.size(); }
    void push(std::uint32_t c) { cells.push_back(c); }
    std::uint32_t pop() { return cells[head++]; }
};

// What building one chunk reads, copied out of the world so that a worker thread can build without it:
// the blocks and biomes of the chunk and its eight neighbours and the orientation bytes of the chunk's own cells.
struct BuildInput {
    static constexpr std::size_t NEIGHBOURHOOD = 9;  // chunk (dx, dz) at (dz + 1)·3 + dx + 1

    std::int32_t cx = 0;
    std::int32_t cz = 0;
    std::uint8_t sections = 0xFF;      // bit s: mesh section s
    std::array<SectionCells<Block>, NEIGHBOURHOOD> blocks;  // copied as the chunks keep them
    std::vector<Biome> biomes;         // NEIGHBOURHOOD × CHUNK_COLUMNS
    std::vector<std::pair<std::uint16_t, std::uint8_t>> meta;  // (cell index, byte), ascending

    // Copies what chunk (cx, cz) needs; false when one of its eight neighbours is not loaded.
    bool capture(const World& world, std::int32_t cx, std::int32_t cz);
    // The orientation byte of a cell of the centre chunk; 0 when it has none.
    std::uint8_t meta_at(int cell) const;
};

// Quads written in place into room that only grows: a finished section is copied out at its exact size.
struct QuadBuffer {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::size_t quads = 0;
    std::size_t room = 0;  // quads the lists have room for

    // The next quad's four vertices to fill in; its six indices are written already.
    [[gnu::always_inline]] Vertex* add(bool diagonal_13 = false) {
        if (quads == room) grow();
        // Quads start at multiples of 4, so the wrapped 16-bit base is the index within the quad's own draw.
        // The six go as a word of four and one of two, the base added to every 16-bit lane at once
        // (base + 3 never carries into the next lane).
        const auto base = static_cast<std::uint16_t>(quads * 4);
        static constexpr std::uint16_t ORDERS[2][6] = {{0, 1, 2, 0, 2, 3}, {1, 2, 3, 1, 3, 0}};
        const std::uint16_t* order = ORDERS[diagonal_13];
        std::uint64_t four;
        std::uint32_t two;
        std::memcpy(&four, order, 8);
        std::memcpy(&two, order + 4, 4);
        four += base * 0x0001000100010001ULL;
        two += base * 0x00010001U;
        std::uint16_t* six = indices.data() + quads * 6;
        std::memcpy(six, &four, 8);
        std::memcpy(six + 4, &two, 4);
        return vertices.data() + quads++ * 4;
    }
    void push(const Vertex (&quad)[4], bool diagonal_13 = false) {
        std::copy_n(quad, 4, add(diagonal_13));
        for (const Vertex& v : quad) cover(v.pos, v.pos);
    }
    void clear() {
        quads = 0;
        box = NO_BOX;
    }

    // The box round every vertex written since `clear`, low corner then high corner; the low corner lies
    // above the high one while there is none.
    static constexpr std::array<float, 6> NO_BOX = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
    std::array<float, 6> box = NO_BOX;
    void cover(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
        for (std::size_t a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], lo[a]);
            box[a + 3] = std::max(box[a + 3], hi[a]);
        }
    }
    void copy_to(MeshPart& part) const {
        part.vertices.assign(vertices.begin(), vertices.begin() + std::ptrdiff_t(quads * 4));
        part.indices.assign(indices.begin(), indices.begin() + std::ptrdiff_t(quads * 6));
    }

private:
    [[gnu::noinline]] void grow() {
        room = std::max<std::size_t>(256, room * 2);
        vertices.resize(room * 4);
        indices.resize(room * 6);
    }
};

class Mesher {
public:
    static constexpr int GRID = 48;
    static constexpr int HEIGHT = 128;
    static constexpr int LAYER = GRID * GRID;
    static constexpr int CELLS = LAYER * HEIGHT;

    static constexpr std::uint32_t index(int x, int y, int z) {
        return static_cast<std::uint32_t>(y * LAYER + z * GRID + x);
    }

    Mesher();

    // Lights chunk (cx, cz) and meshes its dirty sections (all of them on its first build); nothing
    // when one of the eight neighbours is not loaded.
    std::optional<ChunkMeshes> build(World& world, std::int32_t cx, std::int32_t cz);
    // Lights a captured neighbourhood and meshes the sections it asks for; touches no world, so it may
    // run on any thread (one mesher per thread). The light stays in the grids for `store_light`.
    ChunkMeshes build(const BuildInput& input);
    // Gives back the room kept for building the largest section so far.
    void release_scratch() {
        solid_ = {};
        water_ = {};
    }
    // The centre chunk's light bytes (sky << 4 | block, index y·256 + z·16 + x) from the last build.
    void store_light(SectionCells<std::uint8_t>& out) const;

    // Spreads light from the queued cells until the queue is empty.
    static void flood(FloodQueue& queue, std::span<std::uint8_t> light, std::span<const std::uint8_t> blocks,
                      const std::array<std::uint8_t, 256>& opaque, const std::array<std::uint8_t, 256>& attenuation);

    // Corner light of face `face` of the block at grid cell (x, y, z), from the last build's grids.
    FaceLight face_light(int x, int y, int z, int face) const;

    std::vector<std::uint8_t> blocks;       // padded block grid, index y·2304 + z·48 + x
    std::vector<std::uint8_t> sky;          // sky level per grid cell
    std::vector<std::uint8_t> block_light;  // block level per grid cell
    std::vector<std::int32_t> tops;         // highest non-Air y per grid column (0 if none)
    FloodQueue queue;
    std::array<std::uint8_t, 256> opaque{};
    std::array<std::uint8_t, 256> attenuation{};
    std::array<std::uint8_t, 256> emission{};
    std::array<std::uint8_t, 18 * 18> biomes{};  // centre chunk's columns with a one-column border

private:
    void fill(const BuildInput& input);
    void light_grid();
    void seed_sky();
    void mesh_section(const BuildInput& input, std::uint32_t section);
    void solid_rows();
    FaceLinks section_links(std::uint32_t section);
    ChunkOccluders occluders() const;
    FaceLight face_light_within(std::uint32_t f, int face) const;
    void cube(const BuildInput& input, int x, int y, int z, std::uint8_t b);
    void liquid(int x, int y, int z, std::uint8_t b);
    void cactus(int x, int y, int z);
    void torch(std::uint8_t meta, int x, int y, int z);
    void plant(int x, int y, int z, std::uint8_t b);
    bool see_through(std::uint32_t cell) const { return opaque[blocks[cell]] == 0; }

    BuildInput input_;  // the single-thread build's copy, kept for its storage
    std::vector<std::uint32_t> emitters_;
    std::array<std::uint16_t, 128 * 16> open_rows_{};  // centre chunk: bit x of row y·16 + z set when see-through
    // The centre chunk with a one-cell border: bit x + 1 of row y·18 + z + 1 set when opaque.
    std::array<std::uint32_t, 128 * 18> solid_rows_{};
    std::array<std::uint16_t, 256> seen_rows_{};       // cells of one section reached by the links flood
    std::vector<std::uint16_t> links_stack_;
    QuadBuffer solid_, water_;  // the section being meshed
    std::array<Rgba8, 256> column_tint_{};  // biome tint per centre column, index z·16 + x
};

namespace mesher {

// Whether light and sight pass through a block (air, liquids, glass, leaves, plants, torches…).
bool is_see_through(std::uint8_t block);

// Every face shade byte a terrain vertex can hold, ascending.
std::span<const std::uint8_t> shade_bytes();

// Appends one block face as a quad: extent (y0, y1) shortens side faces and lowers the top face;
// `offset` moves the whole face.
void emit_face(MeshPart& part, float x, float y, float z, int face, std::uint16_t tile, const FaceLight& light,
               Rgba8 tint, std::uint8_t flag, float y0 = 0.0f, float y1 = 1.0f,
               std::array<float, 3> offset = {0.0f, 0.0f, 0.0f});

}  // namespace mesher

}  // namespace qm
