/*
 * Tests the hosted-server client and the session's use of it: building and posting sync requests,
 * sync timing, failure handling, applying replies, command requests, PvP hits and the state record
 * the session reports. HostedSync points the client at a fake web service through the
 * QUILLMERE_API environment variable; its echo path returns the request as JSON, so tests can
 * inspect what was sent. Replies are injected by replacing client.sync or client.command with a
 * Pending that already holds a result, or one kept open by a live sender. HostedSession moves the
 * configured client into a Session and drives hosted_exchange, update_player and run_command. The
 * last tests cover the direct link's NetClient path.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

#include "channel.hpp"
#include "enchant.hpp"
#include "fake_server.hpp"
#include "session.hpp"
#include "hosted_client.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;
using testing::FakeServer;
using testing::wait_until;

// A request that has already answered.
Pending answered(HttpResult r) {
    // The result is sent before the receiver is wrapped, so the first poll of the returned Pending
    // finds it.
    auto [tx, rx] = make_channel<HttpResult>();
    tx.send(std::move(r));
    return Pending(std::move(rx));
}

// Shorthand for an HTTP response with the given status and body.
Pending answered(std::uint16_t status, std::string body) { return answered(HttpResponse{status, std::move(body)}); }

// A request still running for as long as its sender lives.
struct Running {
    // The sender stays in ends.first for the object's lifetime, so the Pending sees no result
    // until a test sends one; pending() moves the receiver out and so can be used once.
    Running() : ends(make_channel<HttpResult>()) {}
    Pending pending() { return Pending(std::move(ends.second)); }
    std::pair<Sender<HttpResult>, Receiver<HttpResult>> ends;
};

// Smallest well-formed sync reply: no edits, chat, players or hits, new sequence tags e1 and c1,
// and PvP off.
const std::string EMPTY_REPLY = R"({"edits":[],"edit_seq":"e1","chat":[],"chat_seq":"c1","players":[],"hits":[],"pvp":false})";

// Every sync the client sends goes to the fake service's echo path on 127.0.0.1.
class HostedSync : public ::testing::Test {
protected:
    // The fake service must be listening before its URL is built; any existing QUILLMERE_API is
    // saved so TearDown can restore it.
    void SetUp() override {
        ASSERT_GT(web.port(), 0);
        if (const char* v = std::getenv("QUILLMERE_API")) saved = v;
        setenv("QUILLMERE_API", web.url("http", "/echo/").c_str(), 1);
        // Address, player name, token and both sequence tags are fixed so the expected request
        // bodies can be written out literally.
        client.address = "keep";
        client.you = "Ann";
        client.token = "tok";
        client.edit_seq = "e0";
        client.chat_seq = "c0";
    }
    void TearDown() override {
        if (saved) setenv("QUILLMERE_API", saved->c_str(), 1);
        else unsetenv("QUILLMERE_API");
    }

    // Every frame reports the same position and the two angles 10 and -5, which appear as the five
    // numbers of "pos" in the request body.
    std::vector<HostedEvent> tick(float dt, std::optional<std::string> state = std::nullopt) {
        return client.tick(dt, {1, 2, 3}, 10, -5, std::move(state));
    }

    FakeServer web{"fake_web.py", {}};
    std::optional<std::string> saved;
    HostedClient client;
};

TEST_F(HostedSync, FirstTickSendsSyncWithSortedBodyAndEmptiesOutLists) {
    client.out_edits = {{1, 64, 2, 4}};
    client.out_chat = {"hi"};
    // The NaN component is sent as null in the body checked below.
    client.out_hits = {{"Bo", 3.0f, NAN, 0.5f}};
    EXPECT_TRUE(tick(0.016f, R"({"hp":20})").empty());
    ASSERT_TRUE(client.sync);
    // Starting a sync sets the timer back to one second.
    EXPECT_FLOAT_EQ(client.sync_timer, 1.0f);
    EXPECT_TRUE(client.out_edits.empty() && client.out_chat.empty() && client.out_hits.empty());

    std::optional<HttpResult> r;
    ASSERT_TRUE(wait_until([&] { return (r = client.sync->poll()).has_value(); }));
    const Json echo = Json::parse(std::get<HttpResponse>(*r).body);
    EXPECT_EQ(echo["method"], "POST");
    // Keys come out in alphabetical order, numbers as floats, and the state is embedded as a
    // string rather than as a nested object.
    EXPECT_EQ(echo["body"].get<std::string>(),
              R"({"action":"sync","address":"keep","chat":["hi"],"edits":[[1,64,2,4]],"hits":[["Bo",3.0,null,0.5]],)"
              R"("pos":[1.0,2.0,3.0,10.0,-5.0],"since_chat":"c0","since_edit":"e0","state":"{\"hp\":20}"})");
}

TEST_F(HostedSync, SyncLeavesOneSecondOfFramesAfterEachReply) {
    Running running;
    client.sync.emplace(running.pending());
    client.sync_timer = 1.0f;
    // Ten 0.25 s frames with the sync still running leave the timer untouched and produce no
    // events.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(tick(0.25f).empty());
    EXPECT_FLOAT_EQ(client.sync_timer, 1.0f) << "the timer waits while a sync is in flight";
    EXPECT_FALSE(client.sync_due(0.25f));

    running.ends.first.send(HttpResponse{200, EMPTY_REPLY});
    tick(0.25f);  // the reply arrives; no new sync in the same frame
    EXPECT_FALSE(client.sync);
    EXPECT_EQ(client.edit_seq, "e1");
    EXPECT_FALSE(client.pvp);
    int frames = 0;
    // The cap of 100 frames makes a client that never syncs again fail the test instead of looping
    // forever.
    while (!client.sync && frames < 100) {
        tick(0.1f);
        ++frames;
    }
    // After seven 0.1 s frames 0.05 s of the 0.75 s remains, so the eighth frame starts the sync.
    EXPECT_EQ(frames, 8) << "0.75 s left after the reply frame, then 0.1 s frames";
}

TEST_F(HostedSync, FailedSyncPutsEditsAndChatBackInFront) {
    client.out_edits = {{1, 1, 1, 1}};
    client.out_chat = {"first"};
    tick(0.016f);
    ASSERT_TRUE(client.sync);
    client.out_edits = {{2, 2, 2, 2}};
    client.out_chat = {"second"};

    // A transport error string, a 200 reply whose body is an array rather than an object, and a
    // 500 with an HTML body each count as one failure.
    for (HttpResult bad : {HttpResult{std::string("Could not reach")}, HttpResult{HttpResponse{200, "[]"}},
                           HttpResult{HttpResponse{500, "<html>"}}}) {
        const std::uint32_t before = client.failures;
        client.sync.emplace(answered(bad));
        client.sync_timer = 1.0f;
        EXPECT_TRUE(tick(0.016f).empty());
        EXPECT_EQ(client.failures, before + 1);
        // The edits and chat carried by the failed sync go back in front of those queued after it,
        // keeping the original order.
        EXPECT_EQ(client.out_edits, (std::vector<hosted::Edit>{{1, 1, 1, 1}, {2, 2, 2, 2}}));
        EXPECT_EQ(client.out_chat, (std::vector<std::string>{"first", "second"}));
        // Nothing was sent meanwhile, so the next failure finds nothing more to put back.
        client.sent_edits.clear();
        client.sent_chat.clear();
    }

    // A good reply forgets what it carried.
    client.sync.emplace(answered(200, EMPTY_REPLY));
    // The sent list is filled by hand to show that a good reply clears it.
    client.sent_edits = {{9, 9, 9, 9}};
    client.sync_timer = 1.0f;
    tick(0.016f);
    EXPECT_EQ(client.failures, 0u);
    // Reply frames do not start a new sync, so both queued edits are still waiting.
    EXPECT_EQ(client.out_edits.size(), 2u);
    EXPECT_TRUE(client.sent_edits.empty());
}

TEST_F(HostedSync, TwentyFailuresInARowClose) {
    // Each call injects one answered sync and runs a single frame with the timer reset.
    const auto reply = [&](HttpResult r) {
        client.sync.emplace(answered(std::move(r)));
        client.sync_timer = 1.0f;
        return tick(0.016f);
    };
    // 19 failures stop one short of closing and yield no events.
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(reply(std::string("down")).empty());
    reply(HttpResponse{200, EMPTY_REPLY});  // a good reply starts the count again
    EXPECT_EQ(client.failures, 0u);
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(reply(std::string("down")).empty());
    // The 20th consecutive failure closes the session with a fixed text.
    const std::vector<HostedEvent> ev = reply(std::string("down"));
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(std::get<HostedEvent::Closed>(ev[0].v).text, "Lost touch with the server.");
}

TEST_F(HostedSync, NotFoundAndUnauthorizedCloseAtOnce) {
    for (const char* body : {R"({"error":"not_found","message":"Gone."})", R"({"error":"unauthorized","message":"Who?"})"}) {
        // body[10] is the first letter of the error value, n for not_found, which picks 404 or 401
        // and the expected message.
        client.sync.emplace(answered(body[10] == 'n' ? 404 : 401, body));
        const std::vector<HostedEvent> ev = tick(0.016f);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(std::get<HostedEvent::Closed>(ev[0].v).text, body[10] == 'n' ? "Gone." : "Who?");
        EXPECT_FALSE(client.sync) << "no new sync after the session closed";
    }
}

TEST_F(HostedSync, ReplyGivesHitsEditsChatAndPlayerChangesInOrder) {
    // Old is known but absent from the reply; Bo is known at 5, 0, 5 with walk 3.
    client.players = {{"Old", {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0}, {"Bo", {5, 0, 5}, {5, 0, 5}, 0, 0, 3, 0.5f}};
    client.sync.emplace(answered(200, R"({"edits":[[1,64,2,300],[1,65,2,-5]],"edit_seq":"e9","chat":[["Ann","me"],["ann","other"]],)"
                                      R"("chat_seq":"c9","players":[{"name":"Bo","pos":[9,0,5],"yaw":30,"pitch":1},{"name":"Cy","pos":[1,2,3],"yaw":0,"pitch":0}],)"
                                      R"("hits":[["Bo",3,3,4]],"pvp":true})"));
    // Events come out as hits, then edits, then chat, then joins, then leaves; the chat line from
    // Ann herself is dropped, so six remain.
    const std::vector<HostedEvent> ev = tick(0.0f);
    ASSERT_EQ(ev.size(), 6u);
    const auto& hit = std::get<HostedEvent::Hit>(ev[0].v);
    EXPECT_EQ(hit.from, "Bo");
    EXPECT_FLOAT_EQ(hit.knockback_z, 4.0f);
    // Block values outside a byte are clamped: 300 becomes 255 and -5 becomes 0.
    EXPECT_EQ(std::get<HostedEvent::Edit>(ev[1].v).block, 255);
    EXPECT_EQ(std::get<HostedEvent::Edit>(ev[2].v).block, 0);
    EXPECT_EQ(std::get<HostedEvent::Edit>(ev[2].v).pos, (std::array<std::int32_t, 3>{1, 65, 2}));
    EXPECT_EQ(std::get<HostedEvent::Chat>(ev[3].v).from, "ann") << "only the exact own name is hidden";
    EXPECT_EQ(std::get<HostedEvent::Message>(ev[4].v).text, "Cy joined the server.");
    EXPECT_EQ(std::get<HostedEvent::Message>(ev[5].v).text, "Old left the server.");

    ASSERT_EQ(client.players.size(), 2u);
    const RemotePlayer& bo = client.players[0];
    // A known player keeps its current position and only moves its target; a new player such as Cy
    // starts at the reported position.
    EXPECT_EQ(bo.pos, (std::array<float, 3>{5, 0, 5})) << "a known player keeps its smoothed position";
    EXPECT_EQ(bo.target, (std::array<float, 3>{9, 0, 5}));
    EXPECT_FLOAT_EQ(bo.yaw, 30.0f);
    EXPECT_FLOAT_EQ(bo.walk, 3.0f);
    EXPECT_EQ(client.players[1].pos, (std::array<float, 3>{1, 2, 3}));

    // Smoothing: rate 8 per second; dt 0 moves nothing.
    tick(0.0f);
    EXPECT_EQ(client.players[0].pos[0], 5.0f);
    tick(0.1f);
    // Bo is 4 from its target at 9; with rate 8 and dt 0.1 the gap closes by the factor 1 -
    // exp(-0.8), and walk advances while moving.
    EXPECT_NEAR(client.players[0].pos[0], 5.0f + 4.0f * (1.0f - std::exp(-0.8f)), 1e-5);
    EXPECT_GT(client.players[0].walk, 3.0f);
}

TEST_F(HostedSync, CommandRepliesBecomeMessages) {
    const struct {
        HttpResult reply;
        const char* text;
        bool is_error;
    } cases[] = {
        {HttpResponse{200, R"({"message":"Rule set."})"}, "Rule set.", false},
        {HttpResponse{200, R"({"ok":true})"}, "Done.", false},
        {HttpResponse{403, R"({"error":"forbidden","message":"Owners only."})"}, "Owners only.", true},
    };
    // The sync is kept open so the only events in each frame come from the command reply.
    Running running;
    client.sync.emplace(running.pending());
    for (const auto& c : cases) {
        // A message is shown as is, an ok reply without one becomes "Done.", and an error status
        // gives its message marked as an error; every reply clears command.
        client.command.emplace(answered(c.reply));
        const std::vector<HostedEvent> ev = tick(0.016f);
        ASSERT_EQ(ev.size(), 1u);
        const auto& m = std::get<HostedEvent::Message>(ev[0].v);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.is_error, c.is_error);
        EXPECT_FALSE(client.command);
    }
}

// The session's side: the played frame's exchange with a hosted server.
class HostedSession : public HostedSync {
protected:
    void SetUp() override {
        HostedSync::SetUp();
        // The chunk at the origin is generated and the change log created so local block sets are
        // recorded for the exchange.
        s.world.generate_chunk(0, 0);
        s.world.change_log.emplace();
        s.player.pos = {8, 80, 8};
        // The fixture's client is moved into the session; tests reach it only through s.hosted
        // from here on.
        s.hosted.emplace(std::move(client));
        // A full second on the timer keeps the 0.016 s frames of these tests from starting a new
        // sync unless a test lowers it.
        s.hosted->sync_timer = 1.0f;
    }
    // Queues an already answered sync reply on the session's client.
    void reply(const std::string& body, std::uint16_t status = 200) { s.hosted->sync.emplace(answered(status, body)); }

    // A survival world whose player is named Ann, the same name the client carries.
    Session s = Session::start(WorldData::make_new("H", "survival", 3), true, "Ann");
};

TEST_F(HostedSession, LocalChangesGoOutAndRemoteOnesStayOutOfTheLog) {
    s.world.set({1, 70, 1}, Block::Stone);
    reply(R"({"edits":[[2,70,2,1]],"edit_seq":"e1","chat":[["Bo","hey"]],"chat_seq":"c1","players":[],"hits":[],"pvp":true})");
    // The stone placed locally leaves the change log as an outgoing edit, while the remote edit at
    // 2, 70, 2 is applied to the world without being logged.
    EXPECT_FALSE(s.hosted_exchange(0.016f));
    EXPECT_EQ(s.hosted->out_edits, (std::vector<hosted::Edit>{{1, 70, 1, static_cast<std::int32_t>(Block::Stone)}}));
    EXPECT_TRUE(s.world.change_log->empty());
    EXPECT_EQ(static_cast<int>(s.world.get(2, 70, 2)), 1);
    // Remote chat is shown in angle brackets and white.
    EXPECT_EQ(s.chat.back().text, "<Bo> hey");
    EXPECT_EQ(s.chat.back().colour, (Rgba{1, 1, 1, 1}));
}

TEST_F(HostedSession, HitsHurtPushAndMayKill) {
    // Each hit first clears the hurt cooldown, velocity and sounds, then delivers one hit from Bo
    // with the given damage and knockback pair.
    const auto hit = [&](const char* knockback, int damage) {
        s.player.hurt_cooldown = 0;
        s.player.vel = {0, 0, 0};
        s.sounds.clear();
        reply(std::string(R"({"edits":[],"edit_seq":"e1","chat":[],"chat_seq":"c1","players":[],"pvp":true,"hits":[["Bo",)") +
              std::to_string(damage) + "," + knockback + "]]}");
        EXPECT_FALSE(s.hosted_exchange(0.016f));
    };
    s.player.on_ground = true;
    hit("3,4", 3);
    // Knockback 3, 4 on the ground gives horizontal speed 3.6, 4.8 and an upward kick; 3 damage
    // leaves 17 health, with one hurt sound that carries no position.
    EXPECT_NEAR(s.player.vel.x, 3.6f, 1e-4);
    EXPECT_NEAR(s.player.vel.z, 4.8f, 1e-4);
    EXPECT_GE(s.player.vel.y, 5.5f);
    EXPECT_NEAR(s.player.health, 17.0f, 1e-4);
    ASSERT_EQ(s.sounds.size(), 1u);
    EXPECT_EQ(s.sounds[0].sfx, Sfx::Hurt);
    EXPECT_FALSE(s.sounds[0].pos);

    // Off the ground with a zero pair, the velocity stays zero.
    s.player.on_ground = false;
    hit("0,0", 2);
    EXPECT_NEAR(s.player.health, 15.0f, 1e-4) << "a hit without knockback still hurts";
    EXPECT_EQ(s.player.vel.x, 0.0f);
    EXPECT_EQ(s.player.vel.y, 0.0f);

    // 50 damage kills, and the death line names the attacker.
    hit("1,0", 50);
    EXPECT_EQ(s.chat.back().text, "You were slain by Bo.");
    EXPECT_EQ(s.chat.back().colour, colours::FAILURE);

    s.player.health = 20;
    s.player.creative = true;  // no health lost: no push, no sound
    hit("1,0", 3);
    EXPECT_EQ(s.player.vel.x, 0.0f);
    EXPECT_TRUE(s.sounds.empty());
}

TEST_F(HostedSession, AHitOnAnotherPlayerGoesOutWithTheNextSync) {
    // Clears the space between the player and Bo so no block stops the attack, then empties the
    // log so these sets are not sent as edits.
    for (int x = 4; x < 13; ++x)
        for (int y = 70; y < 90; ++y)
            for (int z = 0; z < 13; ++z) s.world.set({x, y, z}, Block::Air);
    s.world.change_log->clear();
    // Each frame updates the player with the attack button held, and pressed only when asked.
    const auto frame = [&](bool pressed) {
        PlayerInput in;
        in.attack_pressed = pressed;
        in.attack_held = true;
        s.update_player(0.016f, in, Settings{});
    };
    // Puts the player 2 blocks from Bo along -z with the cooldown cleared, either falling at 5 per
    // second or standing on the ground.
    const auto place = [&](bool falling) {
        s.needs_snap = false;
        s.player.pos = {8.5f, 80, 8.5f};
        s.player.yaw = 0;  // facing -z, toward the other player
        s.player.pitch = 0;
        s.player.flying = false;
        s.player.on_ground = !falling;
        s.player.vel = {0, falling ? -5.0f : 0.0f, 0};
        s.attack_cooldown = 0;
    };
    s.hosted->players.push_back({"Bo", {8.5f, 80, 6.5f}, {8.5f, 80, 6.5f}});
    Item sword{items::DIAMOND_SWORD, 1};
    ASSERT_TRUE(enchant::apply(sword, Enchant::KeenEdge, 2));
    s.inventory.held() = sword;

    // Falling with a diamond sword and Keen Edge II: (8 + 1.5) x 1.5.
    place(true);
    frame(true);
    ASSERT_EQ(s.hosted->out_hits.size(), 1u);
    const OutHit hit = s.hosted->out_hits[0];
    EXPECT_EQ(hit.target, "Bo");
    EXPECT_FLOAT_EQ(hit.damage, 14.25f);
    // Knockback points one unit along the facing direction, 0, -1.
    EXPECT_FLOAT_EQ(hit.knockback_x, 0.0f);
    EXPECT_FLOAT_EQ(hit.knockback_z, -1.0f);
    EXPECT_FLOAT_EQ(s.attack_cooldown, 0.45f);
    EXPECT_TRUE(std::any_of(s.sounds.begin(), s.sounds.end(),
                            [](const SoundEvent& e) { return e.sfx == Sfx::Hit && e.pos == Vec3{8.5f, 81, 6.5f}; }));
    frame(false);
    EXPECT_EQ(s.hosted->out_hits.size(), 1u) << "held through the cooldown: no second hit";

    // Standing with a bare hand: the base damage alone.
    s.inventory.held().reset();
    place(false);
    frame(true);
    ASSERT_EQ(s.hosted->out_hits.size(), 2u);
    EXPECT_FLOAT_EQ(s.hosted->out_hits[1].damage, 2.0f);

    // The next sync carries both and empties the list.
    s.hosted->sync_timer = 0;
    EXPECT_FALSE(s.hosted_exchange(0.016f));
    ASSERT_TRUE(s.hosted->sync);
    EXPECT_TRUE(s.hosted->out_hits.empty());
    std::optional<HttpResult> r;
    ASSERT_TRUE(wait_until([&] { return (r = s.hosted->sync->poll()).has_value(); }));
    // The echo wraps the sent body as a string, so it is parsed twice.
    const Json body = Json::parse(Json::parse(std::get<HttpResponse>(*r).body)["body"].get<std::string>());
    EXPECT_EQ(body["hits"], Json::parse(R"([["Bo",14.25,0.0,-1.0],["Bo",2.0,0.0,-1.0]])"));

    // Where the server forbids it, the attack only says so.
    s.hosted->sync.reset();
    // With PvP off the attack still starts the cooldown but queues no hit and posts a line
    // instead.
    s.hosted->pvp = false;
    place(false);
    frame(true);
    EXPECT_TRUE(s.hosted->out_hits.empty());
    EXPECT_EQ(s.chat.back().text, "PvP is off on this server.");
    EXPECT_FLOAT_EQ(s.attack_cooldown, 0.45f);
}

TEST_F(HostedSession, OwnerCommandsSendTheirRequestsAndTheOwnerSeesTheirHelp) {
    const struct {
        const char* line;
        const char* body;
    } cases[] = {
        {"/gamerule", R"({"action":"gamerule","address":"keep","rule":"pvp","value":""})"},
        {"/gamerule pvp off", R"({"action":"gamerule","address":"keep","rule":"pvp","value":"off"})"},
        {"/whitelist", R"({"action":"whitelist","address":"keep","op":"list","user":""})"},
        {"/whitelist add Alex", R"({"action":"whitelist","address":"keep","op":"add","user":"Alex"})"},
    };
    // Each command posts one request to the servers path and shows nothing until its reply;
    // command is reset so the next case can start its own.
    for (const auto& c : cases) {
        const std::size_t lines = s.chat.size();
        s.run_command(c.line);
        EXPECT_EQ(s.chat.size(), lines) << "nothing is shown before the reply";
        ASSERT_TRUE(s.hosted->command) << c.line;
        std::optional<HttpResult> r;
        ASSERT_TRUE(wait_until([&] { return (r = s.hosted->command->poll()).has_value(); }));
        const Json echo = Json::parse(std::get<HttpResponse>(*r).body);
        EXPECT_EQ(echo["body"], c.body) << c.line;
        EXPECT_EQ(echo["path"], "/echo/v1/servers");
        s.hosted->command.reset();
    }

    const auto help_lines = [&] {
        s.chat.clear();
        s.run_command("/help");
        return s.chat.size();
    };
    // Non-owners see three help lines; owners get a fourth listing the server commands.
    EXPECT_EQ(help_lines(), 3u);
    s.hosted->is_owner = true;
    EXPECT_EQ(help_lines(), 4u);
    EXPECT_EQ(s.chat.back().text,
              "Server owner: /whitelist on | off | add <user> | remove <user> | list, /gamerule pvp on | off");
}

TEST_F(HostedSession, ClosingReplyEndsTheExchangeWithItsText) {
    // A command reply and a closing sync reply arrive in the same frame.
    s.hosted->command.emplace(answered(200, R"({"message":"Rule set."})"));
    reply(R"({"error":"not_found","message":"Gone."})", 404);
    // The exchange returns the close message, and the command reply is still shown in its own
    // colour.
    EXPECT_EQ(s.hosted_exchange(0.016f), std::optional<std::string>("Gone."));
    EXPECT_EQ(s.chat.back().text, "Rule set.") << "events before the close are applied";
    EXPECT_EQ(s.chat.back().colour, (Rgba{1.0f, 0.9f, 0.45f, 1.0f}));
}

TEST(HostedState, DeadPlayerReportsFullHealthAtSpawn) {
    Session s = Session::start(WorldData::make_new("H", "creative", 3), true, "Ann");
    s.spawn_point = {4, 70, -4};
    s.player.pos = {100, 65, 100};
    // A dead player reports full health 20 at the spawn point instead of where the body lies.
    s.player.health = 0;
    s.player.xp = 12;
    const Json j = Json::parse(s.hosted_state());
    EXPECT_EQ(j["hp"], 20.0);
    EXPECT_EQ(j["pos"], Json::array({4.0, 70.0, -4.0}));
    EXPECT_EQ(j["xp"], 12);
    EXPECT_EQ(j["mode"], "creative");
    EXPECT_EQ(j["inventory"].size(), Inventory::SAVED);
    // Once alive, health and position are reported as they are, and spectator shows as the mode.
    s.player.health = 7;
    s.player.spectator = true;
    const Json k = Json::parse(s.hosted_state());
    EXPECT_EQ(k["hp"], 7.0);
    EXPECT_EQ(k["pos"][0], 100.0);
    EXPECT_EQ(k["mode"], "spectator");
    EXPECT_EQ(s.hosted_state().substr(0, 13), R"({"inventory":)") << "members in the record's order";
}

TEST(DirectLink, PlayedFrameSendsInputBlocksAndPingsOnlyOnceWelcomed) {
    Session s = Session::start(WorldData::make_new("D", "survival", 1), true, "Ann");
    s.world.generate_chunk(0, 0);
    auto [events_tx, events_rx] = make_channel<netclient::Event>();
    auto [out_tx, out_rx] = make_channel<std::string>();
    // Not yet welcomed; events and outgoing lines go through the two channels made above.
    NetClient c{std::move(events_rx), std::move(out_tx), {}, "srv", std::nullopt, std::nullopt, 0, 0.0f, false};
    s.net.emplace(std::move(c));
    s.world.change_log.emplace();
    // Drains every message written so far and returns each one's type.
    const auto sent = [&] {
        std::vector<std::string> types;
        std::optional<std::string> m;
        while (out_rx.try_recv(m) == Recv::Value) types.push_back(Json::parse(*m)["type"]);
        return types;
    };

    // A step recorded before the welcome is dropped, and the block set is cleared from the log
    // without being sent.
    s.last_step = std::pair{0.016f, MoveInput{}};
    s.world.set({1, 70, 1}, Block::Stone);
    EXPECT_FALSE(s.net_exchange(0.016f, 1.0));
    EXPECT_TRUE(sent().empty()) << "nothing leaves before the welcome";
    EXPECT_TRUE(s.world.change_log->empty());
    EXPECT_FALSE(s.last_step);

    s.net->welcomed = true;
    s.last_step = std::pair{0.016f, MoveInput{}};
    s.world.set({2, 70, 2}, Block::Stone);
    // Once welcomed, a frame sends the step as input, the logged block as set_block and a ping, in
    // that order; the input gets sequence 1 and stays pending.
    s.net_exchange(0.016f, 2.0);
    EXPECT_EQ(sent(), (std::vector<std::string>{"input", "set_block", "ping"}));
    EXPECT_EQ(s.net->seq, 1u);
    EXPECT_EQ(s.net->pending.size(), 1u);
    // At time 3 only one second has passed since the ping at 2; at 4 two seconds have, so another
    // goes out.
    s.net_exchange(1.0f, 3.0);
    EXPECT_TRUE(sent().empty()) << "pings every 2 s";
    s.net_exchange(1.0f, 4.0);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ping"}));

    // A Closed event makes the exchange return a value, ending the link.
    events_tx.send({netclient::Event::Kind::Closed, "Kicked: bye"});
    EXPECT_TRUE(s.net_exchange(0.016f, 5.0).has_value());
}

TEST(DirectLink, WelcomeEditsSkipLargeCells) {
    Session s = Session::start(WorldData::make_new("D", "survival", 1), true, "Ann");
    s.world.generate_chunk(0, 0);
    ServerMsg::Welcome w;
    w.name = "Ann";
    w.world_name = "Far";
    // Packs height 127 and 15 in both of the next two fields above the Stone block value; the test
    // expects that cell to become stone.
    const std::uint32_t far_corner = (127u << 16) | (15u << 12) | (15u << 8) | static_cast<std::uint32_t>(Block::Stone);
    // In the second word the height field holds 128, one past the 127 above; the test expects that
    // cell to stay air.
    w.edits = {{0, 0, {far_corner, 0x800000u | static_cast<std::uint32_t>(Block::Stone)}}};
    auto [etx, erx] = make_channel<netclient::Event>();
    auto [otx, orx] = make_channel<std::string>();
    s.join_direct(w, NetClient{std::move(erx), std::move(otx), {}, "far.test", std::nullopt, std::nullopt, 0, 0.0f, true});
    EXPECT_EQ(s.world.get(15, 127, 15), Block::Stone);
    EXPECT_EQ(s.world.get(0, 128, 0), Block::Air);
    // Edits from the welcome are applied without entering the change log, so they are not sent
    // back.
    EXPECT_TRUE(s.world.change_log && s.world.change_log->empty());
    // The join line names the world, the host and the player.
    EXPECT_EQ(s.chat.back().text, "Joined Far (far.test) as Ann.");
}

}  // namespace
}  // namespace qm
