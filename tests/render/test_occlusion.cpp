#include <gtest/gtest.h>

#include "occlusion.hpp"
#include "vertex.hpp"

namespace qm {
namespace {

using Masks = std::array<std::array<std::uint64_t, 2>, 256>;

void fill(Masks& m, int x, int z, int lo, int hi) {
    for (int y = lo; y < hi; ++y) m[std::size_t(z * 16 + x)][std::size_t(y / 64)] |= 1ull << (y % 64);
}

TEST(Occluders, EachGroupKeepsItsHighestRunAndTheLongestBelowIt) {
    Masks m{};
    for (int z = 0; z < 16; ++z)
        for (int x = 0; x < 16; ++x) fill(m, x, z, 0, 70);
    constexpr int G = OCCLUDER_GROUP;
    auto set_group = [&](int gx, int gz, std::initializer_list<std::pair<int, int>> runs) {
        for (int z = gz * G; z < gz * G + G; ++z)
            for (int x = gx * G; x < gx * G + G; ++x) {
                m[std::size_t(z * 16 + x)] = {0, 0};
                for (const auto& [lo, hi] : runs) fill(m, x, z, lo, hi);
            }
    };
    // Group (1, 0): one column has a cave at 20..29, another ends lower: the common runs are 0..20
    // and 30..66.
    for (int y = 20; y < 30; ++y) m[std::size_t(0 * 16 + G)][0] &= ~(1ull << y);
    for (int y = 66; y < 70; ++y) m[std::size_t((G - 1) * 16 + 2 * G - 1)][1] &= ~(1ull << (y - 64));
    // Group (2, 0): a column with no cells at all leaves nothing.
    m[std::size_t(2 * G)] = {0, 0};
    // A thin top over a cave: the longest run below it is kept beside it; of equal ones the higher.
    set_group(3, 0, {{0, 5}, {10, 40}, {50, 52}, {60, 64}});
    set_group(4, 0, {{0, 10}, {20, 30}, {40, 45}});
    // Two equal runs, one crossing 64, which is whole.
    set_group(OCCLUDER_ROW - 1, OCCLUDER_ROW - 1, {{10, 20}, {60, 70}});
    const ChunkOccluders o = occlusion::chunk_occluders(m);
    const struct {
        std::size_t group;
        OccluderRuns runs;
    } cases[] = {
        {0, {{0, 70}, {}}},
        {1, {{30, 66}, {0, 20}}},
        {2, {{}, {}}},
        {3, {{60, 64}, {10, 40}}},
        {4, {{40, 45}, {20, 30}}},
        {OCCLUDER_ROW, {{0, 70}, {}}},
        {o.size() - 1, {{60, 70}, {10, 20}}},
    };
    for (const auto& c : cases) EXPECT_EQ(o[c.group], c.runs) << "group " << c.group;
}

// The eye at the origin looking along −z.
struct Scene {
    Cam cam;
    OcclusionMap map;
    Scene() {
        cam.aspect = 1.5f;
        cam.far = 300;
        map.begin(cam.view_proj(), cam.aspect);
    }
};

TEST(OcclusionMap, HidesOnlyWhatLiesWhollyBehindItsBoxes) {
    Scene s;
    s.map.add_box({-20, -20, -12}, {20, 20, -10});  // a wall ahead
    struct Case {
        std::array<float, 3> lo, hi;
        bool hidden;
        const char* what;
    };
    const Case cases[] = {
        {{-8, -8, -40}, {8, 8, -24}, true, "a section behind the wall"},
        {{-8, -8, -11.5f}, {8, 8, -10.5f}, false, "inside the wall's own depth"},
        {{-8, -8, -9}, {8, 8, -5}, false, "in front of the wall"},
        {{35, -8, -30}, {51, 8, -24}, false, "showing past the wall's edge"},
        {{-8, -8, 2}, {8, 8, 18}, false, "behind the eye"},
        {{-8, -8, -8}, {8, 8, 8}, false, "round the eye"},
    };
    for (const Case& c : cases) EXPECT_EQ(s.map.hidden(c.lo, c.hi), c.hidden) << c.what;
}

TEST(OcclusionMap, ABoxReachingBehindTheEyeStillHidesWhatLiesUnderIt) {
    Scene s;
    s.cam.dir = glm::normalize(glm::vec3(0, -1, -1));
    s.map.begin(s.cam.view_proj(), s.cam.aspect);
    s.map.add_box({-12, -30, -60}, {12, -2, 4});  // the ground the eye stands on
    EXPECT_TRUE(s.map.hidden({-6, -100, -40}, {6, -84, -24}));
    EXPECT_FALSE(s.map.hidden({-8, -3, -10}, {8, 5, -6}));  // rising out of the ground
    // An empty picture hides nothing.
    Scene empty;
    EXPECT_FALSE(empty.map.hidden({-8, -8, -40}, {8, 8, -24}));
}

}  // namespace
}  // namespace qm
