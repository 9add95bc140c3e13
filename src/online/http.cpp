#include "http.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "env.hpp"
#include "http_client.hpp"

namespace qm {

std::optional<HttpResult> Pending::poll() {
    std::optional<HttpResult> out;
    if (rx_.try_recv(out) == Recv::Closed) return HttpResult{std::string("The request was interrupted.")};
    return out;
}

namespace http {

namespace {

HttpResult transfer(const platform::http::Request& req) {
    using Kind = platform::http::Outcome::Kind;
    platform::http::Outcome o = platform::http::perform(req);
    switch (o.kind) {
        case Kind::Reply:
            if (!env::valid_utf8(o.body)) return "Bad response from server: stream did not contain valid UTF-8";
            return HttpResponse{o.status, std::move(o.body)};
        case Kind::ReadFailed:
            return "Bad response from server: " + o.reason;
        case Kind::NoAnswer:
            break;
    }
    return "Could not reach the Quillmere servers (" + o.reason + ").";
}

}  // namespace

Pending request(std::string method, std::string url, std::optional<std::string> token,
                std::optional<std::string> body) {
    platform::http::Request req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.token = std::move(token);
    req.body = std::move(body);
    req.connect_timeout = TUNING.connect_timeout;
    req.total_timeout = TUNING.total_timeout;
    req.max_body = MAX_BODY;
    req.ca_file = TUNING.ca_file;

    platform::http::init();
    auto [tx, rx] = make_channel<HttpResult>();
    try {
        std::thread([req = std::move(req), tx = std::move(tx)]() mutable {
            tx.send(transfer(req));
            platform::http::end_thread();
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Could not start a web request thread: %s\n", e.what());
        std::exit(1);
    }
    return Pending(std::move(rx));
}

}  // namespace http

}  // namespace qm
