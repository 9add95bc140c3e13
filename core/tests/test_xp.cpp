/*
 * Checks the experience rules against fixed numbers. It covers the per-level cost curve,
 * conversion between total points and level, progress and cost, the point thresholds of each
 * level, and the split of an amount into orbs. The threshold loop ties points_for_level, cost and
 * level_of together as mutual inverses, up to the 32-bit point limit.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "xp.hpp"

using namespace qm;

TEST(Xp, CostCurve) {
    EXPECT_EQ(xp::cost(0), 8u);
    EXPECT_EQ(xp::cost(1), 11u);
    EXPECT_EQ(xp::cost(19), 65u);
    EXPECT_EQ(xp::cost(20), 68u);
    EXPECT_EQ(xp::cost(21), 74u);
    EXPECT_EQ(xp::cost(0xFFFFFFFFu), 0xFFFFFFFFu);  // saturates
}

TEST(Xp, LevelThresholds) {
    struct Row {
        // progress is total minus the threshold of level; for example, 18 points is 10 past the
        // level-1 threshold of 8, with 11 needed for the next level.
        std::uint32_t total, level, progress, cost;
    };
    const Row rows[] = {
        {0, 0, 0, 8},       {7, 0, 7, 8},        {8, 1, 0, 11},      {18, 1, 10, 11},
        {19, 2, 0, 14},     {729, 19, 64, 65},   {730, 20, 0, 68},   {798, 21, 0, 74},
        {2000, 32, 58, 140},  // 2000 points is level 32
    };
    for (const Row& r : rows) {
        xp::Level l = xp::level_of(r.total);
        EXPECT_EQ(l.level, r.level) << r.total;
        EXPECT_EQ(l.progress, r.progress) << r.total;
        EXPECT_EQ(l.cost, r.cost) << r.total;
    }
    EXPECT_FLOAT_EQ(xp::level_of(18).fraction(), 10.0f / 11.0f);

    EXPECT_EQ(xp::points_for_level(0), 0u);
    EXPECT_EQ(xp::points_for_level(1), 8u);
    EXPECT_EQ(xp::points_for_level(20), 730u);
    EXPECT_EQ(xp::points_for_level(21), 798u);
    EXPECT_EQ(xp::points_for_level(32), 1942u);
    // points_for_level is the inverse of the level rule, and one below it is the level before.
    for (std::uint32_t n = 1; n < 2000; ++n) {
        std::uint64_t p = xp::points_for_level(n);
        ASSERT_EQ(p - xp::points_for_level(n - 1), xp::cost(n - 1));
        if (p > 0xFFFFFFFFu) break;
        ASSERT_EQ(xp::level_of(static_cast<std::uint32_t>(p)).level, n);
        ASSERT_EQ(xp::level_of(static_cast<std::uint32_t>(p - 1)).level, n - 1);
    }
    // points_for_level saturates at the 64-bit maximum instead of wrapping.
    EXPECT_EQ(xp::points_for_level(0xFFFFFFFFu), 0xFFFFFFFFFFFFFFFFull);
    // The largest 32-bit total sits in the highest level whose threshold still fits in 32 bits.
    xp::Level top = xp::level_of(0xFFFFFFFFu);
    EXPECT_LT(top.progress, top.cost);
    EXPECT_LE(xp::points_for_level(top.level), 0xFFFFFFFFull);
    EXPECT_GT(xp::points_for_level(top.level + 1), 0xFFFFFFFFull);
}

TEST(Xp, OrbValues) {
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(xp::orb_values(0), V{});
    EXPECT_EQ(xp::orb_values(2), V{2});
    EXPECT_EQ(xp::orb_values(7), (V{6, 1}));
    EXPECT_EQ(xp::orb_values(100), (V{60, 25, 12, 3}));
    // Seven 60-point orbs take 420, and the rest goes into the eighth; 1000 - 420 = 580.
    EXPECT_EQ(xp::orb_values(1000), (V{60, 60, 60, 60, 60, 60, 60, 580}));
    // Amounts around 420 and the 32-bit maximum check that no points are lost and the count never
    // exceeds 8.
    for (std::uint32_t amount : {1u, 5u, 419u, 420u, 421u, 0xFFFFFFFFu}) {
        V v = xp::orb_values(amount);
        EXPECT_LE(v.size(), 8u);
        EXPECT_EQ(std::accumulate(v.begin(), v.end(), std::uint64_t{0}), amount);
    }
}
