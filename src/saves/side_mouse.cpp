/*
 * Holds the extra mouse buttons' bit masks, starting with none held.
 */
#include "side_mouse.hpp"

namespace qm::side_mouse {

std::uint8_t CURRENT = 0;
std::uint8_t PREVIOUS = 0;

}  // namespace qm::side_mouse
