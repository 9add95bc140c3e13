/*
 * Mode 1 forces touch on, 2 off; otherwise a seen touch decides.
 */
#include "touch_state.hpp"

namespace qm::touch {

thread_local std::uint8_t MODE = 0;
thread_local bool SEEN = false;

bool active() {
    if (MODE == 1) return true;
    if (MODE == 2) return false;
    return SEEN;
}

}  // namespace qm::touch
