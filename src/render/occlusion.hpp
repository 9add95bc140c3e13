#pragma once
// A coarse depth picture of terrain that certainly hides what lies behind it, so that sections
// wholly behind a hill are not drawn. Its occluders are boxes of cells that are opaque in every
// column they cover: a line of sight that meets such a box enters an opaque cell from a see-through
// one, so it meets a drawn face there, no farther than the box's farthest point.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>

namespace qm {

// Heights [lo, hi) opaque in every column of a square group of columns of a chunk; lo == hi: none.
struct OccluderRun {
    std::uint8_t lo = 0, hi = 0;
    bool operator==(const OccluderRun&) const = default;
};
// A group's highest run, which hides most from an eye above ground, and the longest of the others,
// which hides most from one below: a cave under a hill would otherwise cost the hill its top.
struct OccluderRuns {
    OccluderRun top, longest;
    bool operator==(const OccluderRuns&) const = default;
};
inline constexpr int OCCLUDER_GROUP = 2;                  // columns along each side of a group
inline constexpr int OCCLUDER_ROW = 16 / OCCLUDER_GROUP;  // groups along each side of a chunk
using ChunkOccluders = std::array<OccluderRuns, OCCLUDER_ROW * OCCLUDER_ROW>;  // group (gx, gz) at gz·ROW + gx

namespace occlusion {

// The runs of heights opaque in every column of each group: the highest, and the longest below it
// (the higher of equal ones); `opaque_mask` gives, per column z·16 + x of the chunk, bit y set when
// cell y is opaque.
ChunkOccluders chunk_occluders(std::span<const std::array<std::uint64_t, 2>, 256> opaque_mask);

}  // namespace occlusion

class OcclusionMap {
public:
    static constexpr int WIDTH = 256;  // cells across the viewport
    // Points nearer the eye than this are left to the depth test: the near plane may cut into a
    // wall there and show what lies behind it.
    static constexpr float NEAREST = 0.1f;

    // Starts an empty picture for a camera (positions relative to the eye).
    void begin(const glm::mat4& view_proj, float aspect);
    // A box of certainly opaque cells, corners relative to the eye.
    void add_box(const std::array<float, 3>& lo, const std::array<float, 3>& hi);
    // Whether the box lies wholly behind occluders everywhere it could show on screen.
    bool hidden(const std::array<float, 3>& lo, const std::array<float, 3>& hi) const;

    int width() const { return w_; }
    int height() const { return h_; }

private:
    // The box's corners (cut at NEAREST) on screen in cells, and their largest depth; false when
    // nothing of it lies in front.
    bool project(const std::array<float, 3>& lo, const std::array<float, 3>& hi, float& far_depth);

    glm::mat4 m_{1.0f};
    int w_ = 0, h_ = 0;
    std::vector<float> depth_;  // per cell: the depth within which something opaque covers all of it
    std::vector<std::array<float, 2>> points_, hull_;
    std::vector<float> left_, right_;  // per line of cells: where the box's outline crosses it
};

}  // namespace qm
