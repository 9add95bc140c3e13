#pragma once
// The direct multiplayer client: one connection thread per server that only moves texts, and the
// main-thread side that encodes, decodes and predicts.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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

// What the connection thread reports. Closed is always the last event of a connection. Received
// frames are decoded on the connection thread, so that no message, however large or deep, costs
// the frame its time.
struct Event {
    enum class Kind : std::uint8_t { Open, Message, Closed };
    Kind kind = Kind::Open;
    std::string text;    // Closed: the reason shown to the player
    std::optional<ServerMsg> msg{};  // Message
    std::size_t weight = 0;  // Message: what it counts against the backlog
    // Open: a redirect led to another scheme, host or port, which gets no account token.
    bool elsewhere = false;
};

// Bytes of received messages the game has not taken yet; shared by the connection thread and the
// client.
using Backlog = std::shared_ptr<std::atomic<std::size_t>>;

inline constexpr std::uint16_t DEFAULT_PORT = 25600;
inline constexpr std::size_t MAX_PENDING = 600;

// Connection knobs; tests name their own certificate authority and shorten the waits.
struct Tuning {
    std::string ca_file;  // empty: the system's root certificates
    int receive_ms = 5;
    // A server that sends faster than the frames take its messages in is dropped past this.
    std::size_t max_backlog = 2 * net::MAX_MESSAGE;
};
inline Tuning TUNING;

// The WebSocket URL of a typed address (already trimmed).
std::string url_for(std::string_view address);

inline const std::string OVERFLOW_TEXT = "The server sent more than the game could take in.";

namespace imp {
// The connection thread's body.
void run(std::string url, Sender<Event> events, Receiver<std::string> outgoing, Backlog backlog);
// One received text frame as the event it becomes; none when it does not decode.
std::optional<Event> received(std::string_view text);
}  // namespace imp

}  // namespace netclient

struct Connection {
    // Starts the detached connection thread.
    static void open(std::string url, Sender<netclient::Event> events, Receiver<std::string> outgoing,
                     netclient::Backlog backlog);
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
    netclient::Backlog backlog = std::make_shared<std::atomic<std::size_t>>(0);

    // Opens a connection to the typed address (trimmed here) that greets the server with `hello`.
    static NetClient connect(std::string_view address, ClientMsg::Hello hello);

    void send(const ClientMsg& msg);
    // Keeps at most MAX_PENDING entries, dropping the oldest.
    void push_pending(PendingInput input);
    // Never blocks; `now` is the shell's clock in seconds.
    std::vector<NetEvent> poll(double now);
};

}  // namespace qm
