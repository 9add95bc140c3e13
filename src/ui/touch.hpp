#pragma once
// Where the on-screen touch controls of a frame sit.

#include <array>
#include <cstdint>
#include <string_view>

#include "touch_state.hpp"
#include "ui.hpp"

namespace qm::touch {

struct Circle {
    float cx = 0, cy = 0, radius = 0;
};

struct TopButton {
    ui::Rect rect;
    std::string_view label;
};

// Ids of the controls as `Layout::button_at` gives them.
inline constexpr std::uint8_t JUMP = 0, SNEAK = 1, MORE = 2, PAUSE = 3, CHAT = 4, CAMERA = 5, SWAP = 6, DROP = 7,
                              ATTACK = 8, USE = 9, MODE_CARDS = 10, NONE = 255;

// The on-screen controls of one frame, in logical pixels. The hotbar row and the "..." square
// follow the interface scale; the top buttons and the circles keep their size.
struct Layout {
    std::array<TopButton, 6> top;  // "II", "Chat", "Cam", "Swap", "Drop", "Mode"
    ui::Rect more;
    std::array<ui::Rect, 9> slots;
    Circle jump, sneak, attack, use;
    float stick_width = 0;  // touches starting left of this drive the movement stick

    static Layout make(float width, float height, float scale);
    // The control under a point, NONE when there is none; hotbar slots are not controls here.
    std::uint8_t button_at(float x, float y) const;
};

}  // namespace qm::touch
