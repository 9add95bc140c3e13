#include "phone_kb.hpp"

#include "touch.hpp"

namespace qm::phone_kb {

thread_local State STATE;

void want_open() {
    if (touch::active()) STATE.want_open = true;
}

void frame_start() {
    STATE.submit = false;
    STATE.backspaces = 0;
}

void frame_end() {
    // Fields ask while the pages draw, after this point of the frame: their request is read here
    // one frame later, and only then cleared.
    const bool want = STATE.want_open;
    STATE.want_open = false;
    if (want == STATE.was_open) return;
    STATE.was_open = want;
    if (!want) STATE.chars.clear();
}

}  // namespace qm::phone_kb
