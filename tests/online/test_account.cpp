/*
 * Checks the account and hosted-server clients. Requests go to a fake web service under /echo/
 * that answers with the method, path, body and headers it received, so exact body text and the
 * token header can be compared; the fixture points QUILLMERE_API there and restores the old value
 * afterwards. The other tests call pure helpers directly: email checks, turning HTTP results into
 * outcomes, address normalising, reading reply records with their defaults and limits, player
 * state round trips and owner command bodies.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

#include "account.hpp"
#include "fake_server.hpp"
#include "hosted.hpp"

namespace qm {
namespace {

using testing::FakeServer;
using testing::wait_until;
using Json = nlohmann::json;

// The lambda stores each poll's result, so the value that ended the wait is kept; if wait_until
// gives up, a text error takes the place of a response.
HttpResult finish(Pending& p) {
    std::optional<HttpResult> r;
    wait_until([&] { return (r = p.poll()).has_value(); });
    if (!r) return std::string("no result in time");
    return *r;
}

// What the fake service saw: method, path, raw body and whether a token came along.
struct Seen {
    std::string method, path, body, auth;
};

// A failed request comes back with method "(failed)" and the error text in path, so a mismatch
// prints the reason; headers arrive as name and value pairs, and auth stays "(none)" without a
// lowercase "authorization" one.
Seen seen(Pending& p) {
    const HttpResult r = finish(p);
    const auto* resp = std::get_if<HttpResponse>(&r);
    if (!resp) return {"(failed)", std::get<std::string>(r), "", ""};
    const Json e = Json::parse(resp->body);
    Seen s{e["method"], e["path"], e["body"], "(none)"};
    for (const auto& h : e["headers"])
        if (h[0] == "authorization") s.auth = h[1];
    return s;
}

class WebApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(web.port(), 0);
        // The old value, if any, is kept so TearDown can put it back rather than just unset it.
        if (const char* v = std::getenv("QUILLMERE_API")) saved = v;
        setenv("QUILLMERE_API", web.url("http", "/echo/").c_str(), 1);
    }
    void TearDown() override {
        if (saved) setenv("QUILLMERE_API", saved->c_str(), 1);
        else unsetenv("QUILLMERE_API");
    }

    FakeServer web{"fake_web.py", {}};
    std::optional<std::string> saved;
};

// Username and email are trimmed, a tab included, while the password keeps its spaces; keys come
// out in alphabetical order and a call without a token sends no authorization header.
TEST_F(WebApi, AccountRequestsSendSortedTrimmedBodies) {
    account::Call signup = account::Call::signup("  Alex ", " alex@example.test\t", "  pass word ");
    EXPECT_EQ(signup.kind, account::CallKind::Signup);
    const Seen s = seen(signup.pending);
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.path, "/echo/v1/signup");
    EXPECT_EQ(s.body, R"({"email":"alex@example.test","password":"  pass word ","username":"Alex"})");
    EXPECT_EQ(s.auth, "(none)");

    // The code is trimmed too, and the quote in the password is escaped in the JSON text.
    account::Call reset = account::Call::reset_confirm(" a@b.c ", " 123456 ", "new\"pw");
    const Seen r = seen(reset.pending);
    EXPECT_EQ(r.path, "/echo/v1/password-reset/confirm");
    EXPECT_EQ(r.body, R"({"code":"123456","email":"a@b.c","new_password":"new\"pw"})");

    // With a token the header is "Bearer " plus the token, and no body gives an empty one.
    account::Call me = account::Call::make(account::CallKind::Me, "GET", "/v1/me", "tok-1", std::nullopt);
    const Seen m = seen(me.pending);
    EXPECT_EQ(m.method, "GET");
    EXPECT_EQ(m.body, "");
    EXPECT_EQ(m.auth, "Bearer tok-1");
}

TEST_F(WebApi, ServerRequestsNormaliseTheAddress) {
    Pending lookup = hosted::lookup("  My-World ");
    const Seen l = seen(lookup);
    EXPECT_EQ(l.path, "/echo/v1/servers");
    EXPECT_EQ(l.body, R"({"action":"lookup","address":"my-world"})");
    EXPECT_EQ(l.auth, "(none)");

    Pending mine = hosted::mine("tok-2");
    const Seen m = seen(mine);
    EXPECT_EQ(m.body, R"({"action":"mine"})");
    EXPECT_EQ(m.auth, "Bearer tok-2");

    Json create = {{"action", "create"}, {"gamemode", "survival"}, {"name", "Keep"}, {"sub", "keep"}};
    // The address is added after the other keys but lands second in the body, because the dumped
    // keys are sorted.
    create["address"] = "play.example.test";
    Pending c = hosted::call("tok-3", create);
    EXPECT_EQ(seen(c).body,
              R"({"action":"create","address":"play.example.test","gamemode":"survival","name":"Keep","sub":"keep"})");
}

TEST(AccountApi, EmailCheck) {
    // Valid addresses may carry surrounding spaces; invalid ones lack a dot after the at sign,
    // have empty parts, two at signs, inner spaces (a non-breaking one too), or are empty.
    const char* good[] = {"a@b.c", "  a@b.c  ", "first.last@mail.example.test"};
    const char* bad[] = {"a@bc", "@b.c", "a@b..c", "a@.b.c", "a@b.c.", "a@b@c.d", "a b@c.d", "a@b.c\u00a0d", ""};
    for (const char* t : good) EXPECT_EQ(account::check_email(t), std::nullopt) << t;
    for (const char* t : bad) EXPECT_EQ(account::check_email(t), "Enter a valid email address.") << t;
}

TEST(AccountApi, RepliesBecomeOutcomes) {
    using K = account::CallKind;
    using R = account::AccountReply::Kind;
    const std::string auth = R"( {"token":"t","account":{"username":"Alex","email":"a@b.c","is_founder":true}} )";
    // Rows pair a call kind and HTTP result with an outcome: 204 with no body and a non-JSON
    // logout reply are done; 401 on Me or Logout is expired, on Login a failure carrying the
    // server's error and message; a missing token, control characters in the token, duplicate keys
    // and a numeric is_founder are parse failures; 500 is an http error; a text result is a
    // network error keeping its text.
    const struct {
        K kind;
        HttpResult result;
        R outcome;
        std::string error_kind, message;
    } cases[] = {
        {K::Login, HttpResponse{200, auth}, R::Auth, "", ""},
        {K::Me, HttpResponse{200, R"({"username":"Alex","email":"a@b.c","extra":1})"}, R::Account, "", ""},
        {K::ResetRequest, HttpResponse{204, ""}, R::Done, "", ""},
        {K::Logout, HttpResponse{200, "<html>"}, R::Done, "", ""},
        {K::Me, HttpResponse{401, R"({"error":"unauthorized"})"}, R::Expired, "", ""},
        {K::Logout, HttpResponse{401, ""}, R::Expired, "", ""},
        {K::Login, HttpResponse{401, R"({"error":"bad_login","message":"Wrong password."})"}, R::Failed, "bad_login",
         "Wrong password."},
        {K::Signup, HttpResponse{200, R"({"account":{"username":"A","email":"e"}})"}, R::Failed, "parse",
         "The server sent a reply the game did not understand."},
        {K::Login, HttpResponse{200, R"({"token":"t\r\nX-Injected: 1","account":{"username":"A","email":"e"}})"},
         R::Failed, "parse", "The server sent a reply the game did not understand."},
        {K::Me, HttpResponse{200, R"({"username":"A","username":"B","email":"e"})"}, R::Failed, "parse",
         "The server sent a reply the game did not understand."},
        {K::Me, HttpResponse{200, R"({"username":"A","email":"e","is_founder":1})"}, R::Failed, "parse",
         "The server sent a reply the game did not understand."},
        {K::Signup, HttpResponse{500, "<html>oops</html>"}, R::Failed, "http", "The server answered with an error (500)."},
        {K::Me, std::string("Could not reach the Quillmere servers (Connection Failed)."), R::Failed, "network",
         "Could not reach the Quillmere servers (Connection Failed)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.kind) << " " << int(c.outcome));
        const account::AccountReply r = account::interpret(c.kind, c.result);
        ASSERT_EQ(r.kind, c.outcome);
        EXPECT_EQ(r.error, (ApiError{c.error_kind, c.message}));
        if (r.kind == R::Auth) {
            EXPECT_EQ(r.auth.token, "t");
            EXPECT_EQ(r.auth.account, (account::AccountInfo{"Alex", "a@b.c", true}));
        }
        if (r.kind == R::Account) {
            // A reply without is_founder reads as false, and an extra key is ignored.
            EXPECT_EQ(r.account, (account::AccountInfo{"Alex", "a@b.c", false}));
        }
    }
}

TEST(HostedApi, NormalizeAndParse) {
    // The table fixes the results: case folding reaches accented letters, surrounding spaces and
    // slashes go, and a lone slash becomes empty.
    const std::pair<const char*, const char*> norm[] = {
        {"  WSS://My-World/ ", "my-world"}, {"http://http://a//", "a"}, {"http://wss://a", "wss://a"},
        {"/", ""},                          {"\u00c9T\u00c9.example", "\u00e9t\u00e9.example"},
    };
    for (const auto& [in, out] : norm) EXPECT_EQ(hosted::normalize(in), out) << in;

    using V = std::variant<Json, ApiError>;
    const std::string not_understood = "The server sent a reply the game did not understand.";
    // A body must be exactly one JSON value, so empty or two objects fail while whitespace around
    // one is fine; duplicate keys keep the last in a good reply but send an error body to the
    // generic status message, as a non-string error does; a 401 with "{}" yields an empty
    // ApiError.
    const struct {
        HttpResult result;
        V expected;
    } cases[] = {
        {std::string("Could not reach the Quillmere servers (Dns Failed)."),
         ApiError{"network", "Could not reach the Quillmere servers (Dns Failed)."}},
        {HttpResponse{200, ""}, ApiError{"parse", not_understood}},
        {HttpResponse{200, "{} {}"}, ApiError{"parse", not_understood}},
        {HttpResponse{200, " [1,2] \n"}, Json{1, 2}},
        {HttpResponse{200, R"({"a":1,"a":2})"}, Json{{"a", 2}}},
        {HttpResponse{404, R"({"error":"not_found","message":"No such server."})"},
         ApiError{"not_found", "No such server."}},
        {HttpResponse{500, "<html></html>"}, ApiError{"http", "The server answered with an error (500)."}},
        {HttpResponse{403, R"({"error":5})"}, ApiError{"http", "The server answered with an error (403)."}},
        {HttpResponse{409, R"({"error":"a","error":"b"})"}, ApiError{"http", "The server answered with an error (409)."}},
        {HttpResponse{401, "{}"}, ApiError{"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(hosted::parse(c.result), c.expected);
}

TEST(HostedApi, ReplyRecordsTakeDefaultsAndRefuseBadValues) {
    // An empty object reads as all defaults with pvp on; a non-object, a negative online count or
    // a non-string name is refused.
    const auto info = hosted::ServerInfo::read(Json::object());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, hosted::ServerInfo{});
    EXPECT_TRUE(info->pvp);
    EXPECT_FALSE(hosted::ServerInfo::read(Json::array()));
    EXPECT_FALSE(hosted::ServerInfo::read(Json{{"online", -1}}));
    EXPECT_FALSE(hosted::ServerInfo::read(Json{{"name", 5}}));

    // Edits are four-number arrays, the seed comes as a string, and a null state reads as no state
    // while a string state is kept as its raw text.
    Json join = Json::parse(R"({"found":true,"name":"Keep","address":"keep","seed":"12","is_owner":false,"you":"Alex",
        "edits":[[1,64,2,300],[1,65,2,-4]],"edit_seq":"e1","chat_seq":"c1","state":null})");
    const auto j = hosted::JoinInfo::read(join);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->server.name, "Keep");
    EXPECT_EQ(j->edits.size(), 2u);
    EXPECT_EQ(j->edits[1][3], -4);
    EXPECT_FALSE(j->state);
    join["state"] = R"({"hp":3})";
    EXPECT_EQ(hosted::JoinInfo::read(join)->state, R"({"hp":3})");
    // Removing either chat_seq or edits makes the whole record unreadable.
    for (const char* broken : {"chat_seq", "edits"}) {
        Json missing = join;
        missing.erase(broken);
        EXPECT_FALSE(hosted::JoinInfo::read(missing)) << broken;
    }
    join["edits"] = Json::parse("[[1,2,3]]");
    EXPECT_FALSE(hosted::JoinInfo::read(join));

    Json sync = Json::parse(R"({"edits":[],"edit_seq":"e","chat":[["Bo","hi"]],"chat_seq":"c",
        "players":[{"name":"Bo","pos":[1,2,3],"yaw":0.5,"pitch":0}]})");
    const auto s = hosted::SyncReply::read(sync);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->hits.empty());
    EXPECT_TRUE(s->pvp);
    EXPECT_EQ(s->chat.at(0).second, "hi");
    EXPECT_EQ(s->players.at(0).pos[2], 3.0f);
    // A null entry makes the loop erase the key, so players is required; the others are a
    // coordinate of 4e7, a yaw beyond float range, a three-item hit and a one-item chat line.
    const std::pair<const char*, Json> bad[] = {
        {"players", nullptr},
        {"players", Json::parse(R"([{"name":"Bo","pos":[1,2,4e7],"yaw":0,"pitch":0}])")},
        {"players", Json::parse(R"([{"name":"Bo","pos":[1,2,3],"yaw":1e39,"pitch":0}])")},
        {"hits", Json::parse(R"([["Bo",1,2]])")},
        {"chat", Json::parse(R"([["Bo"]])")},
    };
    for (const auto& [key, value] : bad) {
        Json b = sync;
        if (value.is_null()) b.erase(key);
        else b[key] = value;
        EXPECT_FALSE(hosted::SyncReply::read(b)) << key << " " << value;
    }
}

TEST(HostedApi, PlayerStateReadsDefaultsAndWritesInOrder) {
    // Missing keys default to zero or empty and surrounding spaces are allowed; duplicate keys, a
    // negative xp, a huge coordinate or a null hp are refused.
    const auto empty = hosted::PlayerState::read(" {} ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->inventory.empty());
    EXPECT_EQ(empty->hp, 0.0f);
    EXPECT_EQ(empty->pos[1], 0.0f);
    EXPECT_EQ(empty->mode, "");
    EXPECT_FALSE(hosted::PlayerState::read(R"({"hp":1,"hp":2})"));
    EXPECT_FALSE(hosted::PlayerState::read(R"({"xp":-1})"));
    EXPECT_FALSE(hosted::PlayerState::read(R"({"pos":[0,1e9,0]})"));
    EXPECT_FALSE(hosted::PlayerState::read(R"({"hp":null})"));

    hosted::PlayerState s;
    s.inventory = {std::nullopt};
    s.hp = 0.1f;
    s.food = 20;
    s.xp = 7;
    s.pos[0] = -12.5f;
    s.yaw = 1.25f;
    s.flying = true;
    s.mode = "creative";
    // Keys are written in a fixed order, not sorted, with floats carrying a decimal point and xp
    // as an integer, and the text reads back to the same values.
    const std::string text = s.to_json();
    EXPECT_EQ(text, R"({"inventory":[null],"hp":0.1,"food":20.0,"saturation":0.0,"xp":7,"pos":[-12.5,0.0,0.0],)"
                    R"("yaw":1.25,"pitch":0.0,"flying":true,"mode":"creative"})");
    const auto back = hosted::PlayerState::read(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hp, 0.1f);
    EXPECT_EQ(back->inventory.size(), 1u);

    // NaN has no JSON number, so to_json writes null, which read refuses just as the earlier null
    // hp case.
    s.hp = std::nanf("");
    EXPECT_NE(s.to_json().find(R"("hp":null)"), std::string::npos);
    EXPECT_FALSE(hosted::PlayerState::read(s.to_json()));
}

// Outside replies that nest very deeply or carry very many keys are read in bounded stack and time.
TEST(HostedApi, DeepAndWideRepliesAreSafe) {
    // 100000 opening brackets then as many closing ones: the player state and error body readers
    // refuse it, and parse reports the usual parse error.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(hosted::PlayerState::read(R"({"inventory":)" + deep + "}"));
    EXPECT_EQ(hosted::parse(HttpResponse{200, deep}), (std::variant<Json, ApiError>(ApiError{
                                                          "parse", "The server sent a reply the game did not understand."})));
    EXPECT_FALSE(hosted::ErrorBody::read(R"({"error":)" + deep + "}"));

    std::string wide = R"({"error":"busy","message":"Try later.")";
    // Distinct keys k0, k1 and on are added until the text reaches 1 MiB (1048576 bytes); a second
    // top-level k7 is a duplicate and refused, while k7 inside a nested object is not.
    for (int i = 0; wide.size() < (1u << 20); ++i) wide += ",\"k" + std::to_string(i) + "\":0";
    const auto body = hosted::ErrorBody::read(wide + "}");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->error, "busy");
    EXPECT_FALSE(hosted::ErrorBody::read(wide + R"(,"k7":1})"));
    EXPECT_TRUE(hosted::ErrorBody::read(R"({"k7":0,"x":{"k7":1}})"));  // the same key in another object
}

TEST(HostedApi, OwnerCommandsTakeTheirWords) {
    // A bare /gamerule defaults to rule pvp with an empty value, extra spaces between words are
    // ignored, a bare /whitelist lists, and an unknown command gives no body.
    EXPECT_EQ(hosted::command_body("keep", "/gamerule")->dump(),
              R"({"action":"gamerule","address":"keep","rule":"pvp","value":""})");
    EXPECT_EQ(hosted::command_body("keep", "/whitelist add  Alex")->dump(),
              R"({"action":"whitelist","address":"keep","op":"add","user":"Alex"})");
    EXPECT_EQ(hosted::command_body("keep", "/whitelist")->dump(),
              R"({"action":"whitelist","address":"keep","op":"list","user":""})");
    EXPECT_FALSE(hosted::command_body("keep", "/time set day"));
}

}  // namespace
}  // namespace qm
