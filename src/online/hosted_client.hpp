#pragma once
// The client side of one hosted world: a "sync" request about once a second that carries the
// player's edits, chat, hits and state, and turns the replies into events for the playing frame.
// Never blocks; every request is a `Pending` polled once per frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "hosted.hpp"
#include "http.hpp"
#include "world.hpp"

namespace qm {

// Another player of the hosted world, drawn from a smoothed position.
struct RemotePlayer {
    std::string name;  // matched exactly, case-sensitive
    std::array<float, 3> pos{};     // smoothed, drawn
    std::array<float, 3> target{};  // from the last reply
    float yaw = 0;
    float pitch = 0;
    float walk = 0;         // walk-cycle phase
    float walk_amount = 0;  // limb-swing strength, 0..1
};

struct HostedEvent {
    struct Edit {
        std::array<std::int32_t, 3> pos{};
        std::uint8_t block = 0;
    };
    struct Chat {
        std::string from;
        std::string text;
    };
    struct Message {
        std::string text;
        bool is_error = false;
    };
    struct Hit {
        std::string from;
        float damage = 0;
        float knockback_x = 0;
        float knockback_z = 0;
    };
    struct Closed {
        std::string text;
    };
    std::variant<Edit, Chat, Message, Hit, Closed> v;
};

struct OutHit {
    std::string target;
    float damage = 0;
    float knockback_x = 0;
    float knockback_z = 0;
};

struct HostedClient {
    static constexpr float SYNC_PERIOD = 1.0f;
    static constexpr std::uint32_t MAX_FAILURES = 20;

    std::optional<Pending> sync;
    std::optional<Pending> command;  // a whitelist or gamerule request; a new one replaces it
    std::string address;
    std::string name;
    std::string you;
    std::string token;
    std::string edit_seq;
    std::string chat_seq;
    std::vector<hosted::Edit> out_edits;
    std::vector<std::string> out_chat;
    std::vector<OutHit> out_hits;
    std::vector<RemotePlayer> players;
    float sync_timer = 0;
    std::uint32_t failures = 0;
    bool is_owner = false;
    bool pvp = true;

    // What the sync in flight carried; a failed sync puts it back in front of the out lists so
    // that no block change or chat line is lost to one bad reply.
    std::vector<hosted::Edit> sent_edits;
    std::vector<std::string> sent_chat;

    // True when this frame's tick will send a sync, so the caller only then builds the state.
    bool sync_due(float dt) const { return !sync && sync_timer - dt <= 0; }

    // `state` is the PlayerState text for the next sync; pass it when sync_due(dt).
    std::vector<HostedEvent> tick(float dt, Vec3 pos, float yaw, float pitch, std::optional<std::string> state);

    // Starts an owner command; a running one is abandoned.
    void start_command(const nlohmann::json& body);

    // The body of the next sync, with the out lists moved into the sent lists.
    nlohmann::json take_sync_body(Vec3 pos, float yaw, float pitch, const std::optional<std::string>& state);

private:
    void smooth(float dt);
    void apply_reply(const hosted::SyncReply& reply, std::vector<HostedEvent>& events);
    void requeue_sent();
};

}  // namespace qm
