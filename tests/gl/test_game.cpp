// The whole Game on a real window: scripted play through the window's own input path, the quit
// sequence's saves and a save that fails.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "game.hpp"
#include "draw2d.hpp"
#include "phone_kb.hpp"
#include "screens.hpp"
#include "servers_ui.hpp"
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
        desc.width = window_w;
        desc.height = window_h;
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

    void enter_world(const char* mode = "survival") {
        WorldData record = WorldData::make_new("Scripted", mode, 12345);
        ASSERT_TRUE(save::save_world(record).ok);
        game->start_world(std::move(record), true);
        game->stream_test_world();
    }

    // One frame, written as a PNG of that name when QM_GL_TEST_OUT names a folder.
    void frame(const char* png = nullptr) {
        shell->begin_frame();
        game->update();
        game->draw();
        draw->flush();
        if (const char* out = std::getenv("QM_GL_TEST_OUT"); out && png) {
            (void)shell->capture_png(std::string(out) + "/" + png);
        }
        shell->present();
    }

    // One frame in which the pointer goes down at (x, y), logical pixels; returns what was drawn
    // (RGBA rows from the top), also written as a PNG of that name when QM_GL_TEST_OUT names a folder.
    std::vector<std::uint8_t> press_frame(float x, float y, const char* png = nullptr) {
        shell->begin_frame();
        game->update();
        game->ui.pos = {x, y};
        game->ui.pressed = true;
        game->draw();
        draw->flush();
        std::vector<std::uint8_t> pixels = shell->read_pixels();
        if (const char* out = std::getenv("QM_GL_TEST_OUT"); out && png) {
            (void)shell->capture_png(std::string(out) + "/" + png);
        }
        shell->present();
        return pixels;
    }

    // Each letter as the keyboard gives it: the key goes down with its character, then comes up.
    void type(const std::string& letters) {
        for (char c : letters) {
            const auto key = std::uint16_t(std::toupper(static_cast<unsigned char>(c)));
            shell->push_key(key, true);
            shell->push_text(std::string(1, c));
            frame();
            shell->push_key(key, false);
            frame();
        }
    }

    // Logical pixels.
    float width() const { return float(shell->phys_width()) / draw->scale(); }
    float height() const { return float(shell->phys_height()) / draw->scale(); }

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

    void show_worlds(std::initializer_list<const char*> names) {
        for (const char* name : names) ASSERT_TRUE(save::save_world(WorldData::make_new(name, "survival", 7)).ok);
        game->worlds = save::list_worlds();
        game->screen = Screen::Worlds;
        frame();
    }

    fs::path world_path() const { return data / *save::world_file(game->session->data.id); }

    int window_w = 640, window_h = 360;
    fs::path data;
    std::unique_ptr<plat::Shell> shell;
    std::unique_ptr<plat::Draw2D> draw;
    std::unique_ptr<Game> game;
};

// The window the game opens with, where the creative panel (528 high) fits.
class FullSizeGameTest : public GameTest {
protected:
    FullSizeGameTest() {
        window_w = 1280;
        window_h = 720;
    }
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

// Links where the data folder's own folders belong are refused with a toast that says so, and
// nothing is written where they point.
TEST_F(GameTest, LinkedDataFoldersAreRefusedWithAToast) {
    const fs::path elsewhere = data.string() + "-elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, data / "screenshots");
    frame();
    shell->push_key(plat::key::F2, true);
    frame();
    ASSERT_TRUE(game->toast);
    EXPECT_EQ(*game->toast, "Screenshot failed: Could not create " + (data / "screenshots").string() +
                                ": it is a link, not a folder of the game");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove_all(elsewhere);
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
    const double shown_from = shell->clock();
    EXPECT_EQ(game->save_session(), SaveOutcome::Failed);
    const double shown_by = shell->clock();
    ASSERT_TRUE(game->toast);
    EXPECT_EQ(game->toast->rfind("Save failed: ", 0), 0u) << *game->toast;
    // Four seconds from when it was shown, however long the attempt took.
    EXPECT_GE(game->toast_until, shown_from + 4.0);
    EXPECT_LE(game->toast_until, shown_by + 4.0);
    EXPECT_EQ(read_file(file), before);
}

// Leaving through either button after a failed save would lose the play since the last good save:
// the player stays in the world with the toast, the dead one respawned, and can try again.
TEST_F(GameTest, SaveAndQuitStaysInTheWorldWhileTheSaveFails) {
    enter_world();
    const fs::path file = world_path();
    const fs::path blocker = file.string() + ".tmp";
    fs::create_directories(blocker);
    std::ofstream(blocker / "keep") << "x";
    const float w = float(shell->phys_width()) / draw->scale(), h = float(shell->phys_height()) / draw->scale();
    struct Case {
        const char* what;
        Overlay::Kind kind;
        float x, y;  // the middle of the button
    };
    const Case cases[] = {
        {"pause, Save & Quit to Title", Overlay::Kind::Pause, w / 2, (h - 500) / 2 + 347 + 23},
        {"death screen, Save & Quit", Overlay::Kind::Death, (w - 580) / 2 + 310 + 115, (h - 360) / 2 + 274 + 25},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(game->session) << c.what;
        Session& s = *game->session;
        if (c.kind == Overlay::Kind::Death) {
            s.player.pos.x += 40;
            s.player.health = 0;
            s.dead = true;
        }
        game->toast.reset();
        game->overlay = Overlay{c.kind, false, 0};
        press_frame(c.x, c.y);
        ASSERT_TRUE(game->session) << c.what << ": the world was left";
        EXPECT_EQ(game->screen, Screen::Playing) << c.what;
        ASSERT_TRUE(game->toast) << c.what;
        EXPECT_EQ(game->toast->rfind("Save failed: ", 0), 0u) << c.what << ": " << *game->toast;
        if (c.kind == Overlay::Kind::Death) {
            EXPECT_FALSE(game->overlay);
            EXPECT_FALSE(s.dead);
            EXPECT_EQ(s.player.health, 20.0f);
            EXPECT_EQ(s.player.pos.x, s.spawn_point.x);
            EXPECT_TRUE(s.loading) << "the respawned player waits for the terrain as after Respawn";
        }
    }

    fs::remove_all(blocker);
    game->session->loading = false;
    game->overlay = Overlay{Overlay::Kind::Pause, false, 0};
    press_frame(cases[0].x, cases[0].y);
    EXPECT_FALSE(game->session) << "a save that works leaves the world";
    EXPECT_EQ(game->screen, Screen::Title);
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

// At 640 x 360 the first row's Rename button reaches under the rename dialog's Cancel, and its
// Delete button under the delete dialog's Cancel.
TEST_F(GameTest, APressThatOpensAWorldDialogDoesNotActInsideIt) {
    show_worlds({"Old Name"});
    struct Case {
        const char* what;
        float x, y;
        bool rename;
    };
    const Case cases[] = {
        {"Delete under Cancel", 500, 245, false},
        {"Rename clear of Cancel", 270, 212, true},
        {"Rename under Cancel", 340, 230, true},
    };
    for (const Case& c : cases) {
        game->rename_dialog.reset();
        game->delete_dialog.reset();
        game->rename_focus = false;
        press_frame(c.x, c.y);
        if (!c.rename) {
            ASSERT_TRUE(game->delete_dialog) << c.what;
            continue;
        }
        ASSERT_TRUE(game->rename_dialog) << c.what;
        EXPECT_TRUE(game->rename_focus) << c.what;
        shell->push_text(" X");
        frame();
        ASSERT_TRUE(game->rename_dialog) << c.what;
        EXPECT_EQ(game->rename_dialog->second, "Old Name X") << c.what;
    }
    // Enter in the focused field renames.
    shell->push_key(plat::key::ENTER, true);
    frame();
    shell->push_key(plat::key::ENTER, false);
    EXPECT_FALSE(game->rename_dialog);
    ASSERT_EQ(game->worlds.size(), 1u);
    EXPECT_EQ(game->worlds[0].name, "Old Name X");
}

// At 640 x 360 the list area runs from y 180 to 264; a row scrolled to start at its bottom edge
// would put its Play button at (158..254, 292..332), over the page's bottom bar.
TEST_F(GameTest, WorldRowsStayInsideTheListArea) {
    show_worlds({"One", "Two", "Three"});
    game->list_scroll = 24;  // rows at 156 and 264
    const std::vector<std::uint8_t> px = press_frame(234, 300, "worlds-clipped.png");
    ASSERT_EQ(px.size(), std::size_t(640 * 360 * 4));
    const std::size_t i = (std::size_t(300) * 640 + 234) * 4;
    const bool green = px[i + 1] > 150 && px[i + 1] > px[i] + 60;
    EXPECT_FALSE(green) << "a row's Play button shows below the list";
    EXPECT_EQ(game->screen, Screen::Worlds) << "a press below the list started a world";
}

TEST_F(GameTest, NewWorldPageOpensOnTheNameFieldWithTheTouchKeyboard) {
    game->settings.touch_mode = 1;
    show_worlds({});
    press_frame(430, 30);  // "+ New World"
    ASSERT_EQ(game->screen, Screen::CreateWorld);
    frame();
    frame();
    EXPECT_TRUE(game->new_world_name_focus);
    EXPECT_TRUE(phone_kb::STATE.was_open) << "the focused field's request never reached the keyboard";
    shell->push_text("Hill");
    frame();
    EXPECT_EQ(game->new_world_name, "Hill");
    phone_kb::STATE = {};
}

// The press that selects the Search tab must leave its field focused, or the letters typed next
// go nowhere and an "e" among them closes the screen.
TEST_F(FullSizeGameTest, TheSearchTabTakesTheLettersTypedAfterPressingIt) {
    enter_world("creative");
    Session& s = *game->session;
    type("e");
    ASSERT_TRUE(s.container.open());
    ASSERT_EQ(s.container.kind, ContainerScreen::Creative);
    const screens::Panel p = screens::panel(ContainerScreen::Creative, width(), height(), false);
    press_frame(p.right() - 90 + 21, p.content() - 8 + 21);
    EXPECT_EQ(s.creative_tab, std::uint8_t(screens::CreativeTab::Search));
    type("ore");
    EXPECT_EQ(s.creative_search, "ore");
    ASSERT_TRUE(s.container.open()) << "the typed e closed the screen";
    // The first cell of the grid under the field holds the first match.
    frame("creative-search.png");
    press_frame(p.left() + 22, p.content() + 60 + 46 + 22);
    ASSERT_TRUE(s.cursor_stack);
    EXPECT_EQ(s.cursor_stack->kind, items::of_block(Block::CoalOre));
}

// The hint under the address field is one line no wider than the form, in 16:9 windows from the
// smallest scale of the pages to beyond the largest.
TEST_F(FullSizeGameTest, TheAddServerHintFitsItsColumn) {
    game->screen = Screen::Multiplayer;
    game->debug_mp_page();
    frame("add-server.png");
    for (const float h : {720.0f, 360.0f, 450.0f, 500.0f, 600.0f, 1080.0f}) {
        const float k = servers_ui::k_factor(h), fw = std::min(520 * k, 16.0f / 9.0f * h - 40);
        EXPECT_LE(ui::text_width(*draw, servers_ui::ADDRESS_HINT, 13 * k), fw) << "window height " << h;
    }
}

}  // namespace
}  // namespace qm
