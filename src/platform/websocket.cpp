/*
 * Turns Boost.Beast's asynchronous WebSocket calls into blocking ones: each public call starts one
 * async operation on the connection's own io_context, then runs that context in bounded slices
 * until the completion handler sets a flag or a time limit passes. connect parses the URL and
 * builds a fresh Impl for each attempt. It runs resolve, TCP connect, optional TLS and the
 * upgrade, and on a 3xx reply loops again with the redirect target. After that, read keeps at most
 * one async_read pending across calls, so a read that timed out is resumed rather than restarted;
 * write_text and close drive their own operations on the same context.
 */
#include "websocket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/crypto.h>
#include <mutex>
#include <openssl/ssl.h>

#include <optional>

namespace qm::platform::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

// Largest message a read accepts, passed to read_message_max on both stream kinds: 64 << 20 =
// 67,108,864 bytes.
constexpr std::size_t MAX_MESSAGE = 64u << 20;
// How long a closing handshake the stream began by itself may wait for the server to let go.
constexpr std::chrono::milliseconds CLOSE_WAIT{100};

struct Url {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string target;  // path and query, at least "/"
};

std::optional<Url> parse_url(const std::string& url) {
    Url u;
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        u.tls = true;
        rest = url.substr(6);
    } else {
        return std::nullopt;
    }
    // The authority ends at the first '/', '?' or '#'; with none of them the whole remainder is
    // the authority and the target is "/".
    const std::size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    u.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (u.target[0] != '/') u.target = "/" + u.target;
    if (const std::size_t hash = u.target.find('#'); hash != std::string::npos) u.target.resize(hash);
    if (authority.find('@') != std::string::npos) return std::nullopt;
    std::string port;
    // Bracketed IPv6 literal: the host is stored without brackets, and whatever follows ']' must
    // be empty or ':' plus a port.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        u.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // Otherwise the first colon splits host from port, and everything after it, colons
        // included, must then pass the digit check below.
        const std::size_t colon = authority.find(':');
        u.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (u.host.empty()) return std::nullopt;
    if (port.empty()) port = u.tls ? "443" : "80";
    // The five-character cap comes before stoi, so the conversion cannot overflow; port 0 and
    // values above 65535 give nullopt.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535 ||
        std::stoi(port) == 0)
        return std::nullopt;
    // Going through stoi drops leading zeros, so "080" and "80" become the same port string for
    // same_origin.
    u.port = std::to_string(std::stoi(port));
    return u;
}

// Scheme, host and port must all match; hosts are compared after lower-casing ASCII letters only,
// ports as normalised strings.
bool same_origin(const Url& a, const Url& b) {
    const auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return s;
    };
    return a.tls == b.tls && lower(a.host) == lower(b.host) && a.port == b.port;
}

// A redirect target: absolute (ws, wss, http, https) or a path on the same host.
std::optional<std::string> redirect_target(const Url& from, std::string location) {
    for (const auto& [web, sock] : {std::pair{"http://", "ws://"}, std::pair{"https://", "wss://"}})
        if (location.rfind(web, 0) == 0) location = sock + location.substr(std::string(web).size());
    if (location.rfind("ws://", 0) == 0 || location.rfind("wss://", 0) == 0) return location;
    if (!location.empty() && location[0] == '/' && (location.size() < 2 || location[1] != '/')) {
        const bool v6 = from.host.find(':') != std::string::npos;
        return std::string(from.tls ? "wss://" : "ws://") + (v6 ? "[" + from.host + "]" : from.host) + ":" +
               from.port + location;
    }
    return std::nullopt;
}

using Plain = websocket::stream<beast::tcp_stream>;
using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

// Per-connection state shared by all calls: the io_context every operation runs on, the TLS
// context, and the stream; connect sets either plain or tls, never both.
struct Socket::Impl {
    asio::io_context ioc;
    asio::ssl::context ssl{asio::ssl::context::tls_client};
    std::unique_ptr<Plain> plain;
    std::unique_ptr<Tls> tls;

    beast::flat_buffer buffer;
    // Stays true across read calls that time out, so no second async_read is started over the one
    // still pending.
    bool reading = false;
    bool read_done = false;
    bool read_text = false;
    // Set when the stream began a closing handshake by itself; past it the wait is cut.
    std::optional<std::chrono::steady_clock::time_point> closing_until;
    // Set once read has shut the TCP socket after CLOSE_WAIT; it changes how the finished read is
    // reported.
    bool cut_short = false;
    error_code read_ec;
    // Copied from connect's redirect tracking and returned by Socket::left_origin.
    bool left_origin = false;

    // Runs the io context until `done` holds or the time is up.
    template <class Done>
    bool run_until(Done done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            ioc.restart();
            ioc.run_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
        }
        return true;
    }

    // Calls f with whichever stream exists; with neither set, f is not called.
    template <class F>
    void with_stream(F f) {
        if (plain) f(*plain);
        else if (tls) f(*tls);
    }
};

// call_once makes repeated or concurrent calls set up the crypto library only once;
// OPENSSL_INIT_NO_ATEXIT tells OpenSSL not to register its own cleanup at process exit.
void init() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

// Releases OpenSSL's per-thread state for the calling thread only.
void end_thread() { OPENSSL_thread_stop(); }

Socket::Socket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Socket::~Socket() = default;

namespace {

// One attempt: resolve, connect, TLS, WebSocket handshake. Gives the response when the server
// answered the upgrade with something else.
template <class Stream>
error_code handshake(Socket::Impl& s, Stream& ws, const Url& u, const Options& o,
                     websocket::response_type& res) {
    // finish stores the error and raises done; every stage lowers done again before starting its
    // operation.
    error_code result;
    bool done = false;
    const auto finish = [&](error_code ec) {
        result = ec;
        done = true;
    };
    auto& lowest = beast::get_lowest_layer(ws);
    // This one expiry bounds the connect, TLS and upgrade steps together; the resolver does not
    // use the stream and is bounded separately by run_until.
    lowest.expires_after(o.connect_timeout);

    tcp::resolver resolver(s.ioc);
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(u.host, u.port, [&](error_code ec, tcp::resolver::results_type r) {
        endpoints = std::move(r);
        finish(ec);
    });
    // A resolve still pending when connect_timeout runs out is reported as timed_out.
    s.run_until([&] { return done; }, o.connect_timeout);
    if (!done) return asio::error::timed_out;
    if (result) return result;

    done = false;
    lowest.async_connect(endpoints, [&](error_code ec, const tcp::endpoint&) { finish(ec); });
    s.ioc.restart();
    // run() has no limit of its own here; the stream expiry set above makes a hanging connect
    // complete with a timeout error.
    s.ioc.run();
    if (result) return result;
    error_code ignored;
    lowest.socket().set_option(tcp::no_delay(true), ignored);

    if constexpr (std::is_same_v<Stream, Tls>) {
        auto& tls = ws.next_layer();
        // The server name must be set before the TLS handshake so the server can choose its
        // certificate; a failure to set it is reported as invalid_argument.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), u.host.c_str())) return asio::error::invalid_argument;
        tls.set_verify_mode(asio::ssl::verify_peer);
        // Besides the chain check, the certificate must name u.host.
        tls.set_verify_callback(asio::ssl::host_name_verification(u.host));
        done = false;
        tls.async_handshake(asio::ssl::stream_base::client, finish);
        s.ioc.restart();
        s.ioc.run();
        if (result) return result;
    }

    const bool v6 = u.host.find(':') != std::string::npos;
    // The Host header always carries the port, with IPv6 hosts bracketed, e.g. "[::1]:443".
    const std::string host_header = (v6 ? "[" + u.host + "]" : u.host) + ":" + u.port;
    done = false;
    ws.async_handshake(res, host_header, u.target, finish);
    s.ioc.restart();
    s.ioc.run();
    // Clears the connect deadline, so later reads and writes are bounded only by their own waits.
    lowest.expires_never();
    return result;
}

}  // namespace

// Each hop builds a new Impl, so a redirected or failed attempt's sockets go away with it. origin
// is the first URL, and left_origin stays true once any hop differs from it. Exceptions from
// certificate loading or stream setup come back as their text.
std::variant<std::unique_ptr<Socket>, std::string> Socket::connect(const std::string& url, const Options& o) {
    std::string current = url;
    bool was_tls = false;
    std::optional<Url> origin;
    // Once away, always away: a server elsewhere may send the connection back, but it chose the way.
    bool left_origin = false;
    for (int hop = 0;; ++hop) {
        const std::optional<Url> u = parse_url(current);
        if (!u) return std::string("URL error: the address is not a valid WebSocket URL");
        if (was_tls && !u->tls) return std::string("redirect from a secure address to an insecure one refused");
        was_tls = u->tls;
        if (!origin) origin = u;
        left_origin = left_origin || !same_origin(*origin, *u);

        auto impl = std::make_unique<Impl>();
        error_code ec;
        websocket::response_type res;
        try {
            if (u->tls) {
                // An empty ca_file uses the system's default certificate paths; a file that cannot
                // be loaded throws, and the catch below returns the error.
                if (o.ca_file.empty()) impl->ssl.set_default_verify_paths();
                else impl->ssl.load_verify_file(o.ca_file);
                impl->ssl.set_verify_mode(asio::ssl::verify_peer);
                impl->tls = std::make_unique<Tls>(impl->ioc, impl->ssl);
                impl->tls->read_message_max(MAX_MESSAGE);
                ec = handshake(*impl, *impl->tls, *u, o, res);
            } else {
                impl->plain = std::make_unique<Plain>(impl->ioc);
                impl->plain->read_message_max(MAX_MESSAGE);
                ec = handshake(*impl, *impl->plain, *u, o, res);
            }
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        if (!ec) {
            // All outgoing frames are sent as text frames.
            impl->with_stream([](auto& ws) { ws.text(true); });
            impl->left_origin = left_origin;
            return std::unique_ptr<Socket>(new Socket(std::move(impl)));
        }
        // result_int is 0 when no HTTP response was read, as for a failed TCP connect.
        const unsigned status = res.result_int();
        // Only a declined upgrade with a 3xx status and a Location header is followed. hop counts
        // the redirects already taken, so max_redirects 5 follows five and refuses the sixth.
        if (ec == websocket::error::upgrade_declined && status >= 300 && status < 400 &&
            res.find(http::field::location) != res.end()) {
            if (hop >= o.max_redirects) return std::string("too many redirects");
            const std::optional<std::string> next =
                redirect_target(*u, std::string(res[http::field::location]));
            if (!next) return std::string("redirect to an unusable address");
            current = *next;
            continue;
        }
        // Any other declined upgrade reports its status line, e.g. "HTTP error: 403 Forbidden".
        if (ec == websocket::error::upgrade_declined && status != 0)
            return "HTTP error: " + std::to_string(status) + " " + std::string(res.reason());
        return ec.message();
    }
}

bool Socket::left_origin() const { return impl_->left_origin; }

// Sends the whole string as one text frame; false on a write error or if the write has not
// finished within 10 s.
bool Socket::write_text(const std::string& text) {
    Impl& s = *impl_;
    bool done = false;
    error_code result;
    s.with_stream([&](auto& ws) {
        ws.async_write(asio::buffer(text), [&](error_code ec, std::size_t) {
            result = ec;
            done = true;
        });
    });
    if (!s.run_until([&] { return done; }, std::chrono::seconds(10))) return false;
    return !result;
}

// The async_read started here can outlive this call: a call that times out leaves it pending, and
// the next call waits on the same read, so a message is not dropped between calls.
Socket::Read Socket::read(std::chrono::milliseconds wait) {
    Impl& s = *impl_;
    if (!s.reading) {
        s.reading = true;
        s.read_done = false;
        s.with_stream([&](auto& ws) {
            // got_text is read in the handler, while it still describes the message just
            // completed.
            ws.async_read(s.buffer, [&s, &ws](error_code ec, std::size_t) {
                s.read_ec = ec;
                s.read_text = ws.got_text();
                s.read_done = true;
            });
        });
    }
    if (!s.read_done) {
        s.ioc.restart();
        s.ioc.run_for(wait);
    }
    if (!s.read_done) {
        // A protocol fault, or the server's close frame, starts the closing handshake inside the
        // pending read, which then waits for the server to drop the connection: it gets a moment.
        const auto now = std::chrono::steady_clock::now();
        bool open = true;
        s.with_stream([&](auto& ws) { open = ws.is_open(); });
        // The first call that sees the stream closed while the read is still pending sets the
        // deadline CLOSE_WAIT (100 ms) ahead.
        if (!open && !s.closing_until) s.closing_until = now + CLOSE_WAIT;
        // Past the deadline the TCP socket is shut once, which makes the pending read complete; up
        // to 50 ms more lets its handler run.
        if (s.closing_until && now >= *s.closing_until && !s.cut_short) {
            s.cut_short = true;
            s.with_stream([](auto& ws) { beast::get_lowest_layer(ws).close(); });
            s.run_until([&] { return s.read_done; }, std::chrono::milliseconds(50));
        }
    }
    if (!s.read_done) return {};
    s.reading = false;
    Read r;
    websocket::close_reason said;
    s.with_stream([&](auto& ws) { said = ws.reason(); });
    // A normal closed error, or a forced end after the server sent a close code, is a Close
    // carrying the server's reason; a forced end with no code is a protocol error.
    if (s.read_ec == websocket::error::closed || (s.cut_short && said.code != websocket::close_code::none)) {
        r.kind = Read::Kind::Close;
        r.text = std::string(said.reason.c_str());
    } else if (s.cut_short && s.read_ec) {
        r.kind = Read::Kind::Error;
        r.text = "the server broke the WebSocket protocol";
    } else if (s.read_ec) {
        r.kind = Read::Kind::Error;
        r.text = s.read_ec.message();
    } else if (s.read_text) {
        r.kind = Read::Kind::Text;
        r.text = beast::buffers_to_string(s.buffer.data());
    }
    // Empties the buffer so the next message starts clean.
    s.buffer.consume(s.buffer.size());
    return r;
}

// Waits at most 1 s for the close frame to go out; the error in the handler is ignored.
void Socket::close() {
    Impl& s = *impl_;
    bool done = false;
    s.with_stream([&](auto& ws) {
        ws.async_close(websocket::close_code::normal, [&](error_code) { done = true; });
    });
    s.run_until([&] { return done; }, std::chrono::seconds(1));
}

}  // namespace qm::platform::ws
