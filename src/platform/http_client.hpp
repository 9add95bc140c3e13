#pragma once
// One HTTP/1.1 exchange over libcurl, run to its end on the calling thread. Redirects are
// followed here by hand so that their targets can be checked before anything is sent there.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qm::platform::http {

struct Request {
    std::string method;
    std::string url;
    std::optional<std::string> token;  // sent as "Authorization: Bearer {}"
    std::optional<std::string> body;   // JSON text
    std::chrono::milliseconds connect_timeout{8000};
    std::chrono::milliseconds total_timeout{25000};
    std::size_t max_body = 1u << 20;
    std::string ca_file;  // empty: the system's root certificates
};

struct Outcome {
    enum class Kind : std::uint8_t { Reply, ReadFailed, NoAnswer };
    Kind kind = Kind::NoAnswer;
    std::uint16_t status = 0;
    std::string body;    // raw bytes, at most max_body of them
    std::string reason;  // ReadFailed: the reading failure; NoAnswer: the failure's kind word
};

// Sets up the HTTP and TLS libraries; called before the first request thread starts.
void init();
Outcome perform(const Request& request);

// Frees the TLS library's per-thread state; a request thread calls it last.
void end_thread();

}  // namespace qm::platform::http
