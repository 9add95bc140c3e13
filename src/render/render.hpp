#pragma once
// The 3-D renderer: the atlas texture, the GPU buffers of every meshed section, the pipelines of the
// "world" and "sky" programs and their variants, and the stream buffers of per-frame geometry.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "atmosphere.hpp"
#include "gfx.hpp"
#include "mesher.hpp"
#include "occlusion.hpp"
#include "vertex.hpp"
#include "world.hpp"

namespace qm {

// Each opaque quad is drawn by the least of three terrain programs that gives its pixels: the plain
// one leaves out the sway, the shimmer and the alpha cut, the cut-out one the shimmer (the software
// rasteriser pays for every branch of a program, taken or not). Quads are grouped by program and
// then by facing (render::quad_program, render::FACING_ORDER).
enum class QuadProgram : std::uint8_t { Plain, CutOut, Full };
inline constexpr std::size_t QUAD_PROGRAMS = 3;
inline constexpr std::size_t FACING_GROUPS = 7;
inline constexpr std::size_t QUAD_GROUPS = QUAD_PROGRAMS * FACING_GROUPS;

// A section's vertex buffers. Terrain is made of quads only, so every section draws with the renderer's
// one quad index buffer.
struct SectionGpu {
    std::optional<plat::gfx::Buffer> solid;
    std::optional<plat::gfx::Buffer> water;
    std::uint32_t solid_vertices = 0, water_vertices = 0;
    // Group g of the opaque quads is quads [group_start[g], group_start[g + 1]). All zero when the part
    // was too long to group: then the full program draws it whole.
    std::array<std::uint16_t, QUAD_GROUPS + 1> group_start{};
    std::array<float, 6> bounds{};  // round every vertex, chunk coordinates
};

struct SectionKey {
    std::int32_t cx = 0, cz = 0;
    std::uint32_t section = 0;
    bool operator==(const SectionKey&) const = default;
};

struct SectionKeyHash {
    std::size_t operator()(const SectionKey& k) const noexcept {
        std::uint64_t h = std::uint64_t(std::uint32_t(k.cx)) * 0x9E3779B97F4A7C15ull;
        h ^= (std::uint64_t(std::uint32_t(k.cz)) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= std::uint64_t(k.section) << 59;
        return std::size_t(h ^ (h >> 31));
    }
};

struct Viewport {
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // physical pixels, y from the bottom edge
};

enum class Pass : std::uint8_t { Opaque = 0, Translucent = 1 };

// A terrain vertex as the GPU keeps it: 16 bytes instead of 28, drawing the same pixels. The section's
// base height is a uniform of its draw, the face shade is its place in mesher::shade_bytes(), and the
// tint's alpha follows from the flag (WATER_ALPHA on water surfaces, opaque elsewhere).
struct PackedVertex {
    std::array<std::uint16_t, 4> pos;  // x, height within the section, z in 1/2048 block; u in 1/65536
    std::uint16_t v;                   // in 1/65536
    std::uint16_t light;               // sky byte + 256 × block byte
    std::uint8_t look;                 // shade place × 8 + flag
    std::array<std::uint8_t, 3> tint;  // red, green, blue
};
static_assert(sizeof(PackedVertex) == 16);

// A section's quads as the GPU keeps them, made on any thread, so that uploading only creates buffers.
// Corners run so that the quad index pattern (0, 1, 2, 0, 2, 3) splits each quad where the mesher did.
struct PackedPart {
    std::vector<PackedVertex> vertices;
};

struct PackedSection {
    std::uint32_t section = 0;
    FaceLinks links = ALL_LINKED;
    PackedPart solid;
    PackedPart water;
    std::array<std::uint16_t, QUAD_GROUPS + 1> group_start{};  // as in SectionGpu
    std::array<float, 6> bounds{};                             // as in SectionGpu
};

struct PackedChunk {
    std::int32_t cx = 0;
    std::int32_t cz = 0;
    std::vector<PackedSection> sections;
    ChunkOccluders occluders{};
};

using SectionLinks = std::unordered_map<SectionKey, FaceLinks, SectionKeyHash>;
// The same in a row, for walking over every entry each frame without chasing the map's nodes.
using LinkList = std::vector<std::pair<SectionKey, FaceLinks>>;

// Walks outward from the camera's section, leaving a section only through faces its see-through
// cells link to the face it was entered by, and only away from the camera (a line of sight never
// turns back), so sections walled off by opaque ones are left out. Every point of a line of sight
// lands on one point of the screen, so that point lies inside the projection of every section face
// the line crosses: each way in carries the screen rectangle its faces leave open, and a way whose
// rectangle closes ends there.
// A line of sight that has passed a chunk nobody meshed, or one whose meshes are older than the
// world (`stale`), may run on inside rock whose faces nobody drew: every chunk such a line can reach
// is open, and only the rest is trusted (see trusted). Reuses its storage from frame to frame.
class SightWalk {
public:
    void run(std::span<const LinkList::value_type> links, std::span<const ChunkPos> stale, const Cam& cam,
             const glm::mat4& view_proj);
    // Whether the last walk reached the section; everything counts as reached when the camera was
    // outside the meshed area.
    bool reached(SectionKey key) const;
    // Whether every line of sight from the eye to the section's chunk crosses only chunks meshed from
    // the world as it is, so that what lies in front of the section draws what it hides.
    bool trusted(SectionKey key) const;

private:
    std::size_t node(std::int32_t cx, std::int32_t cz, std::uint32_t section) const {
        return (std::size_t(cz - z0_) * std::size_t(width_) + std::size_t(cx - x0_)) * 8 + section;
    }
    // Which chunks of the walk's area are trusted, from the eye at (x, z).
    void find_trusted(std::span<const LinkList::value_type> links, std::span<const ChunkPos> stale, float x, float z);

    // An untrusted chunk of the walk's area: its place, its nearest distance from the eye, and the
    // bins of its directions.
    struct Dark {
        std::size_t column;
        float near;
        int b0, b1;
    };

    bool everything_ = true;
    std::int32_t x0_ = 0, z0_ = 0, width_ = 0, depth_ = 0;
    std::vector<std::uint8_t> trusted_;  // per chunk: 1 meshed, 2 stale, 4 trusted
    std::vector<float> shadow_;          // per direction from the eye: the nearest untrusted chunk's distance
    std::vector<Dark> dark_;
    std::vector<FaceLinks> links_;
    std::vector<std::uint8_t> entered_;  // faces each node was entered by; bit 6: reached at all
    std::vector<std::uint8_t> waiting_;  // entry faces queued and not yet walked on from
    // Per node and entry face (6: none), the screen rectangle (x0, y0, x1, y1 in NDC) still open.
    std::vector<std::array<float, 4>> open_;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> queue_;  // node, entry face (6: none)
};

class Renderer {
public:
    // Builds the programs, pipelines and fixed buffers; a program that does not build gives
    // "world shader: …" or "sky shader: …" in `error`.
    static std::unique_ptr<Renderer> create(std::uint32_t atlas_texture, std::string& error);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // The window size the passes cover when no viewport is set, and the 2-D flush they run first.
    void set_window(std::int32_t physical_width, std::int32_t physical_height) {
        window_w_ = physical_width;
        window_h_ = physical_height;
    }
    void set_flush_2d(std::function<void()> flush) { flush_2d_ = std::move(flush); }

    void begin();
    void upload(PackedChunk&& chunk);
    void remove_section(SectionKey key);
    // Every section of a chunk and what it hides.
    void remove_chunk(std::int32_t cx, std::int32_t cz);
    // The meshed chunks whose meshes are older than the world's blocks (edited, their builds not back).
    void set_stale(std::span<const ChunkPos> chunks);
    void clear_all();
    void draw_terrain(const Cam& cam, const Atmosphere& atm, Pass pass, bool spherical_fog);
    void draw_dynamic(const Cam& cam, const Atmosphere& atm, const DynBatch& batch, std::uint32_t texture, Pass pass,
                      bool spherical_fog);
    // After the opaque terrain: the sky lies on the far plane and fills only what nothing covers.
    void draw_sky(const Cam& cam, const Atmosphere& atm);

    std::uint32_t atlas_texture = 0;
    // Read freely; changed only through upload, remove_section, remove_chunk and clear_all, which keep
    // the renderer's lists of them in step.
    std::unordered_map<SectionKey, SectionGpu, SectionKeyHash> sections;
    SectionLinks links;  // every meshed section, with or without geometry
    std::uint32_t stream_vertex_capacity = 16384;
    std::uint32_t stream_index_capacity = 24576;
    std::uint32_t drawn_sections = 0;
    std::uint32_t total_sections = 0;
    std::uint32_t occluded_sections = 0;  // in view but behind terrain, last opaque pass
    // Leave out sections other terrain hides (the sight walk and the occlusion map). Off while the
    // near plane can cut into an opaque block (render::may_cull_hidden): the faces that make terrain
    // hide things are not drawn there.
    bool cull_hidden = true;
    // With cull_hidden, also leave out the sections that the terrain already drawn hides, as the depth
    // buffer tells through occlusion queries on their boxes (where the context has them).
    bool ask_depth = true;
    // Draw opaque quads with the least program that gives their pixels (see QuadProgram); when off,
    // the full program draws them all.
    bool lean_programs = true;
    std::optional<Viewport> viewport;

private:
    Renderer() = default;
    void apply_world_uniforms(const plat::gfx::Program& program, const glm::mat4& view_proj, const Atmosphere& atm,
                              std::array<float, 4> offset, Pass pass, bool spherical_fog, float anchor_z, bool atlas);
    // The two uniforms that change from draw to draw.
    void apply_draw_uniforms(const plat::gfx::Program& program, const Atmosphere& atm, std::array<float, 4> offset,
                             Pass pass, bool spherical_fog, float anchor_z);

    // Walks the sight between sections and builds the occlusion map for this camera, unless the last
    // pass (the opaque one, for the translucent) did so for it and no section changed since.
    void find_hidden(const Cam& cam, const glm::mat4& view_proj);

    struct Visible {
        const SectionKey* key;
        const SectionGpu* gpu;
        float distance;
    };
    // Draws with terrain program `program` the opaque groups of `quads` that can face the camera (the
    // full program's share also takes the ungrouped parts), or in the translucent pass the water parts.
    void draw_sections(std::span<const Visible> visible, const Cam& cam, const Atmosphere& atm, Pass pass,
                       bool spherical_fog, QuadProgram quads, std::size_t program);
    void draw_opaque(std::span<const Visible> visible, const Cam& cam, const Atmosphere& atm, bool spherical_fog);
    // Asks the depth buffer, through each section's box, which of visible[from, to) could still show a
    // sample; keeps those and notes the rest, so that the translucent pass leaves out their water too.
    // Gives how many it left out.
    std::size_t keep_unhidden(std::vector<Visible>& visible, std::size_t from, std::size_t to, const Cam& cam,
                              const glm::mat4& view_proj);
    bool hidden_by_query(const SectionGpu* gpu) const;
    void make_box_queries();
    // Sections nearer than QUERY_FROM are drawn before any is asked about; at most MAX_BOXES are asked
    // about in one ring.
    static constexpr float QUERY_FROM = 48.0f;
    // The depth picture takes the occluders of chunks within this distance of the eye.
    static constexpr float OCCLUDERS_WITHIN = 96.0f;
    static constexpr std::size_t MAX_BOXES = 8192;

    SightWalk sight_;
    std::vector<ChunkPos> stale_;
    std::unordered_map<SectionKey, ChunkOccluders, SectionKeyHash> occluders_;  // section 0 of each chunk
    // `links` and `sections` in a row, in the maps' own order, for the walks over all of them each frame;
    // rebuilt after either changes.
    struct Listed {
        SectionKey key;
        const SectionGpu* gpu;
    };
    LinkList link_list_;
    std::vector<Listed> section_list_;
    bool lists_stale_ = false;
    void refresh_lists();
    OcclusionMap occlusion_;
    glm::mat4 occlusion_vp_{0.0f};
    glm::vec3 occlusion_eye_{0.0f};
    plat::gfx::Program world_program_;
    // The world program reading packed terrain vertices, as each QuadProgram.
    std::array<plat::gfx::Program, QUAD_PROGRAMS> terrain_programs_{};
    std::array<plat::gfx::Program, 2> sky_programs_{};  // with stars, without
    std::array<plat::gfx::Pipeline, QUAD_PROGRAMS> opaque_pipelines_{};
    plat::gfx::Pipeline water_pipeline_{};
    std::array<plat::gfx::Pipeline, 2> dynamic_pipelines_{};
    std::array<plat::gfx::Pipeline, 2> sky_pipelines_{};
    plat::gfx::Buffer sky_vertices_, sky_indices_;
    plat::gfx::Buffer stream_vertices_, stream_indices_;
    plat::gfx::Buffer quad_indices_;  // (0, 1, 2, 0, 2, 3) for each of DRAW_VERTICES / 4 quads
    // Occlusion queries through section boxes, where the context has them (see keep_unhidden).
    std::optional<plat::gfx::Program> box_program_;
    plat::gfx::Pipeline box_pipeline_{};
    plat::gfx::Buffer box_vertices_, box_indices_;
    std::vector<std::uint32_t> queries_;
    std::vector<float> box_corners_;                  // scratch: eight corners a box
    std::vector<std::uint8_t> asked_;                 // scratch: per section, whether its box was drawn
    std::vector<const SectionGpu*> query_hidden_;     // sorted; valid for query_vp_ and query_eye_
    glm::mat4 query_vp_{0.0f};
    glm::vec3 query_eye_{0.0f};
    std::int32_t window_w_ = 0, window_h_ = 0;
    std::function<void()> flush_2d_;
};

namespace render {

// Terrain vertex of section `section` in its packed form. Its shade must be one of
// mesher::shade_bytes(), and its alpha WATER_ALPHA on water surfaces and opaque elsewhere.
PackedVertex pack(const Vertex& v, std::uint32_t section);

// A chunk's meshes in the form the GPU keeps: vertices packed, opaque quads grouped by facing. Plain CPU
// work for any thread; `scratch` is the calling thread's own and keeps its storage between calls.
PackedChunk pack(ChunkMeshes&& meshes, std::vector<std::uint32_t>& scratch);

// The face (0..5) a quad of four vertices turns outwards, or 6 when it is not axis-aligned.
int facing(const Vertex* quad);

// Opaque quads are stored in this order of facing, so that the groups a camera can see of a section
// mostly lie next to each other.
inline constexpr int FACING_ORDER[FACING_GROUPS] = {2, 0, 5, 3, 6, 4, 1};

// The least terrain program that draws an opaque quad to the same pixels as the full one: plain when
// it neither sways nor shimmers and its atlas tile has no pixel the alpha cut removes, cut-out when it
// does not shimmer.
QuadProgram quad_program(const Vertex* quad);

// Bit f set when faces facing f inside a section box (corners relative to the camera) may be turned
// towards the camera; bit 6 (the rest) always. Leaves and water move a little, hence a margin.
std::uint8_t front_facings(const std::array<float, 3>& lo);

// Floating-point remainder of v by m, made non-negative: anchors animations across chunk borders.
float wrap(float v, float m);

// The screen rectangle (x0, y0, x1, y1 in NDC, within ±1) covering face `face` of the section box
// with corner `lo` (relative to the camera), grown a little for swaying leaves and rounding; the whole
// screen when the face reaches behind the eye.
std::array<float, 4> face_rect(const glm::mat4& view_proj, const std::array<float, 3>& lo, int face);

// Whether a box (corners relative to the camera) reaches into the view volume.
bool box_in_view(const glm::mat4& view_proj, const std::array<float, 3>& lo, const std::array<float, 3>& hi);

// Whether hidden terrain may be left out for this camera: not while an opaque cell reaches as near
// the eye as the corners of the near plane, which would cut its faces away and show what lies behind.
bool may_cull_hidden(const World& world, const Cam& cam);

// Whether a section box (corners relative to the camera) survives the distance and view-volume tests;
// `distance` receives its horizontal centre distance.
bool section_visible(const glm::mat4& view_proj, float far, const std::array<float, 3>& lo, float& distance);

}  // namespace render
}  // namespace qm
