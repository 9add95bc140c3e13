// The vertex record shared by terrain and dynamic geometry, the six-face tables, the per-frame
// dynamic batch and the camera of one pass. Plain CPU data: the GL renderer includes this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace qm {

struct Vertex {
    std::array<float, 3> pos;           // chunk-relative (terrain) or batch-origin-relative
    std::array<float, 2> uv;
    std::array<std::uint8_t, 4> light;  // sky ×17, block ×17, face shade, shader flag
    std::array<std::uint8_t, 4> tint;   // RGBA multiplier
};
static_assert(sizeof(Vertex) == 28, "the vertex layout is fixed at 28 bytes");
static_assert(offsetof(Vertex, uv) == 12 && offsetof(Vertex, light) == 20 && offsetof(Vertex, tint) == 24);

using Rgba8 = std::array<std::uint8_t, 4>;
// Texture rectangle (ua, va, ub, vb).
using UvRect = std::array<float, 4>;
// 16 × 16 flags, row-major, row 0 at the top.
using SpriteMask = std::array<bool, 256>;

// Shader flags carried in the fourth light byte.
enum class ShaderFlag : std::uint8_t { Plain = 0, LeafSway = 1, PlantSway = 2, WaterSurface = 3, Glow = 4, FullLight = 5 };

// Tint alpha of water surfaces; every other terrain vertex is opaque.
inline constexpr std::uint8_t WATER_ALPHA = 200;

// Faces 0..5 are −X, +X, −Y, +Y, −Z, +Z. Corners run origin, +U, +U+V, +V: counter-clockwise from outside.
inline constexpr int FACE_NORMAL[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
inline constexpr int FACE_ORIGIN[6][3] = {{0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 1, 1}, {1, 0, 0}, {0, 0, 1}};
inline constexpr int FACE_U[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {1, 0, 0}};
inline constexpr int FACE_V[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}};
inline constexpr float FACE_SHADE[6] = {0.72f, 0.72f, 0.55f, 1.0f, 0.84f, 0.84f};
// Corner (a, v) of each of the four corners in order.
inline constexpr int CORNER_AV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

inline constexpr bool is_side_face(int f) { return f != 2 && f != 3; }

// Whole-tile rectangle of an atlas tile, each edge pulled in by 0.0004 against bleeding.
UvRect tile_rect(std::uint16_t tile);

// Every shape is built from quads (4 vertices, 6 indices), so a vertex list longer than 16-bit indices
// can address splits into draws at fixed points: draw k holds vertices [65536k, 65536(k+1)) and indices
// [98304k, 98304(k+1)), and every index is relative to its own draw's first vertex.
inline constexpr std::size_t DRAW_VERTICES = 65536;
inline constexpr std::size_t DRAW_INDICES = DRAW_VERTICES / 4 * 6;
// The indices of a quad's two triangles, counted from its first corner.
inline constexpr std::uint16_t QUAD_PATTERN[6] = {0, 1, 2, 0, 2, 3};

struct DrawRange {
    std::size_t first_vertex, vertex_count, first_index, index_count;
};
std::size_t draw_count(std::size_t index_count);
DrawRange draw_range(std::size_t vertex_count, std::size_t index_count, std::size_t k);

// Appends one quad's vertices and its six indices; `diagonal_13` splits along corners 1 and 3.
void push_quad(std::vector<Vertex>& vertices, std::vector<std::uint16_t>& indices, const Vertex (&quad)[4],
               bool diagonal_13 = false);

struct DynBatch {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    glm::vec3 origin{0.0f};

    // Keeps the storage for the next frame.
    void clear() {
        vertices.clear();
        indices.clear();
    }

    void add_billboard(glm::vec3 centre, float width, float height, glm::vec3 right, glm::vec3 up, UvRect uv,
                       std::uint8_t sky, std::uint8_t block, Rgba8 tint);
    void add_box(glm::vec3 centre, glm::vec3 half, const std::array<glm::vec3, 3>& axes,
                 const std::array<UvRect, 6>& faces, std::uint8_t sky, std::uint8_t block, Rgba8 tint,
                 std::uint8_t flag);
    void add_extruded_sprite(const SpriteMask& mask, std::uint16_t tile, glm::vec3 centre,
                             const std::array<glm::vec3, 3>& axes, float size, std::uint8_t sky,
                             std::uint8_t block, Rgba8 tint);
};

struct Cam {
    glm::vec3 pos{0.0f};
    glm::vec3 dir{0.0f, 0.0f, -1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float fov_deg = 70.0f;
    float near = 0.05f;
    float far = 1000.0f;
    float aspect = 1.0f;

    // Clip-space matrix without the camera position: draws shift positions by (origin − pos) themselves.
    glm::mat4 view_proj() const;
};

}  // namespace qm
