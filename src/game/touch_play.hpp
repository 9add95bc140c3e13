#pragma once
// Touch controls in play: the fingers followed between frames and what one frame's touches mean.
// Kept apart from Game and the shell so a sequence of touches can be replayed headless.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "shell.hpp"

namespace qm {

// Tracker states: a finger that is down, one whose long press or drag has begun, and no finger.
inline constexpr std::uint8_t TOUCH_DOWN = 0, TOUCH_DONE = 1, TOUCH_NONE = 2;

struct StickTouch {
    std::uint64_t id = 0;
    std::array<float, 2> origin{0, 0};
    std::array<float, 2> current{0, 0};
};

struct HotbarTouch {
    std::uint64_t id = 0;
    std::uint8_t slot = 0;
    double start = 0;                  // shell clock
    std::uint8_t state = TOUCH_NONE;  // down, long press done, none
};

struct LookTouch {
    std::uint64_t id = 0;
    std::array<float, 2> last{0, 0};
    std::array<float, 2> start_pos{0, 0};
    double start = 0;  // shell clock
    std::uint32_t moves = 0;
    std::uint8_t state = TOUCH_NONE;  // tap, drag, none
};

// The touches followed between frames in play.
struct TouchTrackers {
    std::optional<StickTouch> stick;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> touch_buttons;  // (touch id, layout button id)
    HotbarTouch hotbar_touch;
    LookTouch look_touch;
    bool touch_sneak = false;  // sneaking toggled on by the sneak button
    bool look_hold = false;    // the look touch already counts as a held attack

    // Forgets every finger; the sneak toggle stays as it was.
    void reset();
};

// What the touches of one frame ask for.
struct TouchFlags {
    std::optional<std::uint8_t> select;
    bool forward = false, back = false, left = false, right = false, sprint = false;
    bool jump_pressed = false, jump_held = false;
    bool sneak = false;
    std::array<float, 2> look{0, 0};  // logical pixels, sensitivity applied
    bool attack_pressed = false, attack_held = false;
    bool use_pressed = false, use_held = false;
    bool drop_pressed = false;
    bool swap = false, inventory = false, pause = false, chat = false, camera = false, mode = false;
};

struct TouchFrame {
    float width = 0, height = 0;  // logical screen size
    float display_scale = 1;      // physical pixels per logical pixel
    float gui_scale = 1;
    float sensitivity = 1;  // the "touch_sensitivity" setting
    double now = 0;         // shell clock
};

// Reads one frame's touches, in the shell's order, updating the trackers.
TouchFlags read_touches(TouchTrackers& t, std::span<const plat::Touch> touches, const TouchFrame& frame);

}  // namespace qm
