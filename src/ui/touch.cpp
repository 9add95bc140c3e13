/*
 * Places the touch controls for a given screen size and scale, and finds the control under a touch
 * point. make builds the rectangles and circles; button_at tests circles, the "..." square and the
 * top buttons, in that order, and returns an id from touch.hpp.
 */
#include "touch.hpp"

#include <cmath>

namespace qm::touch {

Layout Layout::make(float W, float H, float s) {
    Layout l;
    const std::array<std::string_view, 6> labels{"II", "Chat", "Cam", "Swap", "Drop", "Mode"};
    for (std::size_t i = 0; i < labels.size(); ++i) l.top[i] = {{10.0f + 54.0f * float(i), 10, 46, 38}, labels[i]};
    const float e = 46.0f * s;
    // Nine slots of side e plus eight gaps of 4·s; at s = 1 and W = 800, total is 446 and the row
    // starts at x = 177.
    const float total = 9.0f * e + 32.0f * s;
    const float left = W / 2.0f - total / 2.0f;
    const float row_y = H - e - 14.0f * s;
    for (std::size_t i = 0; i < l.slots.size(); ++i) l.slots[i] = {left + float(i) * (e + 4.0f * s), row_y, e, e};
    l.more = {left + total + 10.0f, row_y, e, e};
    l.jump = {W - 78.0f, H - 112.0f, 40.0f};
    l.sneak = {W - 78.0f, H - 210.0f, 32.0f};
    l.attack = {W - 176.0f, H - 150.0f, 36.0f};
    l.use = {W - 176.0f, H - 250.0f, 36.0f};
    l.stick_width = 0.4f * W;
    return l;
}

std::uint8_t Layout::button_at(float x, float y) const {
    // Circles first, with a touch target 15 % beyond their drawn edge.
    const std::array<std::pair<const Circle*, std::uint8_t>, 4> circles{
        {{&jump, JUMP}, {&sneak, SNEAK}, {&attack, ATTACK}, {&use, USE}}};
    // Circles are tested first, so where they overlap a rectangle the circle wins; jump, radius
    // 40, reacts up to 46 from its centre.
    for (const auto& [c, id] : circles) {
        if (std::hypot(x - c->cx, y - c->cy) <= 1.15f * c->radius) return id;
    }
    const ui::Point p{x, y};
    if (more.contains(p)) return MORE;
    const std::array<std::uint8_t, 6> top_ids{PAUSE, CHAT, CAMERA, SWAP, DROP, MODE_CARDS};
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (top[i].rect.contains(p)) return top_ids[i];
    }
    return NONE;
}

}  // namespace qm::touch
