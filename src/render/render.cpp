/*
 * Owns the terrain and dynamic-drawing GPU programs, buffers and per-section terrain parts, and
 * decides each frame which sections to draw. Meshes are packed into compact vertices, their solid
 * quads sorted into groups by program and facing, and uploaded per section; upload and removal
 * mark the cached lists, walk and query results as out of date. draw_terrain filters sections by a
 * sight walk through section links, the view frustum, a coarse occlusion picture of trusted chunks
 * and GPU occlusion queries, then draws opaque sections nearest first in rings and translucent
 * ones farthest first. The translucent pass reuses query results only for the matrix and eye
 * position the opaque pass just used. Dynamic batches stream through growable buffers, and the sky
 * is one screen-covering triangle.
 */
#include "render.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "atlas.hpp"
#include "blocks.hpp"
#include "mesher.hpp"

namespace qm::embedded {
extern const std::uint8_t shader_world_vs[], shader_world_fs[], shader_sky_vs[], shader_sky_fs[], shader_box_vs[],
    shader_box_fs[];
extern const std::size_t shader_world_vs_size, shader_world_fs_size, shader_sky_vs_size, shader_sky_fs_size,
    shader_box_vs_size, shader_box_fs_size;
}  // namespace qm::embedded

namespace qm {
namespace gfx = plat::gfx;

namespace {

std::string_view source(const std::uint8_t* bytes, std::size_t size) {
    // The embedded sources are taken with their explicit sizes.
    return {reinterpret_cast<const char*>(bytes), size};
}

// A shader source with `defines` right after its #version line.
std::string with_defines(std::string_view source, std::string_view defines) {
    // With no newline, npos + 1 wraps to 0 and the defines go before everything.
    const std::size_t first_line = source.find('\n') + 1;
    std::string out(source.substr(0, first_line));
    out += defines;
    out += source.substr(first_line);
    return out;
}

// World program uniforms, in the order they are set.
// U_SECTION belongs to the terrain program alone.
enum WorldUniform : std::size_t { U_VP, U_OFFSET, U_PARAMS, U_FOG, U_SKYCOL, U_MISC, U_ATLAS, U_SECTION };
// Indices match the order of sky.uniforms in create.
enum SkyUniform : std::size_t { U_INV_VP, U_SUN, U_ZENITH, U_HORIZON, U_CLOUD, U_EXTRA, U_SUN_U, U_SUN_V, U_CLOUD_COLOUR };

gfx::Pipeline world_pipeline(const gfx::Program& program, bool cull_back, bool blend) {
    gfx::Pipeline p;
    p.program = &program;
    p.stride = sizeof(Vertex);
    // Offsets for Vertex: float3 position at 0, float2 uv at 12, light bytes at 20, tint bytes at
    // 24, 28 bytes in all, the size the stream buffers reserve per vertex.
    p.attributes = {{gfx::AttrFormat::Float3, 0},
                    {gfx::AttrFormat::Float2, 12},
                    {gfx::AttrFormat::UByte4, 20},
                    {gfx::AttrFormat::UByte4, 24}};
    p.depth_test = true;
    p.cull_back = cull_back;
    p.blend = blend;
    return p;
}

gfx::Pipeline terrain_pipeline(const gfx::Program& program, bool cull_back, bool blend) {
    gfx::Pipeline p;
    p.program = &program;
    p.stride = sizeof(PackedVertex);
    // Offsets for PackedVertex as pack writes it: x, y, z and u at 0; v and the two light bytes at
    // 8; the shade place and flag byte and the tint at 12.
    p.attributes = {{gfx::AttrFormat::UShort4, 0}, {gfx::AttrFormat::UShort2, 8}, {gfx::AttrFormat::UByte4, 12}};
    p.depth_test = true;
    p.cull_back = cull_back;
    p.blend = blend;
    return p;
}

// At least 1: 0 gives 1, 1000 gives 1024.
std::uint32_t next_pow2(std::size_t n) { return std::bit_ceil(static_cast<std::uint32_t>(std::max<std::size_t>(n, 1))); }

void delete_part(std::optional<gfx::Buffer>& part) {
    // Does nothing for a part that is already gone, so it may be called twice.
    if (!part) return;
    gfx::delete_buffer(*part);
    part.reset();
}

// Lists past the 16-bit index range are drawn in pieces, each indexed from its own first vertex.
void draw_split(const gfx::Pipeline& pipeline, const gfx::Buffer& vertices, const gfx::Buffer& indices,
                std::size_t vertex_count, std::size_t index_count, std::uint32_t texture) {
    const std::size_t draws = draw_count(index_count);
    for (std::size_t k = 0; k < draws; ++k) {
        const DrawRange r = draw_range(vertex_count, index_count, k);
        if (r.first_vertex == 0) {
            // The first piece binds at the true offsets; later pieces shift every attribute by
            // first_vertex strides, so their 16-bit indices count from that vertex.
            gfx::apply_bindings(pipeline, vertices, indices, texture);
        } else {
            gfx::Pipeline shifted = pipeline;
            for (auto& a : shifted.attributes) a.second += std::uint32_t(r.first_vertex * pipeline.stride);
            gfx::apply_bindings(shifted, vertices, indices, texture);
        }
        gfx::draw_indexed(std::int32_t(r.first_index), std::int32_t(r.index_count));
    }
}

std::uint16_t fixed(float v, float scale) {
    // Rounds, then clamps to 16 bits: a position of 3.5 at scale 2048 gives 7168, a uv of 0.25 at
    // 65536 gives 16384, and a uv of 1.0 clamps to 65535.
    return std::uint16_t(std::clamp(std::lround(v * scale), 0l, 65535l));
}

// Where each quad of an opaque part goes once grouped by program and facing, and where each group
// starts. False for parts past the 16-bit index range or not made of plain quads: they keep their order.
bool group_quads(const MeshPart& part, std::array<std::uint16_t, QUAD_GROUPS + 1>& start,
                 std::vector<std::uint32_t>& to) {
    // Zeroed first, so a false return leaves start[QUAD_GROUPS] at 0, which draw_sections reads as
    // ungrouped.
    start = {};
    const std::size_t quads = part.vertices.size() / 4;
    if (part.vertices.size() > DRAW_VERTICES || part.vertices.size() % 4 != 0 || part.indices.size() != quads * 6)
        return false;
    std::uint8_t rank[FACING_GROUPS];
    // rank is FACING_ORDER inverted: a facing's position in the drawing order.
    for (std::uint8_t g = 0; g < FACING_GROUPS; ++g) rank[render::FACING_ORDER[g]] = g;
    to.resize(quads);
    std::array<std::uint32_t, QUAD_GROUPS + 1> at{};
    for (std::size_t q = 0; q < quads; ++q) {
        const Vertex* quad = &part.vertices[4 * q];
        // Group number: program times FACING_GROUPS plus the facing's rank, so groups of one
        // program are contiguous and in facing order.
        to[q] = std::uint32_t(render::quad_program(quad)) * FACING_GROUPS + rank[render::facing(quad)];
        // A counting sort: counts go one slot up so the prefix sums below give each group's first
        // quad.
        ++at[to[q] + 1u];
    }
    for (std::size_t g = 1; g < at.size(); ++g) {
        at[g] += at[g - 1];
        // start[g] is group g's first quad; start[QUAD_GROUPS] is the number of quads.
        start[g] = std::uint16_t(at[g]);
    }
    // Each quad takes the next free place in its group, keeping the mesh order within a group.
    for (std::size_t q = 0; q < quads; ++q) to[q] = at[to[q]]++;
    return true;
}

// Whether a quad's six indices split it along corners 1 and 3 (see push_quad); indices count from the
// first vertex of the quad's own draw, so they are compared in 16 bits.
bool split_13(const std::uint16_t* six, std::size_t quad) {
    const auto first = std::uint16_t(4 * quad);
    assert(six[0] == first || six[0] == std::uint16_t(first + 1));
    // Corner 0 first is the common split; corner 1 first is the other diagonal.
    return six[0] != first;
}

// Packs a part's quads, moving quad q to quad to[q] when `to` is given. A quad split along corners 1
// and 3 starts at its corner 1, so that the common pattern splits it the same way.
void pack_part(MeshPart&& part, std::uint32_t section, const std::uint32_t* to, PackedPart& out) {
    out.vertices.resize(part.vertices.size());
    for (std::size_t q = 0; q < part.vertices.size() / 4; ++q) {
        const std::size_t d = to ? to[q] : q;
        // A quad split along corners 1 and 3 is rotated by one corner, so the shared quad index
        // pattern splits it the same way: its packed corners 0..3 are the mesh corners 1, 2, 3, 0.
        const std::size_t turn = split_13(&part.indices[6 * q], q) ? 1 : 0;
        for (std::size_t k = 0; k < 4; ++k)
            out.vertices[4 * d + k] = render::pack(part.vertices[4 * q + (k + turn) % 4], section);
    }
}

std::optional<gfx::Buffer> make_part(const PackedPart& part) {
    // An empty part gets no buffer.
    if (part.vertices.empty()) return std::nullopt;
    return gfx::make_buffer(gfx::BufferKind::Vertex, part.vertices.data(), part.vertices.size() * sizeof(PackedVertex));
}

// Shade place of every shade byte (0xFF for none).
const std::array<std::uint8_t, 256>& shade_places() {
    // Built once; any byte not in mesher::shade_bytes stays 0xFF, and a repeated byte keeps its
    // last place.
    static const std::array<std::uint8_t, 256> places = [] {
        std::array<std::uint8_t, 256> t;
        t.fill(0xFF);
        const auto bytes = mesher::shade_bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i) t[bytes[i]] = std::uint8_t(i);
        return t;
    }();
    return places;
}

// The packed vertex program's palette: shade_byte(n) gives the shade byte at place n.
std::string shade_palette() {
    const auto bytes = mesher::shade_bytes();
    std::string out = "float shade_byte(float n) {\n    float s = 0.0;\n";
    // A chain of ifs where the last place not above n wins: n = 2.0 passes the tests for places 0,
    // 1 and 2 but not 3 (2 > 2.5 fails), giving the byte at place 2.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += "    if (n > ";
        out += std::to_string(i);
        out += ".0 - 0.5) s = ";
        out += std::to_string(bytes[i]);
        out += ".0;\n";
    }
    out += "    return s;\n}";
    return out;
}

// Draws a part's `count` quads with the quad index buffer; lists past its reach are drawn in pieces,
// each with the attributes moved to its own first vertex.
void draw_quads(const gfx::Pipeline& pipeline, const gfx::Buffer& vertices, const gfx::Buffer& quad_indices,
                std::size_t count, std::uint32_t texture) {
    constexpr std::size_t QUADS = DRAW_VERTICES / 4;
    // Fits within the shared quad index buffer: one draw.
    if (count <= QUADS) {
        gfx::apply_bindings(pipeline, vertices, quad_indices, texture);
        gfx::draw_indexed(0, std::int32_t(count * 6));
        return;
    }
    // Each piece of up to QUADS quads reuses the index buffer from 0, with the attributes moved
    // piece·4 vertices on.
    for (std::size_t piece = 0; piece < count; piece += QUADS) {
        gfx::Pipeline shifted = pipeline;
        for (auto& a : shifted.attributes) a.second += std::uint32_t(piece * 4 * pipeline.stride);
        gfx::apply_bindings(shifted, vertices, quad_indices, texture);
        gfx::draw_indexed(0, std::int32_t(std::min(count - piece, QUADS) * 6));
    }
}

}  // namespace

namespace render {

int facing(const Vertex* q) {
    const glm::vec3 a(q[0].pos[0], q[0].pos[1], q[0].pos[2]);
    const glm::vec3 u = glm::vec3(q[1].pos[0], q[1].pos[1], q[1].pos[2]) - a;
    const glm::vec3 v = glm::vec3(q[3].pos[0], q[3].pos[1], q[3].pos[2]) - a;
    // The normal of edges 0→1 and 0→3.
    const glm::vec3 n = glm::cross(u, v);
    for (int axis = 0; axis < 3; ++axis) {
        // Only an axis-aligned normal picks a facing: axis·2, plus 1 when it points the positive
        // way. A normal of (0, 0, −5) gives 4; anything tilted gives 6.
        if (n[axis] != 0 && n[(axis + 1) % 3] == 0 && n[(axis + 2) % 3] == 0) return axis * 2 + (n[axis] > 0 ? 1 : 0);
    }
    return 6;
}

QuadProgram quad_program(const Vertex* q) {
    bool sways = false;
    for (int k = 0; k < 4; ++k) {
        const auto flag = ShaderFlag(q[k].light[3]);
        // A water surface or glowing corner needs the full program whatever its tile.
        if (flag == ShaderFlag::WaterSurface || flag == ShaderFlag::Glow) return QuadProgram::Full;
        sways = sways || flag == ShaderFlag::LeafSway || flag == ShaderFlag::PlantSway;
    }
    // The tile under the quad's centre; every corner lies in it.
    const int u = int((q[0].uv[0] + q[2].uv[0]) * 8), v = int((q[0].uv[1] + q[2].uv[1]) * 8);
    const bool solid = u >= 0 && u < 16 && v >= 0 && v < 16 && atlas::solid_tile(std::uint16_t(v * 16 + u));
    // Swaying quads and quads on tiles that are not solid take the cut-out program; the rest the
    // plain one.
    return sways || !solid ? QuadProgram::CutOut : QuadProgram::Plain;
}

// lo is the section's low corner relative to the eye; bit 6, the unaligned quads, is always
// included.
std::uint8_t front_facings(const std::array<float, 3>& lo) {
    constexpr float MARGIN = 0.25f;
    std::uint8_t mask = 1 << 6;
    for (int axis = 0; axis < 3; ++axis) {
        // A face turned towards −axis lies at most at lo + 16 and is seen only from below that.
        if (lo[std::size_t(axis)] + 16 + MARGIN > 0) mask |= std::uint8_t(1 << (axis * 2));
        // A section spanning x −40..−24 from the eye gets only the +x bit: −40 + 16.25 is not
        // above 0, while −40 − 0.25 is below it.
        if (lo[std::size_t(axis)] - MARGIN < 0) mask |= std::uint8_t(1 << (axis * 2 + 1));
    }
    return mask;
}

PackedVertex pack(const Vertex& v, std::uint32_t section) {
    // y is stored relative to the section's bottom, which draw_sections passes back in U_SECTION.
    const float base = float(section) * 16;
    const std::uint8_t place = shade_places()[v.light[2]];
    // The flag gets three bits beside the shade place in one byte, so it must be below 8.
    assert(place != 0xFF && v.light[3] < 8);
    // Alpha is not stored: it follows from the flag, and the packed program gets WATER_ALPHA as a
    // define.
    assert(v.tint[3] == (v.light[3] == std::uint8_t(ShaderFlag::WaterSurface) ? WATER_ALPHA : 255));
    return {{fixed(v.pos[0], 2048), fixed(v.pos[1] - base, 2048), fixed(v.pos[2], 2048), fixed(v.uv[0], 65536)},
            fixed(v.uv[1], 65536),
            std::uint16_t(v.light[0] | v.light[1] << 8),
            std::uint8_t(place * 8 + v.light[3]),
            {v.tint[0], v.tint[1], v.tint[2]}};
}

PackedChunk pack(ChunkMeshes&& meshes, std::vector<std::uint32_t>& scratch) {
    PackedChunk out;
    out.cx = meshes.cx;
    out.cz = meshes.cz;
    out.occluders = meshes.occluders;
    out.sections.resize(meshes.sections.size());
    for (std::size_t i = 0; i < meshes.sections.size(); ++i) {
        SectionMesh& mesh = meshes.sections[i];
        PackedSection& packed = out.sections[i];
        packed.section = mesh.section;
        packed.links = mesh.links;
        packed.bounds = mesh.bounds;
        // scratch is reused between chunks; group_quads fills it with each quad's new place.
        const bool grouped = group_quads(mesh.solid, packed.group_start, scratch);
        pack_part(std::move(mesh.solid), mesh.section, grouped ? scratch.data() : nullptr, packed.solid);
        // Water keeps its quad order.
        pack_part(std::move(mesh.water), mesh.section, nullptr, packed.water);
    }
    // Their parts have been moved out.
    meshes.sections.clear();
    return out;
}

float wrap(float v, float m) {
    float r = std::fmod(v, m);
    // A remainder in [0, m): wrap(−1, 1024) is 1023.
    if (r < 0) r += m;
    return r;
}

std::array<float, 4> face_rect(const glm::mat4& m, const std::array<float, 3>& lo, int face) {
    constexpr float MARGIN = 0.25f;
    constexpr std::array<float, 4> SCREEN = {-1, -1, 1, 1};
    const int axis = face / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Starts inverted, so the first corner sets it.
    std::array<float, 4> r = {1, 1, -1, -1};
    for (int corner = 0; corner < 4; ++corner) {
        glm::vec4 p(0, 0, 0, 1);
        p[axis] = lo[std::size_t(axis)] + ((face & 1) ? 16.0f : 0.0f);
        // The face is widened by MARGIN along both of its own axes.
        p[u] = lo[std::size_t(u)] + ((corner & 1) ? 16 + MARGIN : -MARGIN);
        p[v] = lo[std::size_t(v)] + ((corner & 2) ? 16 + MARGIN : -MARGIN);
        const glm::vec4 c = m * p;
        // A corner near or behind the eye cannot be projected, so the whole screen is taken.
        if (c.w < 1e-3f) return SCREEN;
        const float x = c.x / c.w, y = c.y / c.w;
        r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x), std::max(r[3], y)};
    }
    return {std::max(r[0], -1.0f), std::max(r[1], -1.0f), std::min(r[2], 1.0f), std::min(r[3], 1.0f)};
}

bool section_visible(const glm::mat4& m, float far, const std::array<float, 3>& lo, float& distance) {
    const std::array<float, 3> hi = {lo[0] + 16, lo[1] + 16, lo[2] + 16};
    const float cx = (lo[0] + hi[0]) / 2, cz = (lo[2] + hi[2]) / 2;
    // The horizontal distance to the section's centre, which callers also use for sorting.
    distance = std::sqrt(cx * cx + cz * cz);
    // The 24 of slack lets a section whose centre lies past `far` through while part of it may
    // still lie within.
    if (distance > far + 24) return false;
    return box_in_view(m, lo, hi);
}

bool box_in_view(const glm::mat4& m, const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 r3 = row(3);
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            // The six clip planes, row 3 plus or minus rows 0, 1 and 2, including near and far.
            const glm::vec4 plane = r3 + sign * row(axis);
            // The box corner farthest along the plane's normal decides.
            const float x = plane.x >= 0 ? hi[0] : lo[0];
            const float y = plane.y >= 0 ? hi[1] : lo[1];
            const float z = plane.z >= 0 ? hi[2] : lo[2];
            // The box is rejected only when wholly outside one plane; boxes near the frustum's
            // corners can pass while outside.
            if (plane.x * x + plane.y * y + plane.z * z + plane.w < 0) return false;
        }
    }
    return true;
}

bool may_cull_hidden(const World& world, const Cam& cam) {
    // t is the tangent of half the vertical field of view.
    const float t = std::tan(cam.fov_deg * (3.14159265358979f / 360.0f));
    // The distance from the eye to a corner of the near plane, plus 1% and 1e-3. With a 70° view,
    // near 0.05 and aspect 16:9: t = 0.70, the root is 1.74, and reach is about 0.089.
    const float reach = cam.near * std::sqrt(1 + t * t * (1 + cam.aspect * cam.aspect)) * 1.01f + 1e-3f;
    for (std::int32_t y = floor_i32(cam.pos.y - reach); y <= floor_i32(cam.pos.y + reach); ++y)
        for (std::int32_t z = floor_i32(cam.pos.z - reach); z <= floor_i32(cam.pos.z + reach); ++z)
            for (std::int32_t x = floor_i32(cam.pos.x - reach); x <= floor_i32(cam.pos.x + reach); ++x)
                if (!mesher::is_see_through(blocks::to_byte(world.get(x, y, z)))) return false;
    return true;
}

}  // namespace render

namespace {

// A direction in the plane as a number in [0, 4) that grows with its angle, opposite directions 2
// apart; cheaper than the angle itself.
float pseudo_angle(float dx, float dz) {
    // Monotone within each quadrant: (1, 0) gives 0, (1, 1) 0.5, (0, 1) 1, (−1, 0) 2, (0, −1) 3.
    // The origin gives 0.
    if (dz >= 0) return dx >= 0 ? (dx + dz > 0 ? dz / (dx + dz) : 0) : 1 - dx / (dz - dx);
    return dx < 0 ? 2 - dz / (-dx - dz) : 3 + dx / (dx - dz);
}

}  // namespace

// Marks with TRUSTED the columns whose every line of sight from the eye passes no unmeshed or
// stale column; run uses only trusted sections' real links, and draw_terrain tests only trusted
// sections against the occlusion picture.
void SightWalk::find_trusted(std::span<const LinkList::value_type> links, std::span<const ChunkPos> stale, float ex,
                             float ez) {
    constexpr std::uint8_t MESHED = 1, STALE = 2, TRUSTED = 4;
    constexpr int BINS = 1024;
    // 1024 bins over the pseudo-angle range of 4: 256 bins per unit.
    constexpr float PER_UNIT = BINS / 4.0f, SLACK = 1e-4f, INSIDE = 1e-3f;
    const std::size_t columns = std::size_t(width_) * std::size_t(depth_);
    trusted_.assign(columns, 0);
    // Keys come from the same links run measured the area from, so they all fall within it.
    for (const auto& [key, l] : links) trusted_[std::size_t(key.cz - z0_) * std::size_t(width_) + std::size_t(key.cx - x0_)] |= MESHED;
    // Stale chunks outside the area are ignored.
    for (const ChunkPos& p : stale)
        if (p.x >= x0_ && p.x < x0_ + width_ && p.z >= z0_ && p.z < z0_ + depth_)
            trusted_[std::size_t(p.z - z0_) * std::size_t(width_) + std::size_t(p.x - x0_)] |= STALE;
    // A line of sight that passes an untrusted chunk at some distance leaves every chunk that reaches
    // farther in the same directions untrusted; directions are kept in bins, each with the nearest
    // such distance. The area is a box, so a line that leaves it never comes back.
    shadow_.assign(BINS, std::numeric_limits<float>::infinity());
    // The chunk's nearest and farthest distance from the eye, and the bins of its directions (false:
    // all of them, the eye being at its edge or inside).
    auto measure = [&](std::size_t c, float& near, float& far, int& b0, int& b1) {
        const float x0 = float(x0_ + std::int32_t(c % std::size_t(width_))) * 16 - ex, x1 = x0 + 16;
        const float z0 = float(z0_ + std::int32_t(c / std::size_t(width_))) * 16 - ez, z1 = z0 + 16;
        // near is the distance to the column's nearest point, 0 along an axis that spans the eye;
        // far is the distance to its farthest corner.
        near = std::hypot(std::max({x0, -x1, 0.0f}), std::max({z0, -z1, 0.0f}));
        far = std::hypot(std::max(-x0, x1), std::max(-z0, z1));
        if (near < INSIDE) return false;
        const float mid = pseudo_angle(x0 + 8, z0 + 8);
        float lo = 0, hi = 0;
        for (const float x : {x0, x1})
            for (const float z : {z0, z1}) {
                // Corner directions relative to the centre's, brought into (−2, 2], so a column
                // across the seam at 0 gets a small span.
                float d = pseudo_angle(x, z) - mid;
                if (d > 2) d -= 4;
                if (d < -2) d += 4;
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        // b0 may be negative and b1 past BINS − 1; bin wraps them.
        b0 = int(std::floor((mid + lo - SLACK) * PER_UNIT));
        b1 = int(std::floor((mid + hi + SLACK) * PER_UNIT));
        // A column seen over nearly every direction cannot be binned.
        return b1 - b0 < BINS - 1;
    };
    auto bin = [](int b) { return std::size_t(((b % BINS) + BINS) % BINS); };
    float nearest = std::numeric_limits<float>::infinity();
    dark_.clear();
    for (std::size_t c = 0; c < columns; ++c) {
        // Only a column that is meshed and not stale counts as possibly trusted; all others shade.
        if (trusted_[c] == MESHED) continue;
        float near = 0, far = 0;
        int b0 = 0, b1 = 0;
        // Leaves every column without TRUSTED.
        if (!measure(c, near, far, b0, b1)) return;  // the eye itself stands where nothing can be trusted
        nearest = std::min(nearest, near);
        // Each bin keeps the nearest distance at which an untrusted column begins in that
        // direction.
        for (int b = b0; b <= b1; ++b) shadow_[bin(b)] = std::min(shadow_[bin(b)], near);
        dark_.push_back({c, near, b0, b1});
    }
    // Whether a line of sight can pass chunk u and then chunk c: their directions meet, u begins
    // nearer than c ends, and along each axis on which both lie wholly to one side of the eye, c
    // reaches past where u begins (a line moves away from the eye along every axis it moves on).
    auto behind = [&](const Dark& u, std::size_t c, float far, int b0, int b1) {
        if (u.near >= far) return false;
        bool meet = false;
        // Bin ranges may run past either end, so they are compared shifted by one turn each way as
        // well.
        for (int k = -1; k <= 1 && !meet; ++k) meet = u.b0 <= b1 + k * BINS && b0 + k * BINS <= u.b1;
        if (!meet) return false;
        for (int axis = 0; axis < 2; ++axis) {
            const std::size_t uc = axis == 0 ? u.column % std::size_t(width_) : u.column / std::size_t(width_);
            const std::size_t cc = axis == 0 ? c % std::size_t(width_) : c / std::size_t(width_);
            const float origin = float(axis == 0 ? x0_ : z0_) * 16 - (axis == 0 ? ex : ez);
            const float ulo = origin + float(uc) * 16, clo = origin + float(cc) * 16;
            // Both on the positive side of the eye, with c ending before u begins: a line leaving
            // the eye cannot reach c after u.
            if (ulo >= 0 && clo >= 0 && clo + 16 <= ulo) return false;
            if (ulo + 16 <= 0 && clo + 16 <= 0 && clo >= ulo + 16) return false;
            // On opposite sides of the eye, no line passes both.
            if ((ulo > 0 && clo + 16 < 0) || (ulo + 16 < 0 && clo > 0)) return false;
        }
        return true;
    };
    for (std::size_t c = 0; c < columns; ++c) {
        if (trusted_[c] != MESHED) continue;
        float near = 0, far = 0;
        // Defaults for a column measure cannot bin, which is then checked against every direction.
        int b0 = 0, b1 = BINS - 1;
        if (!measure(c, near, far, b0, b1)) {
            if (near < INSIDE) {  // it holds the eye, and a line that leaves it never comes back
                trusted_[c] |= TRUSTED;
                continue;
            }
            b0 = 0;
            b1 = BINS - 1;
        }
        bool lit = true;
        // far ≤ nearest means no untrusted column begins nearer, and the test is skipped;
        // otherwise each of the column's bins must have its nearest shade at or beyond `far`.
        for (int b = b0; b <= b1 && lit && far > nearest; ++b) lit = shadow_[bin(b)] >= far;
        // The bins keep only distances; the chunks themselves tell whether one really lies in front.
        if (!lit) lit = std::none_of(dark_.begin(), dark_.end(), [&](const Dark& u) { return behind(u, c, far, b0, b1); });
        if (lit) trusted_[c] |= TRUSTED;
    }
}

void SightWalk::run(std::span<const LinkList::value_type> links, std::span<const ChunkPos> stale, const Cam& cam,
                    const glm::mat4& view_proj) {
    // Until the walk runs, reached answers true and trusted false for every section.
    everything_ = true;
    if (links.empty()) return;
    std::int32_t x1 = x0_ = links.front().first.cx, z1 = z0_ = links.front().first.cz;
    for (const auto& [key, l] : links) {
        x0_ = std::min(x0_, key.cx);
        x1 = std::max(x1, key.cx);
        z0_ = std::min(z0_, key.cz);
        z1 = std::max(z1, key.cz);
    }
    const auto ccx = std::int32_t(std::floor(cam.pos.x / 16)), ccz = std::int32_t(std::floor(cam.pos.z / 16));
    // The walk needs the camera's column inside the meshed area.
    if (ccx < x0_ || ccx > x1 || ccz < z0_ || ccz > z1) return;  // the camera is outside the meshed area
    everything_ = false;
    width_ = x1 - x0_ + 1;
    depth_ = z1 - z0_ + 1;
    // Eight sections per column: node n is section n % 8 of column n / 8, and a column is z·width
    // + x.
    const std::size_t nodes = std::size_t(width_) * std::size_t(depth_) * 8;
    // Untrusted sections keep ALL_LINKED, so the walk passes through them every way.
    links_.assign(nodes, ALL_LINKED);
    entered_.assign(nodes, 0);
    waiting_.assign(nodes, 0);
    // Seven open rectangles per node: one per entry face, plus the camera's own section entered by
    // no face.
    open_.resize(nodes * 7);
    find_trusted(links, stale, cam.pos.x, cam.pos.z);
    for (const auto& [key, l] : links)
        if (trusted(key)) links_[node(key.cx, key.cz, key.section)] = l;
    queue_.clear();

    constexpr std::uint8_t NO_FACE = 6;
    // Section origin relative to the eye.
    auto in_view = [&](std::int32_t cx, std::int32_t cz, std::int32_t s) {
        float distance = 0;
        return render::section_visible(view_proj, cam.far,
                                       {float(cx) * 16 - cam.pos.x, float(s) * 16 - cam.pos.y, float(cz) * 16 - cam.pos.z},
                                       distance);
    };
    constexpr std::array<float, 4> SCREEN = {-1, -1, 1, 1};
    auto enter = [&](std::int32_t cx, std::int32_t cz, std::int32_t s, std::uint8_t face, std::array<float, 4> rect) {
        const std::size_t n = node(cx, cz, std::uint32_t(s));
        const auto bit = std::uint8_t(1u << face);
        std::array<float, 4>& open = open_[n * 7 + face];
        // A later entry by the same face only widens the stored rectangle, and one lying within it
        // changes nothing.
        if (entered_[n] & bit) {
            // Another way in by the same face: what it leaves open is added to what the others did.
            if (rect[0] >= open[0] && rect[1] >= open[1] && rect[2] <= open[2] && rect[3] <= open[3]) return;
            open = {std::min(open[0], rect[0]), std::min(open[1], rect[1]), std::max(open[2], rect[2]),
                    std::max(open[3], rect[3])};
        } else {
            // 64 is the bit of NO_FACE; entered_ just needs to be non-zero for reached.
            entered_[n] |= bit | 64;
            open = rect;
        }
        // Every step leads one section further from the eye, so ways in mostly arrive before the walk
        // goes on from here; one that comes later walks on again with the wider rectangle.
        if (waiting_[n] & bit) return;
        waiting_[n] |= bit;
        queue_.emplace_back(std::uint32_t(n), face);
    };
    // Faces 3 and 2 are the +y and −y faces, the ones a line of sight from above or below enters
    // by.
    if (cam.pos.y >= 128 || cam.pos.y < 0) {
        // Above or below the world: every section of the nearest layer in view is a way in.
        const bool above = cam.pos.y >= 128;
        for (std::int32_t cz = z0_; cz <= z1; ++cz)
            for (std::int32_t cx = x0_; cx <= x1; ++cx)
                if (in_view(cx, cz, above ? 7 : 0)) enter(cx, cz, above ? 7 : 0, above ? 3 : 2, SCREEN);
    } else {
        // Within the world the eye's own section, pos.y / 16 giving 0..7, starts the walk with the
        // whole screen open.
        enter(ccx, ccz, std::int32_t(cam.pos.y / 16), NO_FACE, SCREEN);
    }

    const float eye[3] = {cam.pos.x, cam.pos.y, cam.pos.z};
    // An index rather than iterators, since enter appends while the queue is read.
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const auto [n, entry] = queue_[head];
        // Cleared first, so a wider rectangle arriving later queues this entry again.
        waiting_[n] &= std::uint8_t(~(1u << entry));
        const std::array<float, 4> open = open_[std::size_t(n) * 7 + entry];
        const std::int32_t column = std::int32_t(n / 8);
        const std::int32_t at[3] = {x0_ + column % width_, std::int32_t(n % 8), z0_ + column / width_};
        const std::array<float, 3> lo = {float(at[0]) * 16 - eye[0], float(at[1]) * 16 - eye[1],
                                         float(at[2]) * 16 - eye[2]};
        // links_ gives, per entry face, the faces one can leave by; the camera's own section may
        // be left by all six.
        const std::uint8_t exits = entry == NO_FACE ? 63 : links_[n][entry];
        for (int f = 0; f < 6; ++f) {
            if ((exits >> f & 1) == 0) continue;
            std::int32_t next[3] = {at[0], at[1], at[2]};
            const int axis = f / 2;
            const bool up = f & 1;
            next[axis] += up ? 1 : -1;
            // A line of sight crosses the shared face only moving away from the eye.
            const float plane = float(up ? next[axis] : at[axis]) * 16;
            // Skips faces on the eye's side. With the eye at x = 40, a section spanning 48..64 is
            // not left by its −x face, since the plane at 48 lies beyond the eye.
            if (up ? eye[axis] > plane : eye[axis] < plane) continue;
            // The walk stays within eight sections vertically and the meshed area horizontally.
            if (next[1] < 0 || next[1] > 7 || next[0] < x0_ || next[0] > x1 || next[2] < z0_ || next[2] > z1) continue;
            if (!in_view(next[0], next[2], next[1])) continue;
            const std::array<float, 4> face = render::face_rect(view_proj, lo, f);
            const std::array<float, 4> rect = {std::max(open[0], face[0]), std::max(open[1], face[1]),
                                               std::min(open[2], face[2]), std::min(open[3], face[3])};
            // An empty intersection means nothing is seen through that face.
            if (rect[0] > rect[2] || rect[1] > rect[3]) continue;
            // The neighbour is entered by the opposite face, f ^ 1.
            enter(next[0], next[2], next[1], std::uint8_t(f ^ 1), rect);
        }
    }
}

bool SightWalk::reached(SectionKey key) const {
    if (everything_) return true;
    // Sections outside the walk's area are never culled by it.
    if (key.cx < x0_ || key.cx >= x0_ + width_ || key.cz < z0_ || key.cz >= z0_ + depth_ || key.section > 7) return true;
    return entered_[node(key.cx, key.cz, key.section)] != 0;
}

bool SightWalk::trusted(SectionKey key) const {
    if (everything_ || key.cx < x0_ || key.cx >= x0_ + width_ || key.cz < z0_ || key.cz >= z0_ + depth_) return false;
    // Bit 4 is TRUSTED as find_trusted sets it.
    return trusted_[std::size_t(key.cz - z0_) * std::size_t(width_) + std::size_t(key.cx - x0_)] & 4;
}

std::unique_ptr<Renderer> Renderer::create(std::uint32_t atlas_texture, std::string& error) {
    using gfx::UniformType;
    gfx::ProgramDesc world;
    world.vertex_source = source(embedded::shader_world_vs, embedded::shader_world_vs_size);
    world.fragment_source = source(embedded::shader_world_fs, embedded::shader_world_fs_size);
    world.attributes = {"in_pos", "in_uv", "in_light", "in_tint"};
    world.uniforms = {{"u_vp", UniformType::Mat4},      {"u_offset", UniformType::Float4},
                      {"u_params", UniformType::Float4}, {"u_fog", UniformType::Float4},
                      {"u_skycol", UniformType::Float4}, {"u_misc", UniformType::Float4},
                      {"u_atlas", UniformType::Float4}};
    world.samplers = {"tex"};
    std::string why;
    // The plain world program draws dynamic batches; terrain builds its variants from the same
    // sources below.
    auto world_program = gfx::make_program(world, why);
    if (!world_program) {
        error = "world shader: " + why;
        return nullptr;
    }
    // Terrain reads the same program from packed vertices, in three variants (QuadProgram).
    const std::string_view fs = world.fragment_source;
    const std::string packed_defines = "#define PACKED\n#define WATER_ALPHA " + std::to_string(WATER_ALPHA) + ".0\n";
    std::string packed_vs = with_defines(world.vertex_source, packed_defines);
    // The marker in the vertex source is replaced by the generated shade_byte function.
    packed_vs.replace(packed_vs.find("SHADE_PALETTE"), std::string_view("SHADE_PALETTE").size(), shade_palette());
    // Appended last, so it takes the index U_SECTION.
    world.uniforms.push_back({"u_section", UniformType::Float4});
    // One define set per QuadProgram value, in its order; the last variant keeps every effect, the
    // one used for Full.
    constexpr std::string_view VARIANT[QUAD_PROGRAMS] = {"#define NO_SWAY\n#define NO_CUT\n#define NO_SHIMMER\n",
                                                         "#define NO_SHIMMER\n", ""};
    std::array<gfx::Program, QUAD_PROGRAMS> terrain_programs{};
    for (std::size_t k = 0; k < QUAD_PROGRAMS; ++k) {
        const std::string vs = with_defines(packed_vs, VARIANT[k]), variant_fs = with_defines(fs, VARIANT[k]);
        world.vertex_source = vs;
        world.fragment_source = variant_fs;
        auto program = gfx::make_program(world, why);
        // On failure every program made so far is deleted before returning.
        if (!program) {
            gfx::delete_program(*world_program);
            for (std::size_t j = 0; j < k; ++j) gfx::delete_program(terrain_programs[j]);
            error = "world shader: " + why;
            return nullptr;
        }
        terrain_programs[k] = std::move(*program);
    }

    gfx::ProgramDesc sky;
    sky.vertex_source = source(embedded::shader_sky_vs, embedded::shader_sky_vs_size);
    sky.fragment_source = source(embedded::shader_sky_fs, embedded::shader_sky_fs_size);
    sky.attributes = {"in_pos"};
    sky.uniforms = {{"u_inv_vp", UniformType::Mat4},   {"u_sun", UniformType::Float4},
                    {"u_zenith", UniformType::Float4}, {"u_horizon", UniformType::Float4},
                    {"u_cloud", UniformType::Float4},  {"u_extra", UniformType::Float4},
                    {"u_sun_u", UniformType::Float4},  {"u_sun_v", UniformType::Float4},
                    {"u_cloud_colour", UniformType::Float4}};
    // By day the stars add nothing, and a program without them is cheaper for every sky pixel.
    const std::string starless_fs = with_defines(sky.fragment_source, "#define NO_STARS\n");
    auto sky_program = gfx::make_program(sky, why);
    std::optional<gfx::Program> starless_program;
    // The starless program is tried only when the first succeeds; `why` holds the message of
    // whichever failed.
    if (sky_program) {
        sky.fragment_source = starless_fs;
        starless_program = gfx::make_program(sky, why);
    }
    if (!starless_program) {
        gfx::delete_program(*world_program);
        for (auto& program : terrain_programs) gfx::delete_program(program);
        if (sky_program) gfx::delete_program(*sky_program);
        error = "sky shader: " + why;
        return nullptr;
    }

    std::unique_ptr<Renderer> r(new Renderer());
    r->atlas_texture = atlas_texture;
    r->world_program_ = std::move(*world_program);
    r->terrain_programs_ = std::move(terrain_programs);
    // Index 0 draws stars, index 1 does not; draw_sky picks between them.
    r->sky_programs_ = {std::move(*sky_program), std::move(*starless_program)};
    for (std::size_t k = 0; k < QUAD_PROGRAMS; ++k)
        r->opaque_pipelines_[k] = terrain_pipeline(r->terrain_programs_[k], true, false);
    // Water is drawn from both sides and blended, with the full program.
    r->water_pipeline_ = terrain_pipeline(r->terrain_programs_[std::size_t(QuadProgram::Full)], false, true);
    // Indexed by Pass in draw_dynamic: the second blends.
    r->dynamic_pipelines_ = {world_pipeline(r->world_program_, false, false),
                             world_pipeline(r->world_program_, false, true)};
    for (std::size_t k = 0; k < 2; ++k) {
        gfx::Pipeline& sky_pipeline = r->sky_pipelines_[k];
        sky_pipeline.program = &r->sky_programs_[k];
        sky_pipeline.stride = 8;
        sky_pipeline.attributes = {{gfx::AttrFormat::Float2, 0}};
        sky_pipeline.depth_test = true;  // it lies on the far plane, behind everything drawn before it
    }

    // One triangle whose corners (−1, −1), (3, −1) and (−1, 3) cover the whole [−1, 1] square.
    const float tri[6] = {-1, -1, 3, -1, -1, 3};
    const std::uint16_t idx[3] = {0, 1, 2};
    r->sky_vertices_ = gfx::make_buffer(gfx::BufferKind::Vertex, tri, sizeof tri);
    r->sky_indices_ = gfx::make_buffer(gfx::BufferKind::Index, idx, sizeof idx);
    // 28 bytes per Vertex, 2 per index.
    r->stream_vertices_ = gfx::make_stream_buffer(gfx::BufferKind::Vertex, std::size_t(r->stream_vertex_capacity) * 28);
    r->stream_indices_ = gfx::make_stream_buffer(gfx::BufferKind::Index, std::size_t(r->stream_index_capacity) * 2);
    // One shared index list of QUAD_PATTERN repeated for every quad the 16-bit range allows;
    // packed parts carry no indices of their own.
    std::vector<std::uint16_t> quads(DRAW_INDICES);
    for (std::size_t q = 0; q < DRAW_VERTICES / 4; ++q) {
        for (std::size_t k = 0; k < 6; ++k) quads[6 * q + k] = std::uint16_t(4 * q + std::size_t(QUAD_PATTERN[k]));
    }
    r->quad_indices_ = gfx::make_buffer(gfx::BufferKind::Index, quads.data(), quads.size() * 2);
    r->make_box_queries();
    return r;
}

void Renderer::make_box_queries() {
    // Without queries box_program_ stays empty and draw_terrain never asks.
    if (!gfx::queries_available()) return;
    gfx::ProgramDesc box;
    box.vertex_source = source(embedded::shader_box_vs, embedded::shader_box_vs_size);
    box.fragment_source = source(embedded::shader_box_fs, embedded::shader_box_fs_size);
    box.attributes = {"in_pos"};
    box.uniforms = {{"u_vp", gfx::UniformType::Mat4}};
    std::string why;
    box_program_ = gfx::make_program(box, why);
    if (!box_program_) return;  // terrain is then drawn without asking; nothing else needs it
    box_pipeline_.program = &*box_program_;
    box_pipeline_.stride = 12;
    box_pipeline_.attributes = {{gfx::AttrFormat::Float3, 0}};
    box_pipeline_.depth_test = true;
    // Only the depth test matters: a query counts samples that pass it.
    box_pipeline_.colour_write = false;
    // Corner k of a box is (x, y, z) = bits 0, 1, 2 of k; all six sides, as two triangles each, counter-
    // clockwise seen from outside: only the sides turned to the eye are rasterised.
    box_pipeline_.cull_back = true;
    constexpr std::uint16_t SIDES[36] = {0, 6, 2, 0, 4, 6, 1, 7, 5, 1, 3, 7, 0, 5, 4, 0, 1, 5,
                                         2, 7, 3, 2, 6, 7, 0, 3, 1, 0, 2, 3, 4, 7, 6, 4, 5, 7};
    // Box b uses corners b·8 to b·8 + 7 of the vertex stream.
    std::vector<std::uint16_t> indices(MAX_BOXES * 36);
    for (std::size_t b = 0; b < MAX_BOXES; ++b)
        for (std::size_t k = 0; k < 36; ++k) indices[b * 36 + k] = std::uint16_t(b * 8 + SIDES[k]);
    box_indices_ = gfx::make_buffer(gfx::BufferKind::Index, indices.data(), indices.size() * 2);
    // Eight corners of three floats per box.
    box_vertices_ = gfx::make_stream_buffer(gfx::BufferKind::Vertex, MAX_BOXES * 8 * 12);
}

Renderer::~Renderer() {
    // Frees every section part before the shared buffers and programs.
    clear_all();
    gfx::delete_buffer(sky_vertices_);
    gfx::delete_buffer(sky_indices_);
    gfx::delete_buffer(stream_vertices_);
    gfx::delete_buffer(stream_indices_);
    gfx::delete_buffer(quad_indices_);
    gfx::delete_buffer(box_vertices_);
    gfx::delete_buffer(box_indices_);
    for (const std::uint32_t q : queries_) gfx::delete_query(q);
    if (box_program_) gfx::delete_program(*box_program_);
    gfx::delete_program(world_program_);
    for (auto& program : terrain_programs_) gfx::delete_program(program);
    for (auto& program : sky_programs_) gfx::delete_program(program);
}

void Renderer::begin() {
    // Pending 2D drawing is flushed first, so it lands before this pass.
    if (flush_2d_) flush_2d_();
    if (viewport) {
        gfx::begin_default_pass(viewport->x, viewport->y, viewport->width, viewport->height);
    } else {
        gfx::begin_default_pass(0, 0, window_w_, window_h_);
    }
}

void Renderer::upload(PackedChunk&& chunk) {
    // Keyed by the chunk, with section 0.
    occluders_[{chunk.cx, chunk.cz, 0}] = chunk.occluders;
    // A zero matrix never equals a real one, so the next find_hidden and the next translucent pass
    // redo their work.
    occlusion_vp_ = glm::mat4(0.0f);  // what hides what has changed
    query_vp_ = glm::mat4(0.0f);
    for (const PackedSection& mesh : chunk.sections) {
        const SectionKey key{chunk.cx, chunk.cz, mesh.section};
        // Frees the old buffers and links of the section first.
        remove_section(key);
        links[key] = mesh.links;
        lists_stale_ = true;
        SectionGpu gpu;
        gpu.group_start = mesh.group_start;
        gpu.solid = make_part(mesh.solid);
        gpu.solid_vertices = std::uint32_t(mesh.solid.vertices.size());
        gpu.water = make_part(mesh.water);
        gpu.water_vertices = std::uint32_t(mesh.water.vertices.size());
        gpu.bounds = mesh.bounds;
        // A section with no geometry is not stored, but its links remain so the walk still passes
        // through it.
        if (gpu.solid || gpu.water) sections.emplace(key, gpu);
    }
    chunk.sections.clear();
}

void Renderer::remove_section(SectionKey key) {
    if (links.erase(key) > 0) lists_stale_ = true;  // every section drawn has its links
    occlusion_vp_ = glm::mat4(0.0f);  // what hides what has changed
    query_vp_ = glm::mat4(0.0f);
    auto it = sections.find(key);
    if (it == sections.end()) return;
    delete_part(it->second.solid);
    delete_part(it->second.water);
    sections.erase(it);
}

void Renderer::remove_chunk(std::int32_t cx, std::int32_t cz) {
    for (std::uint32_t s = 0; s < 8; ++s) remove_section({cx, cz, s});
    // Occluders are kept per chunk, so they go with its last section.
    occluders_.erase({cx, cz, 0});
}

void Renderer::set_stale(std::span<const ChunkPos> chunks) {
    // An unchanged list keeps the cached walk and picture.
    if (std::equal(chunks.begin(), chunks.end(), stale_.begin(), stale_.end())) return;
    stale_.assign(chunks.begin(), chunks.end());
    occlusion_vp_ = glm::mat4(0.0f);  // what may be trusted has changed
}

void Renderer::refresh_lists() {
    if (!lists_stale_) return;
    // Flat copies for the walk and the drawing loop; section_list_ points into `sections`, so it
    // must be rebuilt after every change to that map.
    link_list_.assign(links.begin(), links.end());
    section_list_.clear();
    for (const auto& [key, gpu] : sections) section_list_.push_back({key, &gpu});
    lists_stale_ = false;
}

void Renderer::find_hidden(const Cam& cam, const glm::mat4& m) {
    // Redone only when the matrix or the eye moves, or when something reset occlusion_vp_.
    if (m == occlusion_vp_ && cam.pos == occlusion_eye_) return;
    occlusion_vp_ = m;
    occlusion_eye_ = cam.pos;
    sight_.run(link_list_, stale_, cam, m);
    occlusion_.begin(m, cam.aspect);
    // Farther chunks add many boxes of a few cells each, the bulk of the picture's cost while turning;
    // what they hide is left to the occlusion queries.
    const float reach = std::min(cam.far + 24, OCCLUDERS_WITHIN);
    for (const auto& [key, groups] : occluders_) {
        const float x0 = float(key.cx) * 16 - cam.pos.x, z0 = float(key.cz) * 16 - cam.pos.z;
        // Skips chunks whose centre lies beyond reach horizontally.
        if (std::hypot(x0 + 8, z0 + 8) > reach) continue;
        // The chunk's whole column, heights 0 to 128, must touch the view.
        if (!render::box_in_view(m, {x0, -cam.pos.y, z0}, {x0 + 16, 128 - cam.pos.y, z0 + 16})) continue;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // Group g lies at (g % ROW, g / ROW) groups in: with 8 groups of 2 columns, g = 9
            // starts 2 columns in along both x and z.
            const float gx = x0 + float(g % OCCLUDER_ROW * OCCLUDER_GROUP);
            const float gz = z0 + float(g / OCCLUDER_ROW * OCCLUDER_GROUP);
            for (const OccluderRun run : {groups[g].top, groups[g].longest}) {
                // lo == hi marks an empty run.
                if (run.hi <= run.lo) continue;
                occlusion_.add_box({gx, float(run.lo) - cam.pos.y, gz},
                                   {gx + OCCLUDER_GROUP, float(run.hi) - cam.pos.y, gz + OCCLUDER_GROUP});
            }
        }
    }
}

void Renderer::clear_all() {
    for (auto& [key, gpu] : sections) {
        delete_part(gpu.solid);
        delete_part(gpu.water);
    }
    sections.clear();
    links.clear();
    lists_stale_ = true;
    occluders_.clear();
    stale_.clear();
    occlusion_vp_ = glm::mat4(0.0f);
    query_vp_ = glm::mat4(0.0f);
}

void Renderer::apply_world_uniforms(const gfx::Program& program, const glm::mat4& vp, const Atmosphere& atm,
                                    std::array<float, 4> offset, Pass pass, bool spherical_fog, float anchor_z,
                                    bool atlas) {
    const float params[4] = {atm.time, atm.daylight, atm.fog_start, atm.fog_end};
    const float fog[4] = {atm.fog_color[0], atm.fog_color[1], atm.fog_color[2], 1};
    const float skycol[4] = {atm.light_color[0], atm.light_color[1], atm.light_color[2], atm.light_scale};
    gfx::set_uniform(program, U_VP, glm::value_ptr(vp));
    gfx::set_uniform(program, U_PARAMS, params);
    gfx::set_uniform(program, U_FOG, fog);
    gfx::set_uniform(program, U_SKYCOL, skycol);
    // 1 when the bound texture is the atlas.
    const float atlas_mode[4] = {atlas ? 1.0f : 0.0f, 0, 0, 0};
    gfx::set_uniform(program, U_ATLAS, atlas_mode);
    apply_draw_uniforms(program, atm, offset, pass, spherical_fog, anchor_z);
}

void Renderer::apply_draw_uniforms(const gfx::Program& program, const Atmosphere& atm, std::array<float, 4> offset, Pass pass, bool spherical_fog,
                                   float anchor_z) {
    // Packs the minimum light, the spherical fog flag, 0.5 for the opaque pass or 0.01 otherwise,
    // and anchor_z.
    const float misc[4] = {atm.min_light, spherical_fog ? 1.0f : 0.0f, pass == Pass::Opaque ? 0.5f : 0.01f, anchor_z};
    gfx::set_uniform(program, U_OFFSET, offset.data());
    gfx::set_uniform(program, U_MISC, misc);
}

void Renderer::draw_terrain(const Cam& cam, const Atmosphere& atm, Pass pass, bool spherical_fog) {
    const glm::mat4 m = cam.view_proj();
    begin();
    // Only the opaque pass writes depth; translucent water is tested against it.
    gfx::depth_mask(pass == Pass::Opaque);

    thread_local std::vector<Visible> visible;  // reused frame to frame
    visible.clear();
    refresh_lists();
    if (cull_hidden) {
        find_hidden(cam, m);
    }
    std::uint32_t occluded = 0;
    // Query results serve the translucent pass only when the opaque pass just made them with the
    // same matrix and eye.
    const bool use_queries = cull_hidden && pass == Pass::Translucent && query_vp_ == m && query_eye_ == cam.pos;
    for (const Listed& listed : section_list_) {
        const SectionKey& key = listed.key;
        const SectionGpu& gpu = *listed.gpu;  // read only for what is in view
        // A section the walk never entered cannot be seen.
        if (cull_hidden && !sight_.reached(key)) continue;
        if (use_queries && hidden_by_query(&gpu)) continue;
        const std::array<float, 3> lo = {float(key.cx) * 16 - cam.pos.x, float(key.section) * 16 - cam.pos.y,
                                         float(key.cz) * 16 - cam.pos.z};
        float distance = 0;
        if (!render::section_visible(m, cam.far, lo, distance)) continue;
        // Only trusted sections are checked against the picture: the walk has treated the others
        // as see-through in every way.
        if (cull_hidden && sight_.trusted(key)) {
            // Leaves and water move a little past their cells.
            constexpr float SWAY = 0.1f;
            const auto& b = gpu.bounds;
            const float x = float(key.cx) * 16 - cam.pos.x, z = float(key.cz) * 16 - cam.pos.z;
            // Bounds give x and z within the chunk but y in world height, so only x and z add the
            // chunk origin.
            if (occlusion_.hidden({x + b[0] - SWAY, b[1] - SWAY - cam.pos.y, z + b[2] - SWAY},
                                  {x + b[3] + SWAY, b[4] + SWAY - cam.pos.y, z + b[5] + SWAY})) {
                ++occluded;
                continue;
            }
        }
        visible.push_back({&key, &gpu, distance});
    }
    if (pass == Pass::Opaque) {
        // Within a chunk the sections nearest the eye's height first, so the depth test rejects more of
        // what lies behind them; opaque drawing order changes no pixel.
        const float eye_y = cam.pos.y;
        auto height_gap = [eye_y](const Visible& v) { return std::abs(float(v.key->section) * 16 + 8 - eye_y); };
        // Stable, so equal keys keep their list order.
        std::stable_sort(visible.begin(), visible.end(), [&](const Visible& a, const Visible& b) {
            return a.distance < b.distance || (a.distance == b.distance && height_gap(a) < height_gap(b));
        });
        // The near sections first; then ring by ring outwards, each twice as far as the last, what the
        // rings drawn so far hide of the next one the depth buffer tells. Each ring waits for the GPU to
        // draw those before it, so more rings would hide a little more and wait more often.
        query_hidden_.clear();
        // Queries need culling on, ask_depth set and the box program made.
        const bool ask = cull_hidden && ask_depth && box_program_;
        float ring_end = QUERY_FROM;
        // Each ring ends twice as far as the last; without queries the first ring takes
        // everything.
        for (std::size_t start = 0; start < visible.size(); ring_end *= 2) {
            const auto from = visible.begin() + std::ptrdiff_t(start);
            std::size_t end = visible.size();
            if (ask) {
                // The list is sorted by distance, so the ring is a prefix of what remains.
                end = std::size_t(std::partition_point(from, visible.end(),
                                                       [&](const Visible& v) { return v.distance < ring_end; }) -
                                  visible.begin());
                // The first ring is never asked: nothing is drawn yet to hide it.
                if (start > 0 && end > start) {
                    const std::size_t before = visible.size();
                    // keep_unhidden removes hidden sections from `visible`, so the ring's end
                    // moves back by their count.
                    end -= keep_unhidden(visible, start, end, cam, m);
                    occluded += std::uint32_t(before - visible.size());
                }
            }
            draw_opaque(std::span(visible).subspan(start, end - start), cam, atm, spherical_fog);
            start = end;
        }
        // Sorted for the binary search in hidden_by_query during the translucent pass.
        std::sort(query_hidden_.begin(), query_hidden_.end());
        query_vp_ = m;
        query_eye_ = cam.pos;
        drawn_sections = std::uint32_t(
            std::count_if(visible.begin(), visible.end(), [](const Visible& v) { return v.gpu->solid.has_value(); }));
        total_sections = std::uint32_t(sections.size());
        occluded_sections = occluded;
    } else {
        // Farthest first, so blended water over water composes from back to front.
        std::stable_sort(visible.begin(), visible.end(), [](const Visible& a, const Visible& b) { return a.distance > b.distance; });
        draw_sections(visible, cam, atm, pass, spherical_fog, QuadProgram::Full, std::size_t(QuadProgram::Full));
    }
    gfx::depth_mask(true);
    gfx::end_pass();
}

void Renderer::draw_opaque(std::span<const Visible> visible, const Cam& cam, const Atmosphere& atm,
                           bool spherical_fog) {
    constexpr std::size_t FULL = std::size_t(QuadProgram::Full);
    for (std::size_t k = 0; k < QUAD_PROGRAMS; ++k)
        draw_sections(visible, cam, atm, Pass::Opaque, spherical_fog, QuadProgram(k), lean_programs ? k : FULL);
}

std::size_t Renderer::keep_unhidden(std::vector<Visible>& visible, std::size_t from, std::size_t to, const Cam& cam,
                                    const glm::mat4& m) {
    // A box holds every point of its section's geometry at least `margin` inside, so where each of its
    // samples lies behind the depth buffer, each sample of the geometry does too, even after the depth
    // of both is rounded (which grows with the square of the distance and shrinks with the near plane).
    const std::size_t count = std::min(to - from, MAX_BOXES);
    box_corners_.resize(count * 24);
    asked_.assign(to - from, 0);
    std::size_t boxes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Visible& v = visible[from + i];
        const float reach = v.distance + 24;
        // The margin grows with the square of the distance: at distance 100 and near 0.1, reach is
        // 124 and the margin 0.35 + 0.077 = 0.427.
        const float margin = 0.35f + 5e-7f * reach * reach / cam.near;
        const auto& b = v.gpu->bounds;
        const float x = float(v.key->cx) * 16 - cam.pos.x, z = float(v.key->cz) * 16 - cam.pos.z;
        const std::array<float, 3> lo = {x + b[0] - margin, b[1] - margin - cam.pos.y, z + b[2] - margin};
        const std::array<float, 3> hi = {x + b[3] + margin, b[4] + margin - cam.pos.y, z + b[5] + margin};
        // Boxes are packed in order; a skipped section's corners are overwritten by the next.
        float* corner = &box_corners_[boxes * 24];
        bool in_front = true;
        for (int k = 0; k < 8; ++k) {
            const glm::vec4 p(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2], 1);
            // The near plane would cut the box open, and a cut side hides nothing.
            in_front = in_front && (m * p).w > 2 * cam.near;
            corner[3 * k] = p.x;
            corner[3 * k + 1] = p.y;
            corner[3 * k + 2] = p.z;
        }
        if (!in_front) continue;
        asked_[i] = 1;
        ++boxes;
    }
    if (boxes > 0) {
        while (queries_.size() < boxes) queries_.push_back(gfx::make_query());
        gfx::update_buffer(box_vertices_, box_corners_.data(), boxes * 24 * sizeof(float));
        gfx::apply_pipeline(box_pipeline_);
        gfx::apply_bindings(box_pipeline_, box_vertices_, box_indices_, 0);
        gfx::set_uniform(*box_program_, 0, glm::value_ptr(m));
        // The boxes must not write depth, or they would hide the real geometry behind them.
        gfx::depth_mask(false);
        for (std::size_t q = 0; q < boxes; ++q) {
            gfx::begin_query(queries_[q]);
            // Box q's 36 indices start at q·36 and refer to its own eight corners.
            gfx::draw_indexed(std::int32_t(q * 36), 36);
            gfx::end_query();
        }
        gfx::depth_mask(true);
    }
    std::size_t kept = from;
    for (std::size_t i = 0, q = 0; i < to - from; ++i) {
        const Visible& v = visible[from + i];
        // q advances only for asked sections, in the order their boxes were drawn.
        if (asked_[i] && !gfx::query_passed(queries_[q++])) {
            query_hidden_.push_back(v.gpu);
            continue;
        }
        // Kept sections close up in place; the hidden ones become the erased tail.
        visible[kept++] = v;
    }
    const std::size_t hidden = to - kept;
    visible.erase(visible.begin() + std::ptrdiff_t(kept), visible.begin() + std::ptrdiff_t(to));
    return hidden;
}

bool Renderer::hidden_by_query(const SectionGpu* gpu) const {
    // Needs query_hidden_ sorted, as the opaque pass leaves it.
    return std::binary_search(query_hidden_.begin(), query_hidden_.end(), gpu);
}

void Renderer::draw_sections(std::span<const Visible> visible, const Cam& cam, const Atmosphere& atm,
                             Pass pass, bool spherical_fog, QuadProgram quads, std::size_t program_index) {
    const bool solid = pass == Pass::Opaque;
    const gfx::Program& program = terrain_programs_[program_index];
    const gfx::Pipeline& pipeline = solid ? opaque_pipelines_[program_index] : water_pipeline_;
    // The first group of this program's facings.
    const std::size_t first = std::size_t(quads) * FACING_GROUPS;
    bool uniforms_set = false;
    for (const Visible& v : visible) {
        const auto& part = solid ? v.gpu->solid : v.gpu->water;
        if (!part) continue;
        const auto& start = v.gpu->group_start;
        // group_quads leaves the end entry at 0 for parts it did not sort.
        const bool grouped = start[QUAD_GROUPS] != 0;
        // An ungrouped solid part is drawn whole once, in the full program's turn.
        if (solid && !grouped && quads != QuadProgram::Full) continue;  // the full program draws it whole
        const float ox = float(v.key->cx) * 16;
        const float oz = float(v.key->cz) * 16;
        std::uint8_t front = 0;
        if (solid && grouped) {
            // Only the groups that can face the camera, in as few runs as they allow.
            front = render::front_facings({ox - cam.pos.x, float(v.key->section) * 16 - cam.pos.y, oz - cam.pos.z});
            bool any = false;
            for (std::size_t g = 0; g < FACING_GROUPS; ++g)
                any = any || ((front >> render::FACING_ORDER[g] & 1) && start[first + g + 1] > start[first + g]);
            if (!any) continue;
        }
        // The chunk origin relative to the eye, with its x wrapped to 1024 in w and its z passed
        // as anchor_z.
        const std::array<float, 4> offset{ox - cam.pos.x, -cam.pos.y, oz - cam.pos.z, render::wrap(ox, 1024)};
        // The first section drawn sets the pipeline and every uniform; later ones set only what
        // changes per section.
        if (!uniforms_set) {
            gfx::apply_pipeline(pipeline);
            apply_world_uniforms(program, cam.view_proj(), atm, offset, pass, spherical_fog, render::wrap(oz, 1024),
                                 true);
            uniforms_set = true;
        } else {
            apply_draw_uniforms(program, atm, offset, pass, spherical_fog, render::wrap(oz, 1024));
        }
        // Added back to the packed y, which pack stored relative to this height.
        const float base[4] = {float(v.key->section) * 16, 0, 0, 0};
        gfx::set_uniform(program, U_SECTION, base);
        if (!solid || !grouped) {
            draw_quads(pipeline, *part, quad_indices_, (solid ? v.gpu->solid_vertices : v.gpu->water_vertices) / 4,
                       atlas_texture);
            continue;
        }
        gfx::apply_bindings(pipeline, *part, quad_indices_, atlas_texture);
        // Runs of consecutive allowed facings in FACING_ORDER become one draw: with positions 0, 1
        // and 3 allowed, quads from start[0] to start[2] and from start[3] to start[4].
        for (std::size_t g = 0; g < FACING_GROUPS;) {
            if ((front >> render::FACING_ORDER[g] & 1) == 0) {
                ++g;
                continue;
            }
            std::size_t end = g + 1;
            while (end < FACING_GROUPS && (front >> render::FACING_ORDER[end] & 1)) ++end;
            const std::uint32_t from = start[first + g], to = start[first + end];
            // Six indices per quad; grouped parts stay within DRAW_VERTICES, so the shared index
            // buffer reaches all their quads.
            if (to > from) gfx::draw_indexed(std::int32_t(from * 6), std::int32_t((to - from) * 6));
            g = end;
        }
    }
}

void Renderer::draw_dynamic(const Cam& cam, const Atmosphere& atm, const DynBatch& batch, std::uint32_t texture,
                            Pass pass, bool spherical_fog) {
    if (batch.indices.empty()) return;
    // The stream buffers grow to the next power of two and never shrink: 70000 vertices give room
    // for 131072.
    if (batch.vertices.size() > stream_vertex_capacity || batch.indices.size() > stream_index_capacity) {
        gfx::delete_buffer(stream_vertices_);
        gfx::delete_buffer(stream_indices_);
        stream_vertex_capacity = next_pow2(batch.vertices.size());
        stream_index_capacity = next_pow2(batch.indices.size());
        stream_vertices_ = gfx::make_stream_buffer(gfx::BufferKind::Vertex, std::size_t(stream_vertex_capacity) * 28);
        stream_indices_ = gfx::make_stream_buffer(gfx::BufferKind::Index, std::size_t(stream_index_capacity) * 2);
    }
    begin();
    gfx::update_buffer(stream_vertices_, batch.vertices.data(), batch.vertices.size() * sizeof(Vertex));
    gfx::update_buffer(stream_indices_, batch.indices.data(), batch.indices.size() * 2);
    const std::size_t p = std::size_t(pass);
    gfx::apply_pipeline(dynamic_pipelines_[p]);
    gfx::depth_mask(pass == Pass::Opaque);
    // The batch origin relative to the eye.
    const glm::vec3 off = batch.origin - cam.pos;
    apply_world_uniforms(world_program_, cam.view_proj(), atm, {off.x, off.y, off.z, 0}, pass, spherical_fog, 0,
                         texture == atlas_texture);
    // Splits batches past the 16-bit index range.
    draw_split(dynamic_pipelines_[p], stream_vertices_, stream_indices_, batch.vertices.size(), batch.indices.size(),
               texture);
    gfx::depth_mask(true);
    gfx::end_pass();
}

void Renderer::draw_sky(const Cam& cam, const Atmosphere& atm) {
    begin();
    // The sky program shows stars only above this strength.
    const std::size_t k = atm.stars > 0.01f ? 0 : 1;
    const gfx::Program& sky_program = sky_programs_[k];
    gfx::apply_pipeline(sky_pipelines_[k]);
    gfx::apply_bindings(sky_pipelines_[k], sky_vertices_, sky_indices_, 0);
    // The inverse lets the sky program turn each pixel back into a view direction.
    const glm::mat4 inv = glm::inverse(cam.view_proj());
    // What is the same for every sky pixel is worked out here, once: the sun's direction and the two
    // axes across its face, and the clouds' colour.
    const glm::vec3 sun_dir = glm::normalize(glm::vec3(atm.sun_dir[0], atm.sun_dir[1], atm.sun_dir[2]));
    // Near the vertical, crossing with the y axis would give an almost zero vector, so x is used
    // instead.
    const glm::vec3 ref = std::abs(sun_dir.y) > 0.99f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    // su and sv are unit axes across the sun's face, at right angles to its direction and each
    // other.
    const glm::vec3 su = glm::normalize(glm::cross(sun_dir, ref)), sv = glm::cross(su, sun_dir);
    // At a sun height of 0.025 the blend is 0.5, so the clouds sit halfway between the night
    // colour and white.
    const float lit = glm::smoothstep(-0.25f, 0.3f, sun_dir.y);
    glm::vec3 cloud_colour = glm::mix(glm::vec3(0.07f, 0.08f, 0.12f), glm::vec3(1.0f), lit);
    // The sunset glow warms the clouds by up to 60%.
    cloud_colour = glm::mix(cloud_colour, cloud_colour * glm::vec3(1.0f, 0.75f, 0.6f), 0.6f * atm.sunset_glow);
    const float sun[4] = {sun_dir.x, sun_dir.y, sun_dir.z, atm.daylight};
    const float sun_u[4] = {su.x, su.y, su.z, 0}, sun_v[4] = {sv.x, sv.y, sv.z, 0};
    const float clouds[4] = {cloud_colour.r, cloud_colour.g, cloud_colour.b, 1};
    const float zenith[4] = {atm.zenith[0], atm.zenith[1], atm.zenith[2], 1};
    const float horizon[4] = {atm.horizon[0], atm.horizon[1], atm.horizon[2], 1};
    // x and z are wrapped to 24000 so the floats stay small.
    const float cloud[4] = {atm.time, render::wrap(cam.pos.x, 24000), render::wrap(cam.pos.z, 24000), cam.pos.y};
    const float extra[4] = {atm.stars, atm.sunset_glow, atm.clouds ? 1.0f : 0.0f, 0};
    gfx::set_uniform(sky_program, U_INV_VP, glm::value_ptr(inv));
    gfx::set_uniform(sky_program, U_SUN, sun);
    gfx::set_uniform(sky_program, U_ZENITH, zenith);
    gfx::set_uniform(sky_program, U_HORIZON, horizon);
    gfx::set_uniform(sky_program, U_CLOUD, cloud);
    gfx::set_uniform(sky_program, U_EXTRA, extra);
    gfx::set_uniform(sky_program, U_SUN_U, sun_u);
    gfx::set_uniform(sky_program, U_SUN_V, sun_v);
    gfx::set_uniform(sky_program, U_CLOUD_COLOUR, clouds);
    gfx::depth_mask(false);
    gfx::draw_indexed(0, 3);
    gfx::depth_mask(true);
    gfx::end_pass();
}

}  // namespace qm
