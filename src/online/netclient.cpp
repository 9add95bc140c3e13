/*
 * Keeps one WebSocket connection to a game server on a detached thread, linked to the game by two
 * channels: encoded outgoing messages in, and Events out. The thread writes every queued message,
 * then waits up to receive_ms for one frame. It reports Open, Message and Closed events, and
 * NetClient::poll drains them each frame, sends the hello on Open and turns server messages into
 * NetEvents. A shared backlog counter gains each message's weight on the thread and loses it in
 * poll. The connection closes with OVERFLOW_TEXT when the unread weight would pass max_backlog.
 */
#include "netclient.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "websocket.hpp"
#include "webjson.hpp"

namespace qm {

namespace netclient {

std::string url_for(std::string_view address) {
    std::string a(address);
    while (!a.empty() && a.back() == '/') a.pop_back();
    if (a.rfind("ws://", 0) == 0 || a.rfind("wss://", 0) == 0) return a;
    const std::size_t colon = a.rfind(':');
    if (colon != std::string::npos && colon + 1 < a.size() &&
        a.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        return "ws://" + a;
    return "ws://" + a + ":" + std::to_string(DEFAULT_PORT);
}

namespace imp {

namespace {

std::string close_reason(const std::string& said) {
    return said.empty() ? "The server closed the connection." : said;
}

void connection(std::string url, Sender<Event>& events, Receiver<std::string>& outgoing, std::atomic<std::size_t>& backlog) {
    platform::ws::Options options;
    options.ca_file = TUNING.ca_file;
    const auto wait = std::chrono::milliseconds(TUNING.receive_ms);
    const std::size_t max_backlog = TUNING.max_backlog;
    auto connected = platform::ws::Socket::connect(url, options);
    if (auto* error = std::get_if<std::string>(&connected)) {
        events.send({Event::Kind::Closed, "Could not connect to " + url + " (" + *error + ")."});
        return;
    }
    // The socket is owned by the unique_ptr inside `connected`, which lives until the function
    // returns.
    platform::ws::Socket& socket = *std::get<std::unique_ptr<platform::ws::Socket>>(connected);
    Event open{Event::Kind::Open, {}};
    // `elsewhere` tells poll that the socket ended up at a different origin, so it drops the
    // hello's token.
    open.elsewhere = socket.left_origin();
    events.send(std::move(open));

    using Read = platform::ws::Socket::Read;
    for (;;) {
        std::optional<std::string> text;
        Recv state;
        // All queued outgoing text is written before the next read, so a message waits at most one
        // receive_ms before it goes out.
        while ((state = outgoing.try_recv(text)) == Recv::Value) {
            if (!socket.write_text(*text)) {
                // A close frame that came in meanwhile tells the player more than the failed write.
                const Read r = socket.read(std::chrono::milliseconds(0));
                events.send({Event::Kind::Closed, r.kind == Read::Kind::Close ? close_reason(r.text) : "Connection lost."});
                return;
            }
        }
        // Closed here means the game dropped the sending end of the outgoing channel.
        if (state == Recv::Closed) {
            // The game let go of this connection: say goodbye and end quietly.
            socket.close();
            return;
        }
        Read r = socket.read(wait);
        switch (r.kind) {
            case Read::Kind::Text: {
                // Text that does not decode as a ServerMsg is skipped silently.
                std::optional<Event> e = received(r.text);
                if (!e) break;
                // Only this thread adds, so the check cannot be overtaken.
                if (backlog.load() + e->weight > max_backlog) {
                    events.send({Event::Kind::Closed, OVERFLOW_TEXT});
                    socket.close();
                    return;
                }
                backlog.fetch_add(e->weight);
                // A failed send means the game no longer holds the event receiver.
                if (!events.send(std::move(*e))) {
                    socket.close();
                    return;
                }
                break;
            }
            case Read::Kind::Close:
                events.send({Event::Kind::Closed, close_reason(r.text)});
                return;
            case Read::Kind::Error:
                events.send({Event::Kind::Closed, "Connection lost (" + r.text + ")."});
                return;
            // A timeout just loops back to write whatever has been queued meanwhile.
            case Read::Kind::Timeout:
                break;
        }
    }
}

}  // namespace

std::optional<Event> received(std::string_view text) {
    auto decoded = ServerMsg::decode(text);
    auto* msg = std::get_if<ServerMsg>(&decoded);
    if (!msg) return std::nullopt;
    // Small messages weigh more than their bytes: each costs a queue entry of its own.
    return Event{Event::Kind::Message, {}, std::move(*msg), text.size() + 256};
}

void run(std::string url, Sender<Event> events, Receiver<std::string> outgoing, Backlog backlog) {
    // The backlog is shared with the NetClient, whose poll subtracts what this thread adds.
    connection(std::move(url), events, outgoing, *backlog);
    platform::ws::end_thread();
}

}  // namespace imp

}  // namespace netclient

void Connection::open(std::string url, Sender<netclient::Event> events, Receiver<std::string> outgoing,
                      netclient::Backlog backlog) {
    platform::ws::init();
    try {
        // The thread gets the sending end of the event channel and the receiving end of the
        // outgoing one; the client keeps the other ends.
        std::thread(netclient::imp::run, std::move(url), std::move(events), std::move(outgoing), std::move(backlog))
            .detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Could not start the connection thread: %s\n", e.what());
        std::exit(1);
    }
}

NetClient NetClient::connect(std::string_view address, ClientMsg::Hello hello) {
    // The trimmed address is both stored in the client and used to build the URL.
    const std::string trimmed = webjson::trim(address);
    auto [events_tx, events_rx] = make_channel<netclient::Event>();
    auto [out_tx, out_rx] = make_channel<std::string>();
    NetClient client{std::move(events_rx), std::move(out_tx), {}, trimmed, std::move(hello), std::nullopt, 0, 0, false};
    Connection::open(netclient::url_for(trimmed), std::move(events_tx), std::move(out_rx), client.backlog);
    return client;
}

void NetClient::send(const ClientMsg& msg) { outgoing.send(msg.encode()); }

void NetClient::push_pending(PendingInput input) {
    pending.push_back(input);
    while (pending.size() > netclient::MAX_PENDING) pending.pop_front();
}

std::vector<NetEvent> NetClient::poll(double now) {
    std::vector<NetEvent> out;
    const auto disconnected = [&](std::string text) {
        NetEvent e;
        e.kind = NetEvent::Kind::Disconnected;
        e.text = std::move(text);
        out.push_back(std::move(e));
    };
    for (;;) {
        std::optional<netclient::Event> ev;
        const Recv state = events.try_recv(ev);
        // Reading stops at an empty channel or at a Closed event, so one poll reports at most one
        // loss of connection from the event channel.
        if (state == Recv::Empty) break;
        if (state == Recv::Closed) {
            disconnected("Connection lost.");
            break;
        }
        if (ev->kind == netclient::Event::Kind::Open) {
            // The hello is sent once, on the first Open, and then cleared.
            if (hello) {
                // The token is for the server the player named, not for one it redirected to.
                if (ev->elsewhere) hello->token.reset();
                send(ClientMsg{std::move(*hello)});
                hello.reset();
            }
            continue;
        }
        if (ev->kind == netclient::Event::Kind::Closed) {
            disconnected(std::move(ev->text));
            break;
        }
        // Every message event subtracts the weight the thread added, which frees room in the
        // backlog.
        backlog->fetch_sub(ev->weight);
        if (!ev->msg) continue;
        ServerMsg* msg = &*ev->msg;
        if (auto* w = std::get_if<ServerMsg::Welcome>(&msg->msg)) {
            if (w->version != net::PROTOCOL_VERSION) {
                // The welcome is skipped and a Disconnected event is added, but the loop goes on
                // reading.
                disconnected("This server runs a different Quillmere version.");
                continue;
            }
            welcomed = true;
            NetEvent e;
            e.kind = NetEvent::Kind::Welcome;
            e.welcome = std::move(*w);
            out.push_back(std::move(e));
        } else if (auto* s = std::get_if<ServerMsg::State>(&msg->msg)) {
            if (pending.empty()) continue;
            while (!pending.empty() && pending.front().seq < s->ack) pending.pop_front();
            if (pending.empty() || pending.front().seq != s->ack) continue;
            const std::array<float, 3> predicted = pending.front().pos;
            pending.pop_front();
            std::array<float, 3> delta;
            for (int i = 0; i < 3; ++i) delta[i] = s->pos[i] - predicted[i];
            const float len = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
            // Small differences are ignored. If the server puts the player at x = 0.1 where the
            // prediction said 0, every remaining prediction shifts by +0.1 in x and a Correction
            // is reported.
            if (len < 0.02f) continue;
            for (PendingInput& p : pending)
                for (int i = 0; i < 3; ++i) p.pos[i] += delta[i];
            NetEvent e;
            e.kind = NetEvent::Kind::Correction;
            e.delta = delta;
            out.push_back(std::move(e));
        } else if (auto* b = std::get_if<ServerMsg::BlockChanged>(&msg->msg)) {
            NetEvent e;
            e.kind = NetEvent::Kind::BlockChanged;
            e.pos = b->pos;
            e.block = b->block;
            out.push_back(std::move(e));
        } else if (auto* p = std::get_if<ServerMsg::Pong>(&msg->msg)) {
            // Round-trip time from the echoed send time, never negative.
            ping_ms = static_cast<float>(std::max((now - p->t) * 1000.0, 0.0));
        } else if (auto* k = std::get_if<ServerMsg::Kick>(&msg->msg)) {
            // A kick adds a Disconnected event with the server's reason.
            disconnected(k->reason);
        }
    }
    return out;
}

}  // namespace qm
