// Touch controls in play: a movement stick on the left, a look finger elsewhere, the round and top
// buttons of the layout and the hotbar slots.

#include "touch_play.hpp"

#include <algorithm>
#include <cmath>

#include "game.hpp"
#include "touch.hpp"

namespace qm {
namespace {

// The stick reaches full deflection at this distance, and its origin is never left further away
// than this.
constexpr float STICK_RADIUS = 56.0f;
constexpr float DRAG_DISTANCE = 14.0f;   // a look finger that strays further is turning, not tapping
constexpr double HOLD_SECONDS = 0.28;    // a still look finger becomes a held attack after this...
constexpr std::uint32_t HOLD_UPDATES = 4;  // ...and this many updates
constexpr double LONG_PRESS = 0.6;       // a held hotbar slot drops one item
constexpr float LOOK_GAIN = 1.6f;

// Returns the index of the first hotbar slot that contains the point, or none.
std::optional<std::uint8_t> slot_at(const touch::Layout& lay, float x, float y) {
    for (std::size_t i = 0; i < lay.slots.size(); ++i)
        if (lay.slots[i].contains({x, y})) return std::uint8_t(i);
    return std::nullopt;
}

// A button going down. A tap that is over by the time it is seen jumps but holds nothing.
void press(TouchTrackers& t, TouchFlags& f, std::uint8_t button, bool held) {
    // Jump holds only when the finger is still down. A sneak press flips the toggle, so each tap
    // switches sneaking on or off.
    switch (button) {
        case touch::JUMP:
            f.jump_pressed = true;
            if (held) f.jump_held = true;
            break;
        case touch::SNEAK: t.touch_sneak = !t.touch_sneak; break;
        case touch::MORE: f.inventory = true; break;
        case touch::PAUSE: f.pause = true; break;
        case touch::CHAT: f.chat = true; break;
        case touch::CAMERA: f.camera = true; break;
        case touch::SWAP: f.swap = true; break;
        case touch::DROP: f.drop_pressed = true; break;
        case touch::ATTACK: f.attack_pressed = true; break;
        case touch::USE: f.use_pressed = true; break;
        case touch::MODE_CARDS: f.mode = true; break;
        default: break;
    }
}

// True when any tracked finger is resting on that button.
bool holds(const TouchTrackers& t, std::uint8_t button) {
    return std::any_of(t.touch_buttons.begin(), t.touch_buttons.end(),
                       [&](const auto& b) { return b.second == button; });
}

}  // namespace

// touch_sneak is not cleared, so the sneak toggle lasts through a reset.
void TouchTrackers::reset() {
    stick.reset();
    touch_buttons.clear();
    hotbar_touch.state = TOUCH_NONE;
    look_touch.state = TOUCH_NONE;
    look_hold = false;
}

TouchFlags read_touches(TouchTrackers& t, std::span<const plat::Touch> touches, const TouchFrame& frame) {
    // A finger whose end was never read (lifted under an overlay or while loading) is missing from
    // the shell's list: forget it, or it would steer on and block the next finger.
    const auto live = [&](std::uint64_t id) {
        return std::any_of(touches.begin(), touches.end(), [&](const plat::Touch& tc) { return tc.id == id; });
    };
    if (t.stick && !live(t.stick->id)) t.stick.reset();
    std::erase_if(t.touch_buttons, [&](const auto& b) { return !live(b.first); });
    if (t.hotbar_touch.state != TOUCH_NONE && !live(t.hotbar_touch.id)) t.hotbar_touch.state = TOUCH_NONE;
    if (t.look_touch.state != TOUCH_NONE && !live(t.look_touch.id)) {
        t.look_touch.state = TOUCH_NONE;
        // Clearing look_hold lets the next held look finger start a new attack press.
        t.look_hold = false;
    }

    TouchFlags f;
    const touch::Layout lay = touch::Layout::make(frame.width, frame.height, frame.gui_scale);
    // Fingers that were already on jump keep jump held. New presses this frame set it in press.
    f.jump_held = holds(t, touch::JUMP);

    for (const plat::Touch& tc : touches) {
        // Touch positions are divided by the display scale into the layout's units.
        const float x = tc.x / frame.display_scale, y = tc.y / frame.display_scale;
        const bool is_stick = t.stick && t.stick->id == tc.id;
        const bool is_look = t.look_touch.state != TOUCH_NONE && t.look_touch.id == tc.id;
        const bool is_hotbar = t.hotbar_touch.state != TOUCH_NONE && t.hotbar_touch.id == tc.id;
        switch (tc.phase) {
            case plat::TouchPhase::Started:
                // A new finger is claimed in order of priority: a hotbar slot, a button, the stick
                // on the left part if no stick is down, then looking if no look finger is down. A
                // finger that matches none is ignored.
                if (const auto slot = slot_at(lay, x, y)) {
                    t.hotbar_touch = {tc.id, *slot, frame.now, TOUCH_DOWN};
                    f.select = slot;
                } else if (const std::uint8_t b = lay.button_at(x, y); b != touch::NONE) {
                    t.touch_buttons.emplace_back(tc.id, b);
                    press(t, f, b, true);
                } else if (x < lay.stick_width && !t.stick) {
                    t.stick = StickTouch{tc.id, {x, y}, {x, y}};
                } else if (t.look_touch.state == TOUCH_NONE) {
                    t.look_touch = {tc.id, {x, y}, {x, y}, frame.now, 0, TOUCH_DOWN};
                }
                break;
            case plat::TouchPhase::Stationary:
            case plat::TouchPhase::Moved:
                if (is_stick) {
                    StickTouch& s = *t.stick;
                    s.current = {x, y};
                    // For example, with the origin at (100, 100) and the finger at (200, 100), d
                    // is 100, so the origin moves to (144, 100) and the deflection stays at 56.
                    const float dx = s.origin[0] - x, dy = s.origin[1] - y, d = std::hypot(dx, dy);
                    // The origin trails the finger, so turning back responds at once.
                    if (d > STICK_RADIUS)
                        s.origin = {x + dx / d * STICK_RADIUS, y + dy / d * STICK_RADIUS};
                }
                if (is_look) {
                    LookTouch& l = t.look_touch;
                    const float k = frame.sensitivity * LOOK_GAIN;
                    f.look[0] += (x - l.last[0]) * k;
                    f.look[1] += (y - l.last[1]) * k;
                    l.last = {x, y};
                    ++l.moves;
                    // A finger moved more than 14 from its start is done: it turns the view only,
                    // never tapping or holding.
                    if (std::hypot(x - l.start_pos[0], y - l.start_pos[1]) > DRAG_DISTANCE) l.state = TOUCH_DONE;
                }
                break;
            case plat::TouchPhase::Ended:
            case plat::TouchPhase::Cancelled: {
                const bool ended = tc.phase == plat::TouchPhase::Ended;
                if (is_stick) t.stick.reset();
                if (is_look) {
                    const LookTouch l = t.look_touch;
                    t.look_touch.state = TOUCH_NONE;
                    t.look_hold = false;
                    // Only an ended finger that was still a tap and was short, under 0.28 s or
                    // fewer than 4 updates, counts as a use press. A cancelled finger presses
                    // nothing.
                    if (ended && l.state == TOUCH_DOWN && (frame.now - l.start < HOLD_SECONDS || l.moves < HOLD_UPDATES))
                        f.use_pressed = true;
                } else if (ended && !is_hotbar &&
                           std::none_of(t.touch_buttons.begin(), t.touch_buttons.end(),
                                        [&](const auto& b) { return b.first == tc.id; })) {
                    // A tap where it ended; also a touch that began and ended between two frames.
                    if (const auto slot = slot_at(lay, x, y)) {
                        f.select = slot;
                    } else if (const std::uint8_t b = lay.button_at(x, y); b != touch::NONE) {
                        press(t, f, b, false);
                    } else if (x >= lay.stick_width) {
                        f.use_pressed = true;
                    }
                }
                // The finger's button entry goes whether it ended or was cancelled, so the button
                // stops being held.
                std::erase_if(t.touch_buttons, [&](const auto& b) { return b.first == tc.id; });
                if (is_hotbar) t.hotbar_touch.state = TOUCH_NONE;
                break;
            }
        }
    }

    if (t.stick) {
        const float vx = (t.stick->current[0] - t.stick->origin[0]) / STICK_RADIUS;
        const float vy = (t.stick->current[1] - t.stick->origin[1]) / STICK_RADIUS;
        const float len = std::hypot(vx, vy);
        // Deflection below a quarter of the radius moves nothing. Each direction needs more than
        // 0.38 of the unit vector, so a 45° push (0.707 on each axis) sets two flags. Sprint needs
        // a nearly straight forward push deflected more than 0.92.
        if (len > 0.25f) {
            const float nx = vx / len, ny = vy / len;
            f.forward = ny < -0.38f;
            f.back = ny > 0.38f;
            f.left = nx < -0.38f;
            f.right = nx > 0.38f;
            f.sprint = ny < -0.8f && len > 0.92f;
        }
    }

    LookTouch& l = t.look_touch;
    // A still look finger past both limits holds attack on every frame, but presses it only on the
    // first frame, which look_hold marks.
    if (l.state == TOUCH_DOWN && frame.now - l.start >= HOLD_SECONDS && l.moves >= HOLD_UPDATES) {
        f.attack_held = true;
        if (!t.look_hold) f.attack_pressed = true;
        t.look_hold = true;
    }

    HotbarTouch& h = t.hotbar_touch;
    // After 0.6 s a held slot is selected and drops one item. The slot then becomes done, so this
    // happens once per press.
    if (h.state == TOUCH_DOWN && frame.now - h.start > LONG_PRESS) {
        h.state = TOUCH_DONE;
        f.select = h.slot;
        f.drop_pressed = true;
    }

    // Fingers resting on the attack or use button hold it for as long as they stay down.
    if (holds(t, touch::ATTACK)) f.attack_held = true;
    if (holds(t, touch::USE)) f.use_held = true;
    f.sneak = t.touch_sneak;
    return f;
}

TouchFlags Game::read_touch_controls() {
    const float scale = draw2d.scale();
    // The frame carries the logical screen size, the draw scale, the player's GUI scale and touch
    // sensitivity, and the current clock time.
    const TouchFrame frame{float(shell.phys_width()) / scale,
                           float(shell.phys_height()) / scale,
                           scale,
                           settings.gui_scale,
                           settings.touch_sensitivity,
                           shell.clock()};
    return read_touches(touch_trackers, shell.touches(), frame);
}

}  // namespace qm
