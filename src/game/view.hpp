#pragma once
// The play camera: the local player's eye in first person, or a point pulled back from it in either
// third-person view, with bobbing, shake, the hurt roll and the field-of-view widening. Computed
// fresh from its inputs every call; it keeps nothing.

#include <cstdint>

#include "blocks.hpp"
#include "vertex.hpp"

namespace qm {

struct Player;
struct Session;
struct Settings;
struct World;

namespace view {

// What the shell tells the camera about this frame.
struct Screen {
    float width = 1.0f;
    float height = 1.0f;
    double clock = 0.0;  // seconds since the shell opened
};

// The blocks the third-person pull-in treats as open space in a single-cell test.
bool camera_see_through(Block block);

// The camera of a world, a player's body and the session's perspective (0 first person, 1 from behind,
// 2 from the front) and shake strength.
Cam camera(const World& world, const Player& player, std::uint8_t perspective, float shake, const Settings& settings,
           const Screen& screen);

// The session's camera for this frame.
Cam session_camera(const Session& session, const Settings& settings, const Screen& screen);

}  // namespace view
}  // namespace qm
