#pragma once
// The two extra mouse buttons, which reach the game outside the normal button events.

#include <cstdint>

namespace qm::side_mouse {

// Bit 0 the first extra button (bound as side button 4), bit 1 the second (side button 5).
// Written by the frame loop once per frame on the main thread, before the in-game update.
extern std::uint8_t CURRENT;   // held in this frame
extern std::uint8_t PREVIOUS;  // held in the frame before

}  // namespace qm::side_mouse
