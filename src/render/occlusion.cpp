/*
 * Builds and queries a coarse picture of what opaque terrain certainly hides. chunk_occluders
 * reduces a chunk's per-column opaque bits to two runs per group of columns. OcclusionMap takes
 * boxes made from those runs: begin sizes and clears the grid, add_box projects each box, cuts it
 * at NEAREST, takes its convex outline and writes the box's farthest depth into every cell the
 * outline wholly covers, keeping the smallest depth per cell. hidden then checks every cell a box
 * could touch against that box's nearest depth. begin must come first; before it, hidden answers
 * false.
 */
#include "occlusion.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <glm/vec4.hpp>

namespace qm {

namespace occlusion {

namespace {

// The lowest y at or above `from` whose bit is `set`, or 128.
int next_bit(const std::array<std::uint64_t, 2>& bits, int from, bool set) {
    // Starts at the word holding `from` and goes on to the next; from = 128 skips the loop and
    // gives 128.
    for (int w = from / 64; w < 2; ++w) {
        // Searching for a clear bit is searching the inverted word for a set one.
        std::uint64_t word = set ? bits[std::size_t(w)] : ~bits[std::size_t(w)];
        // Only in the first word, bits below `from` are masked off: from = 70 clears bits 0..5 of
        // word 1.
        if (w == from / 64) word &= ~0ULL << (from % 64);
        if (word != 0) return w * 64 + std::countr_zero(word);
    }
    return 128;
}

}  // namespace

ChunkOccluders chunk_occluders(std::span<const std::array<std::uint64_t, 2>, 256> opaque_mask) {
    ChunkOccluders out{};
    constexpr int G = OCCLUDER_GROUP;
    for (int gz = 0; gz < OCCLUDER_ROW; ++gz) {
        for (int gx = 0; gx < OCCLUDER_ROW; ++gx) {
            // A bit survives the ANDs only when that height is opaque in every column of the
            // group.
            std::array<std::uint64_t, 2> all = {~0ull, ~0ull};
            for (int z = gz * G; z < gz * G + G; ++z)
                for (int x = gx * G; x < gx * G + G; ++x) {
                    all[0] &= opaque_mask[std::size_t(z * 16 + x)][0];
                    all[1] &= opaque_mask[std::size_t(z * 16 + x)][1];
                }
            // Upwards, so the last run found is the highest, and a run that only ties the longest
            // replaces it.
            OccluderRun top, longest;
            // Each pass finds one run [start, y); y then restarts at its end.
            for (int y = 0; y < 128;) {
                const int start = next_bit(all, y, true);
                if (start == 128) break;
                y = next_bit(all, start, false);
                // The previous top moves to longest when at least as long. Runs [0, 10), [20, 30),
                // [40, 45) end as top [40, 45) and longest [20, 30), the later of the equal ones.
                // A single run leaves longest empty.
                if (top.hi - top.lo >= longest.hi - longest.lo) longest = top;
                top = {std::uint8_t(start), std::uint8_t(y)};
            }
            out[std::size_t(gz * OCCLUDER_ROW + gx)] = {top, longest};
        }
    }
    return out;
}

}  // namespace occlusion

namespace {

// Empty cells hold infinity, which never passes hidden's depth test.
constexpr float NONE = std::numeric_limits<float>::infinity();
// The twelve edges of a box, each joining corners whose numbers differ in one bit.
constexpr int EDGES[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                              {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

std::array<glm::vec4, 8> corners(const glm::mat4& m, const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    std::array<glm::vec4, 8> c;
    for (int i = 0; i < 8; ++i)
        c[std::size_t(i)] = m * glm::vec4((i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2], 1);
    return c;
}

float cross(const std::array<float, 2>& o, const std::array<float, 2>& a, const std::array<float, 2>& b) {
    // Positive when o → a → b turns counter-clockwise, zero when they lie on one line.
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// The convex outline of the points, counter-clockwise.
void convex_hull(std::vector<std::array<float, 2>>& points, std::vector<std::array<float, 2>>& hull) {
    // Sorted by x, then y: the monotone chain builds the lower outline left to right and the upper
    // one back.
    std::sort(points.begin(), points.end());
    hull.clear();
    // Fewer than three points leave an empty hull, which add_box treats as nothing to fill.
    if (points.size() < 3) return;
    hull.resize(2 * points.size());
    std::size_t k = 0;
    for (const auto& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    // `lower` stops the upper pass from popping points of the lower outline.
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    // The last point repeats the first.
    hull.resize(k - 1);
}

}  // namespace

void OcclusionMap::begin(const glm::mat4& view_proj, float aspect) {
    m_ = view_proj;
    w_ = WIDTH;
    // The height follows the aspect: 16:9 gives 256 / 1.778 = 144 rows, clamped to 1..1024; the
    // 1e-3 floor keeps a zero or negative aspect from dividing.
    h_ = std::clamp(int(std::lround(float(WIDTH) / std::max(aspect, 1e-3f))), 1, 4 * WIDTH);
    depth_.assign(std::size_t(w_) * std::size_t(h_), NONE);
    // One entry per line between rows, h + 1 of them.
    left_.resize(std::size_t(h_) + 1);
    right_.resize(std::size_t(h_) + 1);
}

bool OcclusionMap::project(const std::array<float, 3>& lo, const std::array<float, 3>& hi, float& far_depth) {
    const auto c = corners(m_, lo, hi);
    points_.clear();
    far_depth = 0;
    auto add = [&](const glm::vec4& p) {
        // From normalised coordinates in [−1, 1] to cell coordinates in [0, w] and [0, h].
        points_.push_back({(p.x / p.w * 0.5f + 0.5f) * float(w_), (p.y / p.w * 0.5f + 0.5f) * float(h_)});
        far_depth = std::max(far_depth, p.w);
    };
    for (const glm::vec4& p : c)
        if (p.w >= NEAREST) add(p);
    // Every corner in front: no cut needed.
    if (points_.size() == 8) return true;
    // Cut at NEAREST: where the box's edges cross it are corners of what is left.
    for (const auto& e : EDGES) {
        const glm::vec4 a = c[std::size_t(e[0])], b = c[std::size_t(e[1])];
        if ((a.w >= NEAREST) == (b.w >= NEAREST)) continue;
        // Where an edge crosses w = NEAREST: a.w = 0.05 and b.w = 1.05 give t = 0.05, a point with
        // w exactly 0.1.
        add(a + (b - a) * ((NEAREST - a.w) / (b.w - a.w)));
    }
    // No corner in front means no edge crosses either, so nothing is added.
    return points_.size() >= 3;
}

void OcclusionMap::add_box(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    float far_depth = 0;
    if (!project(lo, hi, far_depth)) return;
    // Too small on screen to cover a whole cell, or wholly beside it.
    float x_min = points_[0][0], x_max = x_min, y_min = points_[0][1], y_max = y_min;
    for (const auto& p : points_) {
        x_min = std::min(x_min, p[0]);
        x_max = std::max(x_max, p[0]);
        y_min = std::min(y_min, p[1]);
        y_max = std::max(y_max, p[1]);
    }
    if (x_max - x_min < 1 || y_max - y_min < 1 || x_max < 0 || y_max < 0 || x_min > float(w_) || y_min > float(h_))
        return;
    convex_hull(points_, hull_);
    if (hull_.size() < 3) return;
    // Only lines with integer y between the outline's extremes bound rows; at least two are needed
    // for one whole row.
    const int first = std::max(int(std::ceil(y_min)), 0), last = std::min(int(std::floor(y_max)), h_);
    if (first >= last) return;
    for (int y = first; y <= last; ++y) {
        left_[std::size_t(y)] = NONE;
        right_[std::size_t(y)] = -NONE;
    }
    // Where each line between rows of cells crosses the outline.
    for (std::size_t i = 0; i < hull_.size(); ++i) {
        const auto& a = hull_[i];
        const auto& b = hull_[(i + 1) % hull_.size()];
        const int y0 = std::max(int(std::ceil(std::min(a[1], b[1]))), first);
        const int y1 = std::min(int(std::floor(std::max(a[1], b[1]))), last);
        for (int y = y0; y <= y1; ++y) {
            float xs[2] = {a[0], b[0]};
            // A horizontal edge has no single crossing, so both its ends count.
            if (a[1] != b[1]) xs[0] = xs[1] = a[0] + (float(y) - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
            left_[std::size_t(y)] = std::min({left_[std::size_t(y)], xs[0], xs[1]});
            right_[std::size_t(y)] = std::max({right_[std::size_t(y)], xs[0], xs[1]});
        }
    }
    // The outline is convex, so a row of cells is wholly inside between the tighter of its two lines.
    constexpr float SLACK = 1e-3f;
    // Row y lies between lines y and y + 1, and its cells from ceil(l) up to but not including
    // floor(r) are wholly inside: l = 2.3 and r = 7.9 fill cells 3 to 6.
    for (int y = first; y < last; ++y) {
        const float l = std::max(left_[std::size_t(y)], left_[std::size_t(y) + 1]) + SLACK;
        const float r = std::min(right_[std::size_t(y)], right_[std::size_t(y) + 1]) - SLACK;
        const int x0 = std::max(int(std::ceil(l)), 0), x1 = std::min(int(std::floor(r)), w_);
        float* row = &depth_[std::size_t(y) * std::size_t(w_)];
        // A cell keeps the nearest depth at which something is known to cover it.
        for (int x = x0; x < x1; ++x) row[x] = std::min(row[x], far_depth);
    }
}

bool OcclusionMap::hidden(const std::array<float, 3>& lo, const std::array<float, 3>& hi) const {
    // Before begin there is no picture, so nothing is hidden.
    if (depth_.empty()) return false;
    const auto c = corners(m_, lo, hi);
    float near_depth = NONE, x_min = NONE, x_max = -NONE, y_min = NONE, y_max = -NONE;
    for (const glm::vec4& p : c) {
        // A corner too near the eye could lie in front of any occluder, so no answer can be given.
        if (p.w < NEAREST) return false;
        near_depth = std::min(near_depth, p.w);
        const float x = (p.x / p.w * 0.5f + 0.5f) * float(w_), y = (p.y / p.w * 0.5f + 0.5f) * float(h_);
        x_min = std::min(x_min, x);
        x_max = std::max(x_max, x);
        y_min = std::min(y_min, y);
        y_max = std::max(y_max, y);
    }
    // floor and ceil take every cell the box could touch, including partly covered ones.
    const int x0 = std::max(int(std::floor(x_min)), 0), x1 = std::min(int(std::ceil(x_max)), w_);
    const int y0 = std::max(int(std::floor(y_min)), 0), y1 = std::min(int(std::ceil(y_max)), h_);
    if (x0 >= x1 || y0 >= y1) return false;
    // The stored depth must be a little nearer than the box's nearest point, so equal depths do
    // not count as hiding.
    const float in_front = near_depth * (1 - 1e-4f);
    for (int y = y0; y < y1; ++y) {
        const float* row = &depth_[std::size_t(y) * std::size_t(w_)];
        for (int x = x0; x < x1; ++x)
            if (!(row[x] < in_front)) return false;
    }
    return true;
}

}  // namespace qm
