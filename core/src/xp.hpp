// Experience: the cost curve that turns a point total into a level, and the split of an amount into orbs.
#pragma once

#include <cstdint>
#include <vector>

namespace qm::xp {

// Points it costs to go from `level` to `level + 1`.
std::uint32_t cost(std::uint32_t level);

// Total points needed to reach level n from 0 (saturating at the largest 64-bit value).
std::uint64_t points_for_level(std::uint32_t n);

struct Level {
    std::uint32_t level = 0;
    std::uint32_t progress = 0;  // points into the current level
    std::uint32_t cost = 8;      // points the current level needs in all

    // The filled part of the experience bar, 0 to below 1.
    float fraction() const { return static_cast<float>(progress) / static_cast<float>(cost); }
};

// The level a point total pays for, with the remainder.
Level level_of(std::uint32_t total);

// At most 8 orb values that add up to the amount.
std::vector<std::uint32_t> orb_values(std::uint32_t amount);

}  // namespace qm::xp
