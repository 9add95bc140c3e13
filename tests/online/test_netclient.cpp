/*
 * Tests NetClient in two ways: through Wired, where the test plays the connection thread by
 * pushing events into one channel and reading outgoing text from another, and through GameServer,
 * which starts a fake WebSocket server script that logs what it receives to a temporary file.
 * Between them they check how poll turns queued events into game events and updates welcomed,
 * ping_ms and the pending predictions. The GameServer fixture saves netclient::TUNING in SetUp and
 * restores it in TearDown, also removing the log. The server tests cover address parsing,
 * redirects, TLS trust, where the token may go, hostile frames, a close that races with writing,
 * and backlog overflow.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_server.hpp"
#include "netclient.hpp"

namespace qm {
namespace {

using testing::FakeServer;
using testing::TestCert;
using testing::wait_until;

// A client whose connection thread is played by the test.
struct Wired {
    // Events sent here reach the client's poll as if from the connection thread.
    Sender<netclient::Event> to_client;
    // Text the client sends out; sent() drains it.
    Receiver<std::string> from_client;
    NetClient client;

    // Delegating makes both channel pairs first, so the test keeps the event sender and text
    // receiver while the client is built with the other two ends.
    Wired() : Wired(make_channel<netclient::Event>(), make_channel<std::string>()) {}
    Wired(std::pair<Sender<netclient::Event>, Receiver<netclient::Event>> ev,
          std::pair<Sender<std::string>, Receiver<std::string>> out)
        : to_client(std::move(ev.first)),
          from_client(std::move(out.second)),
          client{std::move(ev.second), std::move(out.first), {}, "here", ClientMsg::Hello{1, std::nullopt, "Alex", true},
                 std::nullopt, 0, 0, false} {}

    // What the connection thread passes on for a received frame: an undecodable one is dropped there.
    void text(const std::string& t) {
        // received returns nothing for text it cannot decode, so a frame like "{broken" never
        // reaches the client.
        if (std::optional<netclient::Event> e = netclient::imp::received(t)) to_client.send(std::move(*e));
    }
    // Drains without waiting: the loop takes text while try_recv reports Value and stops at the
    // first other result.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        std::optional<std::string> t;
        while (from_client.try_recv(t) == Recv::Value) out.push_back(*t);
        return out;
    }
};

// A state message acking seq ack with x as the first coordinate; std::to_string prints floats with
// six decimals, so 2.019f appears as "2.019000".
std::string state(std::uint32_t ack, float x) {
    return R"({"type":"state","ack":)" + std::to_string(ack) + R"(,"pos":[)" + std::to_string(x) +
           R"(,0,0],"vel":[0,0,0]})";
}

TEST(NetClient, UrlOfATypedAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"host/", "ws://host:25600"},          {"wss://host/play//", "wss://host/play"},
        {"host:7000", "ws://host:7000"},       {"host:", "ws://host::25600"},
        {"host:port", "ws://host:port:25600"}, {"[::1]", "ws://[::1]:25600"},
        {"WS://host", "ws://WS://host:25600"},
    };
    for (const auto& [address, url] : cases) EXPECT_EQ(netclient::url_for(address), url) << address;
}

TEST(NetClient, PollTurnsEventsIntoGameEvents) {
    Wired w;
    EXPECT_TRUE(w.client.poll(0).empty());
    // Open produces no game event; the client answers it by sending its hello.
    w.to_client.send({netclient::Event::Kind::Open, {}});
    EXPECT_TRUE(w.client.poll(0).empty());
    EXPECT_EQ(w.sent(), std::vector<std::string>{R"({"type":"hello","version":1,"token":null,"name":"Alex","auto_jump":true})"});
    EXPECT_FALSE(w.client.hello);

    // A welcome with another version becomes a single text event and leaves welcomed false; the
    // broken frame in between is dropped before the client sees it.
    w.text(R"({"type":"welcome","version":2,"player_id":1,"name":"A","world_name":"W","seed":1,"spawn":[0,0,0],"edits":[]})");
    w.text("{broken");
    // With two pongs in one poll the later one sets ping_ms: now 10.0 minus 9.75 s is 250 ms.
    w.text(R"({"type":"pong","t":9.5})");
    w.text(R"({"type":"pong","t":9.75})");
    w.text(R"({"type":"block_changed","pos":[-1,5,2],"block":9})");
    auto ev = w.client.poll(10.0);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].text, "This server runs a different Quillmere version.");
    EXPECT_EQ(ev[1].kind, NetEvent::Kind::BlockChanged);
    EXPECT_EQ(ev[1].pos, (std::array<std::int32_t, 3>{-1, 5, 2}));
    EXPECT_FALSE(w.client.welcomed);
    EXPECT_FLOAT_EQ(*w.client.ping_ms, 250.0f);
    // A pong stamped after now gives 10 - 20 = -10 s, which shows as 0 rather than a negative
    // ping.
    w.text(R"({"type":"pong","t":20})");
    w.client.poll(10.0);
    EXPECT_EQ(*w.client.ping_ms, 0.0f);

    // The kick and the close both become texts, and the poll stops at the close, leaving the pong
    // sent after it queued.
    w.text(R"({"type":"kick","reason":"Server full"})");
    w.to_client.send({netclient::Event::Kind::Closed, "The server closed the connection."});
    w.text(R"({"type":"pong","t":1})");  // after the close: left for the next poll
    ev = w.client.poll(10.0);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].text, "Server full");
    EXPECT_EQ(ev[1].text, "The server closed the connection.");

    // Dropping the sender: the next poll still takes the queued pong, then reports the closed
    // channel as one Connection lost event.
    w.to_client.reset();
    ev = w.client.poll(10.0);
    ASSERT_EQ(ev.size(), 1u);  // the pong was still queued, then the channel is closed
    EXPECT_EQ(ev[0].text, "Connection lost.");
}

// Predictions queue in seq order; a state ack drops everything up to the acked seq, compares the
// acked prediction with the server's position, and emits a Correction only above a small distance.
TEST(NetClient, StatesCorrectThePredictedPositions) {
    Wired w;
    for (std::uint32_t s = 1; s <= 3; ++s) w.client.push_pending({s, {float(s), 0, 0}});

    // Seq 1 and 2 leave the queue, and a 0.019 offset gives no event, while the 0.02 offset below
    // does, so the threshold lies between them.
    w.text(state(2, 2.0f + 0.019f));  // drops 1, matches 2, too close to matter
    EXPECT_TRUE(w.client.poll(0).empty());
    ASSERT_EQ(w.client.pending.size(), 1u);

    // Server x 2.5 against a prediction of 3.0 gives delta -0.5 and empties the queue.
    w.text(state(3, 3.0f - 0.5f));
    auto ev = w.client.poll(0);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, NetEvent::Kind::Correction);
    EXPECT_FLOAT_EQ(ev[0].delta[0], -0.5f);
    EXPECT_TRUE(w.client.pending.empty());

    // The correction moves every later prediction too; an ack older than them all changes nothing.
    w.client.push_pending({4, {0.0f, 0, 0}});
    w.client.push_pending({5, {1.0f, 0, 0}});
    // Seq 4 was predicted at the origin and the server reports y 0.02: a correction is emitted and
    // the same delta is added to seq 5, now first in the queue.
    w.text(R"({"type":"state","ack":4,"pos":[0,0.02,0],"vel":[0,0,0]})");
    ev = w.client.poll(0);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_FLOAT_EQ(w.client.pending.front().pos[1], 0.02f);
    // Ack 3 is older than the remaining seq 5, so neither the queue nor its predictions change.
    w.text(state(3, 100));
    EXPECT_TRUE(w.client.poll(0).empty());
    EXPECT_EQ(w.client.pending.size(), 1u);

    // Seq 5 through 699 would be 695 entries; the oldest are dropped, and a front of 100 means the
    // newest 600 are kept.
    for (std::uint32_t s = 6; s < 700; ++s) w.client.push_pending({s, {}});
    EXPECT_EQ(w.client.pending.size(), netclient::MAX_PENDING);
    EXPECT_EQ(w.client.pending.front().seq, 100u);
}

// ---- Against the fake game server ----

std::string read_log(const std::filesystem::path& p) {
    // A log file that does not exist yet reads as an empty string, since the stream fails to open.
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One poll may bring more than count events, so callers check the size themselves; if the wait
// gives up, whatever arrived is returned.
std::vector<NetEvent> poll_until(NetClient& c, std::size_t count, double now = 0) {
    std::vector<NetEvent> all;
    wait_until([&] {
        for (NetEvent& e : c.poll(now)) all.push_back(std::move(e));
        return all.size() >= count;
    });
    return all;
}

class GameServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(server.port(), 0);
        saved = netclient::TUNING;
    }
    void TearDown() override {
        netclient::TUNING = saved;
        std::filesystem::remove(log);
    }
    std::string ws(const std::string& path) const { return server.url("ws", path); }

    // Per-process name with a random part so concurrent runs do not share a log; declared before
    // server, which receives the path when it is built.
    std::filesystem::path log = std::filesystem::temp_directory_path() /
                                ("qm-ws-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()) + ".log");
    FakeServer server{"fake_ws.py", {"--log", log.string()}};
    netclient::Tuning saved;
};

TEST_F(GameServer, PlaysAWholeExchange) {
    // connect trims the surrounding spaces but keeps the trailing slash in address.
    NetClient c = NetClient::connect("  " + ws("/game") + "/  ", ClientMsg::Hello{1, "tok", "Alex", false});
    EXPECT_EQ(c.address, ws("/game") + "/");
    // The text between the welcome and the block change fails to decode and is dropped, so two
    // events arrive.
    auto ev = poll_until(c, 2);
    ASSERT_EQ(ev.size(), 2u);
    ASSERT_EQ(ev[0].kind, NetEvent::Kind::Welcome);
    EXPECT_TRUE(c.welcomed);
    EXPECT_EQ(ev[0].welcome.name, "Alex");
    EXPECT_EQ(ev[0].welcome.edits.at(0).cells, std::vector<std::uint32_t>{65537});
    EXPECT_EQ(ev[1].kind, NetEvent::Kind::BlockChanged);  // the text in between did not decode

    // A ping sent at 1.0 and polled at 1.25 gives 250 ms once the pong is back.
    c.send(ClientMsg{ClientMsg::Ping{1.0}});
    ASSERT_TRUE(wait_until([&] {
        c.poll(1.25);
        return c.ping_ms.has_value();
    }));
    EXPECT_FLOAT_EQ(*c.ping_ms, 250.0f);

    // The server's state for input 1 differs from the 0.5 prediction by +0.5 in x.
    c.push_pending({1, {0.5f, 0, 0}});
    c.send(ClientMsg{ClientMsg::Input{1, 0.05f, 33, 0, 0}});
    ev = poll_until(c, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, NetEvent::Kind::Correction);
    EXPECT_FLOAT_EQ(ev[0].delta[0], 0.5f);

    // Respawn is answered by two text events: a message and then the close reason.
    c.send(ClientMsg{ClientMsg::Respawn{}});
    ev = poll_until(c, 2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].text, "Bye");
    EXPECT_EQ(ev[1].text, "Closed by test");

    // The log confirms the exact JSON sent, key order and number format included.
    const std::string seen = read_log(log);
    EXPECT_NE(seen.find(R"(text {"type":"hello","version":1,"token":"tok","name":"Alex","auto_jump":false})"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find(R"(text {"type":"input","seq":1,"dt":0.05,"keys":33,"yaw":0.0,"pitch":0.0})"),
              std::string::npos);
}

// A server that closes on its own, a version mismatch, a dropped client and a port with no
// listener each lead to their own outcome.
TEST_F(GameServer, ClosingEitherWayIsReported) {
    NetClient quiet = NetClient::connect(ws("/quiet"), {});
    auto ev = poll_until(quiet, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].text, "The server closed the connection.");

    NetClient old = NetClient::connect(ws("/game?v=2"), {});
    ev = poll_until(old, 1);  // the server's next message may come in the same poll
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].text, "This server runs a different Quillmere version.");
    EXPECT_FALSE(old.welcomed);

    {
        // Destroying the client at the end of this scope must make its thread send a normal close,
        // code 1000, to the server.
        NetClient dropped = NetClient::connect(ws("/game"), {});
        poll_until(dropped, 2);
    }
    EXPECT_TRUE(wait_until([&] { return read_log(log).find("close 1000") != std::string::npos; }));

    // A port with no listener; only the start of the message is checked, the reason inside the
    // parentheses is not.
    const std::string refused = "ws://127.0.0.1:" + std::to_string(testing::unused_port());
    NetClient nobody = NetClient::connect(refused + "/", {});
    ev = poll_until(nobody, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].text.rfind("Could not connect to " + refused + " (", 0), 0u) << ev[0].text;
}

// Five redirects are followed and a sixth is refused; over TLS, an untrusted certificate fails, a
// trusted one follows redirects within wss, and a redirect from wss to ws is refused as insecure.
TEST_F(GameServer, RedirectsAreCountedAndNeverLeaveTls) {
    NetClient five = NetClient::connect(ws("/redirect/5"), {});
    auto ev = poll_until(five, 1);  // the welcome, and maybe already the message after it
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].kind, NetEvent::Kind::Welcome);

    NetClient six = NetClient::connect(ws("/redirect/6"), {});
    ev = poll_until(six, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].text, "Could not connect to " + ws("/redirect/6") + " (too many redirects).");

    TestCert cert("IP:127.0.0.1");
    ASSERT_TRUE(cert.ok);
    const std::filesystem::path tls_log = log.string() + ".tls";
    FakeServer tls{"fake_ws.py", {"--cert", cert.cert.string(), "--key", cert.key.string(), "--log", tls_log.string()}};
    ASSERT_GT(tls.port(), 0);

    NetClient untrusted = NetClient::connect(tls.url("wss", "/game"), {});
    ev = poll_until(untrusted, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].text.rfind("Could not connect to wss://", 0), 0u) << ev[0].text;

    netclient::TUNING.ca_file = cert.cert.string();
    {
        NetClient secure = NetClient::connect(tls.url("wss", "/redirect/2"), {});
        ev = poll_until(secure, 1);
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev[0].kind, NetEvent::Kind::Welcome) << ev[0].text;
    }
    // Dropped: its thread says goodbye over TLS and ends.
    EXPECT_TRUE(wait_until([&] { return read_log(tls_log).find("close 1000") != std::string::npos; }));
    // Removed here, since TearDown removes only the main log.
    std::filesystem::remove(tls_log);

    NetClient down = NetClient::connect(tls.url("wss", "/to?url=" + ws("/game")), {});
    ev = poll_until(down, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_NE(ev[0].text.find("insecure"), std::string::npos) << ev[0].text;
}

// The token is sent only when the final target has the host and port that were typed: a relative
// path or a change from ws to http keeps it, localhost counts as another host, and a chain that
// returns through another host sends none.
TEST_F(GameServer, TheTokenGoesOnlyToTheServerItWasTypedFor) {
    FakeServer other{"fake_ws.py", {"--log", log.string()}};
    ASSERT_GT(other.port(), 0);
    const std::string port = std::to_string(server.port());
    const struct {
        std::string url;
        const char* token;
    } cases[] = {
        {ws("/redirect/2"), R"("tok123")"},
        {ws("/to?url=/game"), R"("tok123")"},
        {ws("/to?url=http://127.0.0.1:" + port + "/game"), R"("tok123")"},
        {ws("/to?url=ws://localhost:" + port + "/game"), "null"},
        {ws("/to?url=") + other.url("ws", "/game"), "null"},
        // Sent back by a server elsewhere: that server chose the way, so still none.
        {ws("/to?url=ws://localhost:" + port + "/to%3Furl%3Dws://127.0.0.1:" + port + "/game"), "null"},
    };
    for (const auto& c : cases) {
        // The log is shared with the second server, so it is cleared first to hold only this
        // case's hello.
        std::filesystem::remove(log);
        NetClient client = NetClient::connect(c.url, ClientMsg::Hello{1, "tok123", "Alex", false});
        // The server's next message may share the welcome's poll.
        const auto ev = poll_until(client, 1);
        ASSERT_FALSE(ev.empty()) << c.url;
        EXPECT_EQ(ev[0].kind, NetEvent::Kind::Welcome) << c.url << ": " << ev[0].text;
        const std::string seen = read_log(log);
        EXPECT_NE(seen.find(std::string(R"("type":"hello","version":1,"token":)") + c.token + ","), std::string::npos)
            << c.url << "\n" << seen;
    }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// How long a poll takes meanwhile is measured in bench/bench_netclient.cpp.
TEST_F(GameServer, HostileServersEndInAClearMessageOrADroppedOne) {
    // One text of 20 MB of nested brackets is dropped; the next message still arrives.
    NetClient nested = NetClient::connect(ws("/nested?mb=20"), {});
    // Welcome and then block change show that the oversized text was dropped and reading went on.
    auto ev = poll_until(nested, 2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, NetEvent::Kind::Welcome);
    EXPECT_EQ(ev[1].kind, NetEvent::Kind::BlockChanged);

    // A frame the protocol forbids closes the connection, which the server never does.
    const std::pair<const char*, const char*> frames[] = {
        {"c10100", "reserved bits"},  // a text frame with a reserved bit set
        {"8f00", "unknown opcode"},
        {"817e0001", "a length in the long form that fits the short one"},
    };
    // Each forbidden frame comes after the welcome and ends the connection with a Connection lost
    // message giving the cause.
    for (const auto& [hex, what] : frames) {
        NetClient bad = NetClient::connect(ws(std::string("/bad?frame=") + hex), {});
        ev = poll_until(bad, 2);
        ASSERT_EQ(ev.size(), 2u) << what;
        EXPECT_EQ(ev[0].kind, NetEvent::Kind::Welcome);
        EXPECT_EQ(ev[1].kind, NetEvent::Kind::Disconnected);
        EXPECT_EQ(ev[1].text.rfind("Connection lost (", 0), 0u) << what << ": " << ev[1].text;
    }
}

TEST_F(GameServer, CloseReasonSurvivesACloseThatArrivesWhileSending) {
    // Run five times because the close does not land during a write on every run.
    for (int run = 0; run < 5; ++run) {
        NetClient c = NetClient::connect(ws("/restart"), {});
        std::vector<NetEvent> ev;
        // Keep the connection thread busy writing, so the close often comes in during a write. The
        // writing stops after a few megabytes, so that it ends whatever pace the server reads at.
        const std::string pad(16 * 1024, 'x');
        int sent = 0;
        wait_until([&] {
            // At most 400 sends of 16 KB padding, 20 per wait step, so about 6.5 MB in all, 400 ×
            // 16384 = 6,553,600 bytes.
            for (int i = 0; i < 20 && sent < 400; ++i, ++sent) c.send(ClientMsg{ClientMsg::Hello{1, pad, "A", false}});
            for (NetEvent& e : c.poll(0)) ev.push_back(std::move(e));
            return !ev.empty();
        });
        // Exactly one event, the server's close reason, and no write failure in its place.
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].text, "Server restarting") << "run " << run;
    }
}

TEST_F(GameServer, AFloodingServerIsDroppedOnceTheBacklogIsFull) {
    // Cap of 4u << 20 = 4,194,304 bytes, room for 64 of the 64 KB flood messages.
    netclient::TUNING.max_backlog = 4u << 20;
    NetClient c = NetClient::connect(ws("/flood?kb=64"), {});
    // Nothing is polled for a while (a paused game polls nothing) until the backlog is one message from full.
    ASSERT_TRUE(wait_until([&] { return c.backlog->load() + (65u << 10) + 256 > netclient::TUNING.max_backlog; }));
    // The message that does not fit ends the connection thread, which lets go of its share of the count.
    ASSERT_TRUE(wait_until([&] { return c.backlog.use_count() == 1; }));
    // The message that did not fit is not counted, so the count stays at or below the cap.
    EXPECT_LE(c.backlog->load(), netclient::TUNING.max_backlog);
    std::vector<NetEvent> ev;
    // Each poll drains queued messages until the overflow Disconnected arrives last.
    wait_until([&] {
        for (NetEvent& e : c.poll(0)) ev.push_back(std::move(e));
        return !ev.empty() && ev.back().kind == NetEvent::Kind::Disconnected;
    });
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().text, netclient::OVERFLOW_TEXT);
    // 4 MiB divided by 64 KB is 64 messages, so with the final event the count stays below 70.
    EXPECT_LT(ev.size(), std::size_t(70)) << "at most the backlog's worth of 64 KB messages";
    // Once everything is drained the shared count is back to zero.
    EXPECT_EQ(c.backlog->load(), 0u);
}

}  // namespace
}  // namespace qm
