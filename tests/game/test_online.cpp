#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "channel.hpp"
#include "online.hpp"
#include "session.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;
using account::AccountReply;
using account::CallKind;

// The multiplayer pages' state as the Game record holds it.
struct Pages {
    MpPage page = MpPage::Account;
    std::array<std::string, 4> fields{" a@b.test ", "x", "y", "z"};
    std::optional<std::uint8_t> focus;
    std::string reset_email;
    std::optional<std::string> error;
    std::optional<std::string> info = std::string("Working...");

    online::MpLines lines() { return {page, fields, focus, reset_email, error, info}; }
};

Settings logged_in() {
    Settings s;
    s.account_token = "tok";
    s.account.emplace();
    s.account->username = "Ann";
    return s;
}

TEST(AccountReplies, ExpiredLogsOutAndShowsTheLogInPageUnlessLoggingOut) {
    for (CallKind kind : {CallKind::Me, CallKind::Logout}) {
        Settings settings = logged_in();
        Pages p;
        AccountReply r;
        r.kind = AccountReply::Kind::Expired;
        const online::AccountStep step = online::apply_account_reply(kind, r, settings, p.lines());
        EXPECT_TRUE(step.save_settings);
        EXPECT_FALSE(settings.account_token);
        EXPECT_FALSE(settings.account);
        if (kind == CallKind::Me) {
            EXPECT_EQ(p.page, MpPage::LogIn);
            EXPECT_EQ(p.error, std::optional<std::string>("Your session expired. Please log in again."));
            EXPECT_EQ(p.focus, std::optional<std::uint8_t>(0));
            EXPECT_FALSE(p.info);
            EXPECT_EQ(p.fields[0], "");
        } else {
            EXPECT_EQ(p.page, MpPage::Account) << "a refused log-out changes only the settings";
            EXPECT_FALSE(p.error);
        }
    }
}

TEST(AccountReplies, AuthDoneAndFailures) {
    Settings settings;
    Pages p;
    AccountReply auth;
    auth.kind = AccountReply::Kind::Auth;
    auth.auth.token = "new";
    auth.auth.account.username = "Bo";
    online::AccountStep step = online::apply_account_reply(CallKind::Signup, auth, settings, p.lines());
    EXPECT_EQ(settings.account_token, std::optional<std::string>("new"));
    EXPECT_EQ(p.page, MpPage::ServerList);
    EXPECT_TRUE(step.look_up_servers && step.save_settings);
    EXPECT_EQ(step.toast, std::optional<std::string>("Account created. Welcome, Bo!"));
    EXPECT_FALSE(online::apply_account_reply(CallKind::Login, auth, settings, p.lines()).toast);

    Pages reset;
    AccountReply done;
    done.kind = AccountReply::Kind::Done;
    online::apply_account_reply(CallKind::ResetRequest, done, settings, reset.lines());
    EXPECT_EQ(reset.page, MpPage::ResetPassword);
    EXPECT_EQ(reset.reset_email, "a@b.test");
    EXPECT_EQ(reset.info, std::optional<std::string>("If an account uses a@b.test, a code is on its way."));

    AccountReply failed;
    failed.kind = AccountReply::Kind::Failed;
    failed.error = {"network", "Could not reach the Quillmere servers (x)."};
    Settings kept = logged_in();
    Pages me;
    online::apply_account_reply(CallKind::Me, failed, kept, me.lines());
    EXPECT_EQ(me.error, std::optional<std::string>("Offline: could not reach the Quillmere servers."));
    EXPECT_EQ(kept.account_token, std::optional<std::string>("tok"));
    EXPECT_EQ(me.info, std::optional<std::string>("Working...")) << "a failure leaves the information line";
    Pages login;
    online::apply_account_reply(CallKind::Login, failed, kept, login.lines());
    EXPECT_EQ(login.error, std::optional<std::string>(failed.error.message));
}

TEST(ServerReplies, StatusLookups) {
    const struct {
        HttpResult reply;
        servers_ui::Status::Kind kind;
        const char* error;
    } cases[] = {
        {HttpResponse{200, R"({"found":false})"}, servers_ui::Status::Kind::Direct, ""},
        {HttpResponse{200, R"({"found":true,"name":"Keep"})"}, servers_ui::Status::Kind::Found, ""},
        {HttpResponse{200, "[]"}, servers_ui::Status::Kind::Unreachable, "Bad reply"},
        {std::string("Could not reach"), servers_ui::Status::Kind::Unreachable, "Could not reach"},
    };
    for (const auto& c : cases) {
        const servers_ui::Status s = online::status_of(c.reply);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.error, c.error);
    }
    EXPECT_EQ(online::status_of(HttpResponse{200, R"({"found":true,"name":"Keep"})"}).info.name, "Keep");
}

TEST(ServerReplies, SeedTexts) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"12345", 12345}, {"+7", 7}, {"abc", 0}, {"", 0}, {"-1", 0}, {"+", 0}, {"1x", 0},
        {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}, {"++1", 0},
    };
    for (const auto& [text, seed] : cases) EXPECT_EQ(online::read_seed(text), seed) << text;
}

hosted::JoinInfo join_of(const std::string& json) {
    std::optional<hosted::JoinInfo> j = hosted::JoinInfo::read(Json::parse(json));
    EXPECT_TRUE(j) << json;
    return j.value_or(hosted::JoinInfo{});
}

TEST(HostedJoin, WorldRecordFromTheReply) {
    const std::string base = R"("address":"keep","name":"Keep","gamemode":"hardcore","seed":"+9","you":"Ann","edits":[],"edit_seq":"e","chat_seq":"c")";
    auto [w, fresh] = online::hosted_world(join_of("{" + base + R"(,"is_owner":false,"state":null})"));
    EXPECT_TRUE(fresh);
    EXPECT_EQ(w.mode, "hardcore");
    EXPECT_TRUE(w.hardcore);
    EXPECT_EQ(w.seed, 9u);

    const std::string state = R"({\"inventory\":[],\"hp\":0,\"food\":7,\"saturation\":1,\"xp\":30,\"pos\":[1,2,3],\"yaw\":4,\"pitch\":5,\"flying\":true,\"mode\":\"creative\"})";
    for (bool owner : {false, true}) {
        auto [v, again] = online::hosted_world(
            join_of("{" + base + ",\"is_owner\":" + (owner ? "true" : "false") + ",\"state\":\"" + state + "\"}"));
        EXPECT_FALSE(again);
        EXPECT_EQ(v.hp, 20.0f) << "a dead player comes back with full health";
        EXPECT_EQ(v.food, 7.0f);
        EXPECT_EQ(v.xp, 30u);
        EXPECT_EQ(v.player, (PlayerSave{1, 2, 3, 4, 5, true}));
        EXPECT_EQ(v.mode, owner ? "creative" : "hardcore") << "only the owner keeps a saved mode";
    }
}

TEST(HostedJoin, SessionGetsEditsClientAndJoinedLine) {
    Session s = Session::start(WorldData::make_new("Keep", "survival", 1), true, "Ann");
    s.world.generate_chunk(0, 0);
    const hosted::JoinInfo join = join_of(
        R"({"address":"keep","name":"Keep","seed":"1","is_owner":true,"you":"Ann","edits":[[1,64,2,300],[1,65,2,-4]],)"
        R"("edit_seq":"e5","chat_seq":"c5","pvp":false})");
    s.world.set_remote({1, 65, 2}, static_cast<std::uint8_t>(Block::Stone));
    s.join_hosted(join, "tok");
    ASSERT_NE(blocks::from_byte(255), blocks::from_byte(300 & 255));
    EXPECT_EQ(s.world.get(1, 64, 2), blocks::from_byte(255)) << "block ids are clamped, not wrapped";
    EXPECT_EQ(s.world.get(1, 65, 2), Block::Air);
    ASSERT_TRUE(s.world.change_log);
    EXPECT_TRUE(s.world.change_log->empty()) << "server edits never go back out";
    EXPECT_TRUE(s.data.allow_commands);
    ASSERT_TRUE(s.hosted);
    EXPECT_EQ(s.hosted->token, "tok");
    EXPECT_EQ(s.hosted->edit_seq, "e5");
    EXPECT_FALSE(s.hosted->pvp);
    EXPECT_EQ(s.hosted->sync_timer, 0.0f);
    EXPECT_EQ(s.chat.back().text, "Joined Keep (keep) (you own it).");

    Session other = Session::start(WorldData::make_new("Keep", "survival", 1), true, "Bo");
    hosted::JoinInfo guest = join;
    guest.is_owner = false;
    other.join_hosted(guest, "");
    EXPECT_EQ(other.chat.back().text, "Joined Keep (keep).");
    EXPECT_FALSE(other.data.allow_commands);
}

}  // namespace
}  // namespace qm
