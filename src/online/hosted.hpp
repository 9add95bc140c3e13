#pragma once
// The hosted-server endpoint of the web API: request builders, the reply reader and the records
// of its replies.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http.hpp"
#include "items.hpp"

namespace qm {

// A failed request as the game shows it. `kind` is "network", "parse", "http" or the service's own code.
struct ApiError {
    std::string kind;
    std::string message;

    bool operator==(const ApiError&) const = default;
};

namespace hosted {

using Json = nlohmann::json;

// The body of an error reply.
struct ErrorBody {
    std::string error;
    std::string message;

    static std::optional<ErrorBody> read(std::string_view text);
};

// The public record of one hosted server; every key has a default.
struct ServerInfo {
    bool found = false;
    std::string address;
    std::string name;
    std::string motd;
    std::string gamemode;
    std::string owner;
    bool whitelist = false;
    bool pvp = true;
    std::uint32_t online = 0;
    std::uint32_t max_players = 0;

    static std::optional<ServerInfo> read(const Json& v);
    bool operator==(const ServerInfo&) const = default;
};

using Edit = std::array<std::int32_t, 4>;  // x, y, z, block

// The reply of "join".
struct JoinInfo {
    ServerInfo server;
    std::string seed;
    bool is_owner = false;
    std::string you;
    std::vector<Edit> edits;
    std::string edit_seq;
    std::string chat_seq;
    std::optional<std::string> state;  // a PlayerState as JSON text

    static std::optional<JoinInfo> read(const Json& v);
};

// One other player on the server.
struct SyncPlayer {
    std::string name;
    float pos[3] = {0, 0, 0};
    float yaw = 0;
    float pitch = 0;

    static std::optional<SyncPlayer> read(const Json& v);
};

struct SyncHit {
    std::string attacker;
    float damage = 0;
    float knockback_x = 0;
    float knockback_z = 0;
};

// The reply of "sync".
struct SyncReply {
    std::vector<Edit> edits;
    std::string edit_seq;
    std::vector<std::pair<std::string, std::string>> chat;  // sender, text
    std::string chat_seq;
    std::vector<SyncPlayer> players;
    std::vector<SyncHit> hits;
    bool pvp = true;

    static std::optional<SyncReply> read(const Json& v);
};

// The player's state on one hosted server, as the service stores it.
struct PlayerState {
    std::vector<Slot> inventory;
    float hp = 0;
    float food = 0;
    float saturation = 0;
    std::uint32_t xp = 0;
    float pos[3] = {0, 0, 0};
    float yaw = 0;
    float pitch = 0;
    bool flying = false;
    std::string mode;

    static std::optional<PlayerState> read(std::string_view text);
    // Compact, keys in the record's order; a float that is not finite is written as null.
    std::string to_json() const;
};

// "POST {base}/v1/servers" with the body, carrying the token when given.
Pending call(std::optional<std::string> token, const Json& body);
// The bodies posted one after another, each once the one before has its answer or has failed, all
// after `before` has finished; the Pending gives the last one's result.
Pending call_in_order(std::optional<Pending> before, const std::string& token, const std::vector<Json>& bodies);
Pending mine(std::string token);
Pending lookup(std::string_view address);

// Trimmed, lower case, without leading scheme prefixes and trailing slashes.
std::string normalize(std::string_view address);

// A reply as a JSON value, or what went wrong.
std::variant<Json, ApiError> parse(const HttpResult& result);

// The body of an owner command typed in chat ("/gamerule ..." or "/whitelist ..."); none for other text.
std::optional<Json> command_body(std::string_view address, std::string_view command);

}  // namespace hosted

}  // namespace qm
