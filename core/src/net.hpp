#pragma once
// The direct multiplayer protocol: one JSON object per WebSocket text frame. Client and server
// messages, their encoding and strict decoding, and the packed movement keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "player.hpp"

namespace qm {

namespace net {

inline constexpr std::uint32_t PROTOCOL_VERSION = 1;
inline constexpr std::size_t MAX_MESSAGE = 64u << 20;  // bytes of one text frame
inline constexpr float MAX_COORD = 30'000'000.0f;
inline constexpr std::int32_t MAX_CHUNK = 30'000'000 / 16;  // chunk coordinates of the world's limits

// Bit i of the result is flag i of the movement record, in its field order.
std::uint8_t pack_keys(const MoveInput& input);

}  // namespace net

// Everything the game sends to a game server.
struct ClientMsg {
    struct Hello {
        std::uint32_t version = net::PROTOCOL_VERSION;
        std::optional<std::string> token;
        std::string name;
        bool auto_jump = false;
    };
    struct Input {
        std::uint32_t seq = 0;
        float dt = 0;
        std::uint8_t keys = 0;
        float yaw = 0;
        float pitch = 0;
    };
    struct SetBlock {
        std::array<std::int32_t, 3> pos{};
        std::uint8_t block = 0;
    };
    struct Respawn {};
    struct Ping {
        double t = 0;
    };

    std::variant<Hello, Input, SetBlock, Respawn, Ping> msg;

    // Compact JSON, "type" first, then the fields in their order; non-finite floats as null.
    std::string encode() const;
};

// Everything the game understands from a game server.
struct ServerMsg {
    struct ChunkEdits {
        std::int32_t cx = 0;
        std::int32_t cz = 0;
        std::vector<std::uint32_t> cells;  // packed chunk edit cells

        bool operator==(const ChunkEdits&) const = default;
    };
    struct Welcome {
        std::uint32_t version = 0;
        std::uint32_t player_id = 0;
        std::string name;
        std::string world_name;
        std::uint64_t seed = 0;
        std::array<float, 3> spawn{};
        std::vector<ChunkEdits> edits;
    };
    struct State {
        std::uint32_t ack = 0;
        std::array<float, 3> pos{};
        std::array<float, 3> vel{};
    };
    struct BlockChanged {
        std::array<std::int32_t, 3> pos{};
        std::uint8_t block = 0;
    };
    struct Pong {
        double t = 0;
    };
    struct Kick {
        std::string reason;
    };

    std::variant<Welcome, State, BlockChanged, Pong, Kick> msg;

    // One received text frame, or why it was refused.
    static std::variant<ServerMsg, std::string> decode(std::string_view text);
};

}  // namespace qm
