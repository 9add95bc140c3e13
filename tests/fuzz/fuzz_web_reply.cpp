// Replies of the web service: every reader of a reply body, as a success and as an error reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "account.hpp"
#include "hosted.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qm;
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto ok = hosted::parse(HttpResult{HttpResponse{200, body}});
    if (const auto* v = std::get_if<hosted::Json>(&ok)) {
        (void)hosted::ServerInfo::read(*v);
        (void)hosted::JoinInfo::read(*v);
        (void)hosted::SyncReply::read(*v);
    }
    (void)hosted::parse(HttpResult{HttpResponse{409, body}});
    if (const auto state = hosted::PlayerState::read(body)) (void)state->to_json();
    (void)account::AuthResponse::read(body);
    (void)account::read_account(body);
    return 0;
}
