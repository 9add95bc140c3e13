// The whole Game on a real window: scripted play through the window's own input path, the quit
// sequence's saves and a save that fails.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game.hpp"
#include "draw2d.hpp"
#include "shell.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::temp_directory_path() / ("quillmere-game-test-" + std::to_string(::getpid()));
        fs::remove_all(data);
        setenv("QUILLMERE_DATA", data.c_str(), 1);
        plat::WindowDesc desc;
        desc.title = "game tests";
        desc.width = 640;
        desc.height = 360;
        std::string error;
        shell = plat::Shell::open(desc, error);
        ASSERT_TRUE(shell) << error;
        draw = plat::Draw2D::create(error);
        ASSERT_TRUE(draw) << error;
        game = Game::create(*shell, *draw);
        game->settings.render_distance = 3;
    }
    void TearDown() override {
        game.reset();
        draw.reset();
        shell.reset();
        fs::remove_all(data);
    }

    void enter_world() {
        WorldData record = WorldData::make_new("Scripted", "survival", 12345);
        ASSERT_TRUE(save::save_world(record).ok);
        game->start_world(std::move(record), true);
        game->stream_test_world();
    }

    void frame() {
        shell->begin_frame();
        game->update();
        game->draw();
        draw->flush();
        shell->present();
    }

    // Opens the chat line, types the line and sends it.
    void send_chat(const std::string& line) {
        shell->push_key('T', true);
        frame();
        shell->push_key('T', false);
        shell->push_text(line);
        frame();
        shell->push_key(plat::key::ENTER, true);
        frame();
        shell->push_key(plat::key::ENTER, false);
        frame();
    }

    fs::path world_path() const { return data / *save::world_file(game->session->data.id); }

    fs::path data;
    std::unique_ptr<plat::Shell> shell;
    std::unique_ptr<plat::Draw2D> draw;
    std::unique_ptr<Game> game;
};

TEST_F(GameTest, ScriptedPlayWalksMinesPlacesRunsACommandAndAutosaves) {
    enter_world();
    ASSERT_TRUE(game->session);
    Session& s = *game->session;
    s.inventory.slots[0] = Item{items::of_block(Block::Dirt), 64};
    s.player.pitch = -0.9f;  // looking at the ground just ahead
    const Vec3 start = s.player.pos;
    const fs::path file = world_path();
    const std::string saved_at_start = read_file(file);
    game->autosave_in = 1.0f;

    for (int f = 0; f < 600; ++f) {
        if (f == 5) shell->push_key('W', true);
        if (f == 150) shell->push_key('W', false);
        if (f == 160) shell->push_mouse_button(plat::mouse::LEFT, true);
        if (f == 420) shell->push_mouse_button(plat::mouse::LEFT, false);
        if (f == 430) shell->push_mouse_button(plat::mouse::RIGHT, true);
        if (f == 432) shell->push_mouse_button(plat::mouse::RIGHT, false);
        if (f == 450) shell->push_key('T', true);
        if (f == 451) shell->push_key('T', false);
        if (f == 453) shell->push_text("/time set midnight");
        if (f == 455) shell->push_key(plat::key::ENTER, true);
        if (f == 456) shell->push_key(plat::key::ENTER, false);
        frame();
    }
    const Session& after = *game->session;
    EXPECT_GT(std::hypot(after.player.pos.x - start.x, after.player.pos.z - start.z), 1.0f) << "the player did not walk";
    EXPECT_FALSE(after.world.edits.empty()) << "nothing was mined or placed";
    EXPECT_NEAR(std::fmod(after.game_time / 1200.0, 1.0), 0.75, 0.01) << "the chat command did not run";
    EXPECT_FALSE(after.chat_open);
    EXPECT_NE(read_file(file), saved_at_start) << "the autosave did not write the world";
}

TEST_F(GameTest, F2WritesAScreenshotIntoTheDataFolder) {
    frame();
    shell->push_key(plat::key::F2, true);
    frame();
    ASSERT_TRUE(game->toast);
    EXPECT_EQ(game->toast->rfind("Saved screenshot quillmere-", 0), 0u) << *game->toast;
    const fs::path shots = data / "screenshots";
    ASSERT_TRUE(fs::is_directory(shots));
    int pngs = 0;
    for (const auto& e : fs::directory_iterator(shots)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("quillmere-", 0) == 0 && e.path().extension() == ".png" && fs::file_size(e.path()) > 0) ++pngs;
    }
    EXPECT_EQ(pngs, 1);
}

TEST_F(GameTest, CloseRequestSavesTheWorldAndTheSettings) {
    enter_world();
    game->session->world.set({0, 126, 0}, Block::Glass);
    shell->push_close();
    shell->begin_frame();
    ASSERT_TRUE(shell->close_requested());
    game->shut_down();
    EXPECT_TRUE(fs::exists(data / "settings.json"));
    auto loaded = save::load_world(game->session->data.id);
    ASSERT_TRUE(loaded.value) << loaded.error;
    World reread = World::new_in(12345, 0);
    loaded.value->apply_to(reread);
    reread.generate_chunk(0, 0);
    EXPECT_EQ(reread.get(0, 126, 0), Block::Glass);
}

TEST_F(GameTest, FailedSaveShowsItsToastForFourSecondsAndKeepsTheOldFile) {
    enter_world();
    const fs::path file = world_path();
    const std::string before = read_file(file);
    ASSERT_FALSE(before.empty());
    // A folder where the temporary file must go makes the write fail, whoever runs the test.
    fs::create_directories(file.string() + ".tmp");
    std::ofstream(file.string() + ".tmp/keep") << "x";
    game->session->world.set({0, 126, 0}, Block::Glass);
    EXPECT_EQ(game->save_session(), SaveOutcome::Failed);
    ASSERT_TRUE(game->toast);
    EXPECT_EQ(game->toast->rfind("Save failed: ", 0), 0u) << *game->toast;
    EXPECT_NEAR(game->toast_until - shell->clock(), 4.0, 0.2);
    EXPECT_EQ(read_file(file), before);
}

TEST_F(GameTest, ChatLineStripsOneSlashBeforeTheCommand) {
    enter_world();
    ASSERT_TRUE(game->session && game->session->data.allow_commands);
    const std::pair<const char*, const char*> cases[] = {
        {"/help", "Hold F3 and press F4 to switch game modes."},
        {"//help", "Unknown command: //help. Type /help."},
    };
    for (const auto& [typed, last] : cases) {
        send_chat(typed);
        ASSERT_FALSE(game->session->chat.empty()) << typed;
        EXPECT_EQ(game->session->chat.back().text, last) << typed;
        EXPECT_FALSE(game->session->chat_open);
    }
}

}  // namespace
}  // namespace qm
