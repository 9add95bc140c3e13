/*
 * Runs each web request on a detached worker thread that sends exactly one HttpResult into a
 * channel, and Pending::poll picks it up without waiting. prepared copies the shared Tuning and
 * body limit into each request when it is built. transfer turns the platform outcome into either a
 * reply or a text the player can read.
 */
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
    // A channel closed with no value means the worker ended without sending, which is reported as
    // an interrupted request; an empty channel gives none.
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
            // Rejecting bodies that are not valid UTF-8 here is what keeps every HttpResponse body
            // valid UTF-8.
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

namespace {

platform::http::Request prepared(Call call) {
    platform::http::Request req;
    req.method = std::move(call.method);
    req.url = std::move(call.url);
    req.token = std::move(call.token);
    req.body = std::move(call.body);
    // TUNING is read when the request is prepared, so later changes do not reach requests already
    // built.
    req.connect_timeout = TUNING.connect_timeout;
    req.total_timeout = TUNING.total_timeout;
    req.max_body = MAX_BODY;
    req.ca_file = TUNING.ca_file;
    return req;
}

template <class Work>
Pending on_worker(Work work) {
    platform::http::init();
    auto [tx, rx] = make_channel<HttpResult>();
    try {
        std::thread([work = std::move(work), tx = std::move(tx)]() mutable {
            tx.send(work());
            platform::http::end_thread();
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Could not start a web request thread: %s\n", e.what());
        // A thread that cannot start ends the program, so every returned Pending has a worker
        // behind it.
        std::exit(1);
    }
    return Pending(std::move(rx));
}

}  // namespace

Pending request(std::string method, std::string url, std::optional<std::string> token,
                std::optional<std::string> body) {
    return on_worker([req = prepared({std::move(method), std::move(url), std::move(token), std::move(body)})] {
        return transfer(req);
    });
}

Pending request_in_order(std::optional<Pending> before, std::vector<Call> calls) {
    std::vector<platform::http::Request> reqs;
    // Prepared on the calling thread before the worker starts, so all calls use the Tuning of this
    // moment.
    for (Call& c : calls) reqs.push_back(prepared(std::move(c)));
    return on_worker([before = std::move(before), reqs = std::move(reqs)]() mutable {
        // A request still running ends at the latest at its own time-out.
        while (before && !before->poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Returned only when `calls` is empty; otherwise each call runs even if the one before
        // failed, and only the last result is kept.
        HttpResult last = std::string("The request was interrupted.");
        for (const platform::http::Request& r : reqs) last = transfer(r);
        return last;
    });
}

}  // namespace http

}  // namespace qm
