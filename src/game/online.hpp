#pragma once
// The web replies that reach the shell each frame: server-page replies, the hosted join and the
// account replies. What they do to the pages is kept here apart from Game so it runs headless.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account.hpp"
#include "servers_ui.hpp"
#include "hosted.hpp"
#include "save.hpp"
#include "settings.hpp"

namespace qm::online {

inline constexpr std::string_view EXPIRED = "Your session expired. Please log in again.";
inline constexpr std::string_view OFFLINE = "Offline: could not reach the Quillmere servers.";
inline constexpr std::string_view NOT_UNDERSTOOD = "The server sent a reply the game did not understand.";

// The multiplayer pages' state that the replies change.
struct MpLines {
    MpPage& page;
    std::array<std::string, 4>& fields;
    std::optional<std::uint8_t>& focus;
    std::string& reset_email;
    std::optional<std::string>& error;
    std::optional<std::string>& info;

    // Back to the log-in page with the expired text.
    void expired();
};

// What the shell still has to do after an account reply.
struct AccountStep {
    bool save_settings = false;
    bool look_up_servers = false;  // every saved server is looked up again
    std::optional<std::string> toast;
};

AccountStep apply_account_reply(account::CallKind kind, const account::AccountReply& reply, Settings& settings,
                                MpLines lines);

// A finished status lookup.
servers_ui::Status status_of(const HttpResult& result);

// A decimal unsigned 64-bit number with an optional "+"; anything else is 0.
std::uint64_t read_seed(std::string_view text);

// The world record of a hosted join and whether the world is new (no saved player state).
std::pair<WorldData, bool> hosted_world(const hosted::JoinInfo& join);

}  // namespace qm::online
