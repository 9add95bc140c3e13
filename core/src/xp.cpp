/*
 * Implements the experience curve, which costs 8 + 3·level points below level 20 and 6·level − 52
 * from 20 on; both pieces give 68 at level 20. level_of walks the curve one level at a time, and
 * points_for_level sums it in closed form.
 */
#include "xp.hpp"

#include <array>
#include <limits>

namespace qm::xp {

namespace {
constexpr std::array<std::uint32_t, 5> ORB_SIZES = {60, 25, 12, 6, 3};
constexpr std::uint64_t BELOW_20 = 730;  // 8 + 11 + ... + 65
}  // namespace

std::uint32_t cost(std::uint32_t level) {
    if (level < 20) return 8 + 3 * level;
    // 6n - 52 passes 2^32 only for levels no 32-bit total can reach; saturate anyway.
    std::uint64_t c = 6ull * level - 52;
    return c > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(c);
}

std::uint64_t points_for_level(std::uint32_t n) {
    if (n == 0) return 0;
    std::uint64_t k = n;
    if (n <= 20) return 8 * k + 3 * k * (k - 1) / 2;
    // 730 + the sum over levels 20 .. n-1 of (6k - 52) = 730 + 3n^2 - 55n - 100.
    unsigned __int128 m = n;
    // For n = 21 this gives 730 + 1323 − 1155 − 100 = 798, which is 730 + cost(20); 3n² alone
    // exceeds 64 bits near the top of the 32-bit range.
    unsigned __int128 total = BELOW_20 + 3 * m * m - 55 * m - 100;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    return total > MAX ? MAX : static_cast<std::uint64_t>(total);
}

Level level_of(std::uint32_t total) {
    Level out;
    std::uint32_t remaining = total;
    // A total of 10 pays level 0's 8 and leaves 2 of level 1's 11; a total of 0 gives level 0 with
    // progress 0 and cost 8.
    for (;;) {
        std::uint32_t c = cost(out.level);
        if (remaining < c) {
            out.progress = remaining;
            out.cost = c;
            return out;
        }
        remaining -= c;
        ++out.level;
    }
}

std::vector<std::uint32_t> orb_values(std::uint32_t amount) {
    std::vector<std::uint32_t> out;
    std::uint32_t left = amount;
    // Picks the largest size not above what is left, or the whole rest once it is below 3. After
    // seven orbs, any remainder becomes an eighth value that can exceed 60. For example, 100 gives
    // 60, 25, 12, 3.
    while (left > 0 && out.size() < 7) {
        std::uint32_t orb = left;
        for (std::uint32_t size : ORB_SIZES) {
            if (size <= left) {
                orb = size;
                break;
            }
        }
        out.push_back(orb);
        left -= orb;
    }
    if (left > 0) out.push_back(left);
    return out;
}

}  // namespace qm::xp
