#pragma once
// A WebSocket client connection over Boost.Beast: plain TCP for "ws://", TLS with certificate and
// host-name checks for "wss://". Used by one thread at a time.

#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace qm::platform::ws {

struct Options {
    std::string ca_file;  // empty: the system's root certificates
    std::chrono::milliseconds connect_timeout{15000};  // per connection attempt, handshake included
    int max_redirects = 5;
};

// Frees the TLS library's per-thread state; a connection thread calls it last.
void end_thread();
// Sets up the TLS library so that its state outlives connection threads still closing at exit;
// called on the thread that starts connections.
void init();

class Socket {
public:
    struct Read {
        enum class Kind : unsigned char { Text, Close, Timeout, Error };
        Kind kind = Kind::Timeout;
        std::string text;  // Text: the message; Close: the reason; Error: the description
    };

    // A connected socket or the description of why there is none. Handshake redirects are
    // followed, each checked again; never from "wss://" to "ws://".
    static std::variant<std::unique_ptr<Socket>, std::string> connect(const std::string& url, const Options& options);

    // Whether a redirect on the way led to another scheme, host or port than the URL given: what
    // was meant for that server alone (its account token) must not be sent here.
    bool left_origin() const;

    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool write_text(const std::string& text);
    // Waits at most `wait` for one message; binary and control frames read as Timeout.
    Read read(std::chrono::milliseconds wait);
    // Sends a close frame and waits briefly for it to leave.
    void close();

    struct Impl;

private:
    explicit Socket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm::platform::ws
