// The whole Game in a world that a server owns: nothing of it is saved locally, and leaving a hosted
// world tells the service the last state before it says goodbye.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "channel.hpp"
#include "draw2d.hpp"
#include "fake_server.hpp"
#include "game.hpp"
#include "online.hpp"
#include "shell.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so the poll in the hosted test simply finds
// nothing yet.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets a fresh data folder named by the process id, a 640 x 360 window, and the game's
// service address pointed at the fake web server.
class LinkedGame : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake server is a member and is built before SetUp runs; a port of 0 stops the test
        // before any environment variable changes.
        ASSERT_GT(web.port(), 0);
        data = fs::temp_directory_path() / ("quillmere-linked-test-" + std::to_string(::getpid()));
        fs::remove_all(data);
        setenv("QUILLMERE_DATA", data.c_str(), 1);
        // The caller's service address is kept so TearDown can put it back, or unset it when there
        // was none.
        if (const char* v = std::getenv("QUILLMERE_API")) saved_api = v;
        setenv("QUILLMERE_API", web.url("http", "/echo/").c_str(), 1);
        plat::WindowDesc desc;
        desc.title = "linked game tests";
        desc.width = 640;
        desc.height = 360;
        std::string error;
        shell = plat::Shell::open(desc, error);
        ASSERT_TRUE(shell) << error;
        draw = plat::Draw2D::create(error);
        ASSERT_TRUE(draw) << error;
        game = Game::create(*shell, *draw);
        game->settings.render_distance = 2;
    }
    void TearDown() override {
        // The game goes first because Game::create took the shell and the drawer by reference.
        game.reset();
        draw.reset();
        shell.reset();
        fs::remove_all(data);
        fs::remove(log);
        if (saved_api) setenv("QUILLMERE_API", saved_api->c_str(), 1);
        else unsetenv("QUILLMERE_API");
    }

    // As the hosted join's reply starts it; `stream` also brings the terrain around the player.
    void enter_hosted(const std::string& address, bool stream = true) {
        // online::hosted_world turns the join reply into the world record and tells whether it is
        // new; join_hosted can only follow start_world, since it acts on the session that
        // start_world makes.
        hosted::JoinInfo join;
        join.server.address = address;
        join.server.name = "Keep";
        join.seed = "12345";
        join.you = "Ann";
        join.edit_seq = "e0";
        join.chat_seq = "c0";
        auto [record, fresh] = online::hosted_world(join);
        game->start_world(std::move(record), fresh);
        game->session->join_hosted(join, "tok");
        if (stream) game->stream_test_world();
    }

    // As the welcome of a direct server starts it; the test plays the connection thread.
    void enter_direct() {
        // The test keeps the events sender and the outgoing receiver, and hands the other two ends
        // to the client, so it can feed events in and read what the game sends.
        auto events = make_channel<netclient::Event>();
        auto outgoing = make_channel<std::string>();
        to_client.emplace(std::move(events.first));
        from_client.emplace(std::move(outgoing.second));
        ServerMsg::Welcome welcome;
        welcome.version = 1;
        welcome.name = "Ann";
        welcome.world_name = "Far";
        welcome.seed = 12345;
        game->start_world(WorldData::make_new("Far", "survival", 12345), true);
        game->session->join_direct(welcome, NetClient{std::move(events.second), std::move(outgoing.first), {}, "far.test",
                                                      std::nullopt, std::nullopt, 0, 0.0f, true});
        game->stream_test_world();
    }

    void frame() {
        shell->begin_frame();
        game->update();
        game->draw();
        draw->flush();
        shell->present();
    }

    // The same steps the window's close takes: the request is seen at the next begin_frame, and
    // then the game's shutdown runs.
    void close_window() {
        shell->push_close();
        shell->begin_frame();
        ASSERT_TRUE(shell->close_requested());
        game->shut_down();
    }

    // Any entry in the saves folder other than index.json, or any listed world, counts as a world
    // written locally.
    bool saves_hold_a_world() const {
        if (!fs::exists(data / "saves")) return false;
        for (const auto& e : fs::directory_iterator(data / "saves"))
            if (e.path().filename() != "index.json") return true;
        return !save::list_worlds().empty();
    }

    fs::path log = fs::temp_directory_path() / ("qm-web-" + std::to_string(getpid()) + ".log");
    // Each sync is answered only after a while, so a leave sent beside it would overtake it.
    testing::FakeServer web{"fake_web.py", {"--log", log.string(), "--sync-delay-ms", "30"}};
    std::optional<std::string> saved_api;
    fs::path data;
    std::unique_ptr<plat::Shell> shell;
    std::unique_ptr<plat::Draw2D> draw;
    std::unique_ptr<Game> game;
    // These are filled only by enter_direct; a hosted session leaves them empty.
    std::optional<Sender<netclient::Event>> to_client;
    std::optional<Receiver<std::string>> from_client;
};

TEST_F(LinkedGame, NoWorldFileIsWrittenWhileAServerOwnsTheWorld) {
    // The same fixture runs a hosted world first, then a direct one; each is left by both closing
    // the window and quitting to the title.
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "hosted");
        if (direct) enter_direct();
        else enter_hosted("keep");
        ASSERT_TRUE(game->session);
        game->session->world.set({0, 126, 0}, Block::Glass);
        // A world owned by a server is Skipped, not Failed, so no "Save failed" toast is expected.
        EXPECT_EQ(game->save_session(), SaveOutcome::Skipped);
        // The timer is set almost due so that it comes due within the three frames; after that, it
        // must have been pushed back past one second without writing a file.
        game->autosave_in = 0.001f;
        for (int i = 0; i < 3; ++i) frame();
        ASSERT_TRUE(game->session) << "the link held through the frames";
        EXPECT_GT(game->autosave_in, 1.0f) << "the autosave came due";
        close_window();
        EXPECT_FALSE(saves_hold_a_world());
        game->quit_to_title(true);
        EXPECT_FALSE(saves_hold_a_world());
    }
}

TEST_F(LinkedGame, ClosingTheWindowOnAHostedServerSendsTheLastSyncThenLeave) {
    // Fifty rounds, each on its own address keep-N, so an ordering race between sync and leave has
    // many chances to show.
    for (int run = 0; run < 50; ++run) {
        const std::string address = "keep-" + std::to_string(run);
        // Streaming is off; only chunk (0, 0) is made, which is enough to hold the edit.
        enter_hosted(address, false);
        game->session->world.generate_chunk(0, 0);
        game->session->world.set({0, 126, 0}, Block::Glass);  // an edit still waiting for its sync
        close_window();
    }
    // A goodbye that outlasted the program's wait for it still goes out meanwhile.
    const auto all_left = [&] {
        const std::string seen = read_file(log);
        for (int run = 0; run < 50; ++run)
            if (seen.find("leave keep-" + std::to_string(run) + "\n") == std::string::npos) return false;
        return true;
    };
    EXPECT_TRUE(testing::wait_until(all_left));
    std::vector<std::string> lines;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (int run = 0; run < 50; ++run) {
        const std::string address = "keep-" + std::to_string(run);
        // Gives the index of the first line equal to the text, or lines.size() when there is none,
        // which the two ASSERT_LT checks below rule out.
        const auto at = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        const auto sync = at("sync " + address + " 1"), leave = at("leave " + address);
        ASSERT_LT(sync, std::ptrdiff_t(lines.size())) << address;
        ASSERT_LT(leave, std::ptrdiff_t(lines.size())) << address;
        // The fake server holds each sync for 30 ms, so a leave sent alongside it would be logged
        // first and land earlier in the file.
        EXPECT_LT(sync, leave) << address << ": the leave overtook the last sync";
    }
}

}  // namespace
}  // namespace qm
