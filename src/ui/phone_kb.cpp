#include "phone_kb.hpp"

#include "touch.hpp"

namespace qm::phone_kb {

thread_local State STATE;

void want_open() {
    if (touch::active()) STATE.want_open = true;
}

void frame_start() {
    STATE.submit = false;
    STATE.want_open = false;
    STATE.backspaces = 0;
}

void frame_end() {
    if (STATE.want_open == STATE.was_open) return;
    STATE.was_open = STATE.want_open;
    if (!STATE.was_open) STATE.chars.clear();
}

}  // namespace qm::phone_kb
