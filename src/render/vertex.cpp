/*
 * Builds the CPU-side geometry of a frame and the camera matrix of a pass. Atlas tiles become
 * inset UV rectangles, and every shape is appended as quads through push_quad, which keeps 16-bit
 * indices valid inside fixed draw ranges. draw_count and draw_range then split a long batch into
 * those draws. DynBatch offers three ways to add geometry: billboards, oriented boxes with
 * per-face shading, and sprites extruded into one small box per set pixel. Cam::view_proj combines
 * an OpenGL-style perspective with a rotation-only view.
 */
#include "vertex.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace qm {

namespace {

// Once a batch holds more than this many vertices, add_box adds nothing, so later boxes and
// extruded sprites are left out of that frame.
constexpr std::size_t BOX_VERTEX_CUTOFF = 60000;

// Maps light levels 0..15 onto 0..255 in steps of 17, so 15 gives 255; any level above 15 is
// clamped to 255 first.
std::uint8_t level_byte(std::uint8_t level) { return static_cast<std::uint8_t>(std::min<int>(level, 15) * 17); }

std::uint8_t shade_byte(float shade) {
    return static_cast<std::uint8_t>(std::clamp(shade * 255.0f, 0.0f, 255.0f));
}

Vertex make_vertex(glm::vec3 p, float u, float v, std::array<std::uint8_t, 4> light, Rgba8 tint) {
    return Vertex{{p.x, p.y, p.z}, {u, v}, light, tint};
}

}  // namespace

// The atlas is a 16 × 16 grid of tiles, read row-major. Tile 17, for example, is column 1, row 1,
// so u runs from 0.0625 + 0.0004 to 0.125 − 0.0004.
UvRect tile_rect(std::uint16_t tile) {
    const float col = static_cast<float>(tile % 16);
    const float row = static_cast<float>(tile / 16);
    return {col / 16.0f + 0.0004f, row / 16.0f + 0.0004f, (col + 1.0f) / 16.0f - 0.0004f,
            (row + 1.0f) / 16.0f - 0.0004f};
}

// Ceiling division: 98304 indices need one draw, 98305 need two, and zero indices need none.
std::size_t draw_count(std::size_t index_count) { return (index_count + DRAW_INDICES - 1) / DRAW_INDICES; }

// Every start is clamped to the total, so a k past the last draw yields an empty range instead of
// an unsigned underflow. With 70000 vertices and 105000 indices, draw 1 covers vertices
// 65536..69999 (4464 of them) and indices 98304..104999 (6696 of them).
DrawRange draw_range(std::size_t vertex_count, std::size_t index_count, std::size_t k) {
    DrawRange r{};
    r.first_vertex = std::min(k * DRAW_VERTICES, vertex_count);
    r.vertex_count = std::min(vertex_count - r.first_vertex, DRAW_VERTICES);
    r.first_index = std::min(k * DRAW_INDICES, index_count);
    r.index_count = std::min(index_count - r.first_index, DRAW_INDICES);
    return r;
}

void push_quad(std::vector<Vertex>& vertices, std::vector<std::uint16_t>& indices, const Vertex (&quad)[4],
               bool diagonal_13) {
    // Quads start at multiples of 4, so they never straddle a 65536-vertex draw boundary and the
    // wrapped 16-bit value is the index within the quad's own draw.
    const auto base = static_cast<std::uint16_t>(vertices.size());
    // base was taken before this insert, so it is the index of the quad's first corner.
    vertices.insert(vertices.end(), quad, quad + 4);
    // The two triangles (1,2,3) and (1,3,0) share the diagonal between corners 1 and 3, where
    // QUAD_PATTERN shares the one between 0 and 2.
    static constexpr std::uint16_t OTHER[6] = {1, 2, 3, 1, 3, 0};
    const std::uint16_t* order = diagonal_13 ? OTHER : QUAD_PATTERN;
    std::uint16_t six[6];
    for (int i = 0; i < 6; ++i) six[i] = static_cast<std::uint16_t>(base + order[i]);
    indices.insert(indices.end(), six, six + 6);
}

// Spans width along `right` and height along `up` around the centre. The bottom corners take vb
// and the top corners take va, so va is the top of the image. The face-shade byte is 255 and the
// flag is 0.
void DynBatch::add_billboard(glm::vec3 centre, float width, float height, glm::vec3 right, glm::vec3 up,
                             UvRect uv, std::uint8_t sky, std::uint8_t block, Rgba8 tint) {
    const glm::vec3 hr = right * (width / 2.0f);
    const glm::vec3 hu = up * (height / 2.0f);
    // Positions are stored relative to the batch origin, as the vertex layout expects for dynamic
    // geometry.
    const glm::vec3 c = centre - origin;
    const std::array<std::uint8_t, 4> light{level_byte(sky), level_byte(block), 255, 0};
    const auto [ua, va, ub, vb] = uv;
    const Vertex quad[4] = {make_vertex(c - hr - hu, ua, vb, light, tint), make_vertex(c + hr - hu, ub, vb, light, tint),
                            make_vertex(c + hr + hu, ub, va, light, tint), make_vertex(c - hr + hu, ua, va, light, tint)};
    push_quad(vertices, indices, quad);
}

void DynBatch::add_box(glm::vec3 centre, glm::vec3 half, const std::array<glm::vec3, 3>& axes,
                       const std::array<UvRect, 6>& faces, std::uint8_t sky, std::uint8_t block, Rgba8 tint,
                       std::uint8_t flag) {
    if (vertices.size() > BOX_VERTEX_CUTOFF) return;
    const glm::vec3 c = centre - origin;
    for (int f = 0; f < 6; ++f) {
        const auto [ua, va, ub, vb] = faces[f];
        // A face whose rectangle has ua == ub is not drawn. add_extruded_sprite uses an all-zero
        // rectangle this way to hide inner faces.
        if (ua == ub) continue;
        const std::array<std::uint8_t, 4> light{level_byte(sky), level_byte(block), shade_byte(FACE_SHADE[f]), flag};
        Vertex quad[4];
        for (int k = 0; k < 4; ++k) {
            const int a = CORNER_AV[k][0], v = CORNER_AV[k][1];
            glm::vec3 local;
            for (int i = 0; i < 3; ++i) {
                // The face tables give each corner coordinate as 0 or 1, and 2·corner − 1 turns
                // that into ±1 times the half extent. For face 1 (+X), corner 0 starts from
                // (1,0,1), giving (+hx, −hy, +hz).
                const int corner = FACE_ORIGIN[f][i] + a * FACE_U[f][i] + v * FACE_V[f][i];
                local[i] = static_cast<float>(2 * corner - 1) * half[i];
            }
            // The local offsets are expressed along the three given axes, so the box can take any
            // orientation the caller passes.
            const glm::vec3 p = c + local.x * axes[0] + local.y * axes[1] + local.z * axes[2];
            float tu = a ? ub : ua;
            // Side faces stand upright with va at the top; top and bottom run va → vb along V.
            float tv = is_side_face(f) ? (v ? va : vb) : (v ? vb : va);
            quad[k] = make_vertex(p, tu, tv, light, tint);
        }
        push_quad(vertices, indices, quad);
    }
}

// Each set pixel of the 16 × 16 mask becomes a cube of side size/16. Its front and back faces are
// always drawn; a side face is drawn only where the neighbouring pixel is unset or the mask edge
// is reached.
void DynBatch::add_extruded_sprite(const SpriteMask& mask, std::uint16_t tile, glm::vec3 centre,
                                   const std::array<glm::vec3, 3>& axes, float size, std::uint8_t sky,
                                   std::uint8_t block, Rgba8 tint) {
    const float ua = static_cast<float>(tile % 16) / 16.0f + 0.0004f;
    const float va = static_cast<float>(tile / 16) / 16.0f + 0.0004f;
    // p is the UV width of one of the tile's 16 texels, measured between the inset edges.
    const float p = ((static_cast<float>(tile % 16) + 1.0f) / 16.0f - 0.0004f - ua) / 16.0f;
    auto set = [&](int i, int j) { return mask[static_cast<std::size_t>(i * 16 + j)]; };
    const float h = size / 32.0f;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            if (!set(i, j)) continue;
            // Each face samples only the middle 0.3..0.7 of its pixel's texel, so neighbouring
            // texels never bleed in.
            const UvRect r{ua + (static_cast<float>(j) + 0.3f) * p, va + (static_cast<float>(i) + 0.3f) * p,
                           ua + (static_cast<float>(j) + 0.7f) * p, va + (static_cast<float>(i) + 0.7f) * p};
            const UvRect none{0.0f, 0.0f, 0.0f, 0.0f};
            // The order is −X, +X, −Y, +Y. Because row 0 is the top, the −Y face checks row i+1
            // and the +Y face checks row i−1.
            const std::array<UvRect, 6> faces{
                (j == 0 || !set(i, j - 1)) ? r : none,  (j == 15 || !set(i, j + 1)) ? r : none,
                (i == 15 || !set(i + 1, j)) ? r : none, (i == 0 || !set(i - 1, j)) ? r : none,
                r,
                r,
            };
            // Columns run along axes[0] and rows run down axes[1]. Pixel (0,0) sits at
            // −0.46875·size across and +0.46875·size up from the centre.
            const glm::vec3 c = centre + ((static_cast<float>(j) + 0.5f) / 16.0f - 0.5f) * size * axes[0] +
                                (0.5f - (static_cast<float>(i) + 0.5f) / 16.0f) * size * axes[1];
            add_box(c, glm::vec3(h), axes, faces, sky, block, tint, 0);
        }
    }
}

glm::mat4 Cam::view_proj() const {
    // f is the cotangent of half the field of view; at 70° it is about 1.428.
    const float f = 1.0f / std::tan(fov_deg * (3.14159265358979f / 180.0f) * 0.5f);
    glm::mat4 proj(0.0f);  // glm is column-major: proj[col][row]
    proj[0][0] = f / aspect;
    proj[1][1] = f;
    // These two terms map view depth −near to −1 and −far to +1, the OpenGL clip-space convention.
    proj[2][2] = (far + near) / (near - far);
    proj[3][2] = 2.0f * far * near / (near - far);
    proj[2][3] = -1.0f;

    // A zero direction looks down −Z; a direction along `up` borrows another axis for the side vector.
    const float len = glm::length(dir);
    const glm::vec3 d = len > 1e-12f ? dir / len : glm::vec3(0.0f, 0.0f, -1.0f);
    glm::vec3 side = glm::cross(d, up);
    // If the direction is parallel to `up`, the cross product vanishes. The side vector then comes
    // from +Z, or from +X when the direction itself lies close to Z.
    if (glm::length(side) < 1e-6f) side = glm::cross(d, std::fabs(d.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0));
    const glm::vec3 s = glm::normalize(side);
    const glm::vec3 u = glm::cross(s, d);
    // A pure rotation with rows s, u and −d; it holds no translation.
    glm::mat4 view(1.0f);
    for (int i = 0; i < 3; ++i) {
        view[i][0] = s[i];
        view[i][1] = u[i];
        view[i][2] = -d[i];
    }
    return proj * view;
}

}  // namespace qm
