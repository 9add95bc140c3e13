#pragma once
// The bridge to an on-screen keyboard. A platform that has one shows it while `was_open` is set and
// feeds `chars`, `backspaces` and `submit`; the text helpers read them like the hardware keyboard.

#include <cstdint>
#include <deque>

namespace qm::phone_kb {

struct State {
    std::deque<char32_t> chars;     // typed, not yet taken
    std::uint32_t backspaces = 0;   // Backspace presses not yet taken
    bool submit = false;            // Enter was given
    bool want_open = false;         // a focused text field or the chat line asked for it since the last frame end
    bool was_open = false;          // `want_open` at the end of the previous frame update
};

// Main-thread cell; borrow it only for single reads or changes, never across calls.
extern thread_local State STATE;

// Asks for the keyboard for this frame; does nothing unless touch controls are on.
void want_open();

// Early in the frame update: the per-frame presses start over, typed text stays.
void frame_start();
// At the very end of the frame update: the open state follows the requests made since the last
// frame end, which are then cleared; closing drops characters that were never taken.
void frame_end();

}  // namespace qm::phone_kb
