#include "icon.hpp"

#include <cmath>

namespace qm::icon {

std::vector<std::uint8_t> paint(int size) {
    std::vector<std::uint8_t> px(std::size_t(size) * std::size_t(size) * 4);
    const float tilt = 0.12f;  // a few degrees
    const float ct = std::cos(tilt), st = std::sin(tilt);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Sample at the pixel centre in a unit square.
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            std::uint8_t r = 196, g = 9, b = 9;  // red field
            const float du = u - 0.5f, dv = v - 0.68f;
            if (du * du + dv * dv < 0.26f * 0.26f) r = 233, g = 92, b = 68;  // salmon disc
            const float su = (u - 0.5f) * ct + (v - 0.4f) * st, sv = -(u - 0.5f) * st + (v - 0.4f) * ct;
            if (std::abs(su) < 0.24f && std::abs(sv) < 0.24f) r = g = b = 0;  // tilted black square
            // Jagged spikes along the bottom edge.
            const float tooth = std::abs(std::fmod(u * 6.0f, 1.0f) - 0.5f) * 2.0f;
            if (v > 0.86f + 0.1f * tooth) r = g = b = 58;
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
    return px;
}

}  // namespace qm::icon
