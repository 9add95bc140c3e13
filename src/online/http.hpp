#pragma once
// Web requests to the game's web service, each on a worker thread of its own. The caller keeps the
// `Pending` and polls it once per frame; nothing here ever blocks the frame.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "channel.hpp"

namespace qm {

// One reply of the web service, whatever its status: error statuses are replies too.
struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;  // valid UTF-8, at most http::MAX_BODY bytes

    bool operator==(const HttpResponse&) const = default;
};

// A reply or the text of a failed transfer.
using HttpResult = std::variant<HttpResponse, std::string>;

// The receiving end of one request. Dropping it abandons the request; the worker still runs to its
// end and its message is discarded.
class Pending {
public:
    explicit Pending(Receiver<HttpResult> rx) : rx_(std::move(rx)) {}
    std::optional<HttpResult> poll();

private:
    Receiver<HttpResult> rx_;
};

namespace http {

inline constexpr std::size_t MAX_BODY = 1u << 20;

// Transfer limits; tests shorten the time-outs and name their own certificate authority.
struct Tuning {
    std::chrono::milliseconds connect_timeout{8000};
    std::chrono::milliseconds total_timeout{25000};
    std::string ca_file;  // empty: the system's root certificates
};
inline Tuning TUNING;

Pending request(std::string method, std::string url, std::optional<std::string> token,
                std::optional<std::string> body);

// One request of a series.
struct Call {
    std::string method;
    std::string url;
    std::optional<std::string> token;
    std::optional<std::string> body;
};

// Runs the calls one after another on one worker thread, each once the one before has its answer
// or has failed, all after `before` (a request already running) has finished. The Pending gives
// the last call's result.
Pending request_in_order(std::optional<Pending> before, std::vector<Call> calls);

}  // namespace http

}  // namespace qm
