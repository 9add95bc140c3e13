#pragma once
// The window icon, painted from a few shapes so that every size shows the same picture.

#include <cstdint>
#include <vector>

namespace qm::icon {

// A square RGBA picture, rows from the top, every pixel opaque.
std::vector<std::uint8_t> paint(int size);

}  // namespace qm::icon
