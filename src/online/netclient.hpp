#pragma once
// The direct multiplayer client: one connection thread per server that only moves texts, and the
// main-thread side that encodes, decodes and predicts.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel.hpp"
#include "net.hpp"

namespace qm {

namespace netclient {

using Welcome = ServerMsg::Welcome;

// What the connection thread reports. Closed is always the last event of a connection.
struct Event {
    enum class Kind : std::uint8_t { Open, Text, Closed };
    Kind kind = Kind::Open;
    std::string text;  // Text: the frame; Closed: the reason shown to the player
};

inline constexpr std::uint16_t DEFAULT_PORT = 25600;
inline constexpr std::size_t MAX_PENDING = 600;

// Connection knobs; tests name their own certificate authority and shorten the waits.
struct Tuning {
    std::string ca_file;  // empty: the system's root certificates
    int receive_ms = 5;
};
inline Tuning TUNING;

// The WebSocket URL of a typed address (already trimmed).
std::string url_for(std::string_view address);

namespace imp {
// The connection thread's body.
void run(std::string url, Sender<Event> events, Receiver<std::string> outgoing);
}  // namespace imp

}  // namespace netclient

struct Connection {
    // Starts the detached connection thread.
    static void open(std::string url, Sender<netclient::Event> events, Receiver<std::string> outgoing);
};

// One sent input the server has not acknowledged yet, with the position predicted after it.
struct PendingInput {
    std::uint32_t seq = 0;
    std::array<float, 3> pos{};
};

struct NetEvent {
    enum class Kind : std::uint8_t { Welcome, Correction, BlockChanged, Disconnected };
    Kind kind = Kind::Disconnected;
    netclient::Welcome welcome;      // Welcome
    std::array<float, 3> delta{};    // Correction
    std::array<std::int32_t, 3> pos{};  // BlockChanged
    std::uint8_t block = 0;             // BlockChanged
    std::string text;                   // Disconnected
};

struct NetClient {
    Receiver<netclient::Event> events;
    Sender<std::string> outgoing;
    std::deque<PendingInput> pending;
    std::string address;
    std::optional<ClientMsg::Hello> hello;
    std::optional<float> ping_ms;
    std::uint32_t seq = 0;
    float ping_timer = 0;
    bool welcomed = false;

    // Opens a connection to the typed address (trimmed here) that greets the server with `hello`.
    static NetClient connect(std::string_view address, ClientMsg::Hello hello);

    void send(const ClientMsg& msg);
    // Keeps at most MAX_PENDING entries, dropping the oldest.
    void push_pending(PendingInput input);
    // Never blocks; `now` is the shell's clock in seconds.
    std::vector<NetEvent> poll(double now);
};

}  // namespace qm
