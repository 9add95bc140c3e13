// Game::player_look with real textures: presets, imported skin files, the cache and the fallbacks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game.hpp"
#include "draw2d.hpp"
#include "shell.hpp"
#include "skins.hpp"
#include "png_bytes.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// A grey RGBA PNG.
std::string png(std::uint32_t w, std::uint32_t h) { return test_png::filled(w, h, {0x80, 0x80, 0x80, 0x80}); }

// Each test gets a freshly emptied data folder with a skins subfolder, a real window and 2D
// drawer, and a Game built on both; the environment points the game at that folder and selects a
// silent audio driver.
class SkinLook : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::temp_directory_path() / "qm_gl_skin_look";
        fs::remove_all(data);
        fs::create_directories(data / "skins");
        ::setenv("QUILLMERE_DATA", data.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        plat::WindowDesc desc;
        desc.title = "skin look";
        desc.width = 320;
        desc.height = 240;
        desc.resizable = false;
        std::string error;
        shell = plat::Shell::open(desc, error);
        ASSERT_TRUE(shell) << error;
        draw = plat::Draw2D::create(error);
        ASSERT_TRUE(draw) << error;
        game = Game::create(*shell, *draw);
        game->settings_locked = true;  // never write the test's settings
    }
    // The game goes first, then the drawer, then the window, the reverse of creation, since the
    // game was built from the other two; the folder is deleted last.
    void TearDown() override {
        game.reset();
        draw.reset();
        shell.reset();
        ::unsetenv("QUILLMERE_DATA");
        fs::remove_all(data);
    }

    // Writes in binary so PNG bytes pass unchanged; the temporary stream closes at the end of the
    // statement, so the file is complete before its full path is returned for use as custom_skin
    // and as the cache key.
    std::string skin_file(const std::string& name, const std::string& bytes) {
        const fs::path p = data / "skins" / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path data;
    std::unique_ptr<plat::Shell> shell;
    std::unique_ptr<plat::Draw2D> draw;
    std::unique_ptr<Game> game;
};

// Every preset must be a real 64 by 64 texture; the chosen preset lands in the player's own skin
// while others show preset 0, and "custom" with no file falls back to preset 0.
TEST_F(SkinLook, PresetsByIdAndOthersAlwaysTheFirst) {
    for (const auto& t : game->skin_textures) {
        EXPECT_NE(t.id, 0u);
        EXPECT_EQ(t.width, 64);
        EXPECT_EQ(t.height, 64);
    }
    game->settings.custom_skin.reset();
    game->settings.skin = "reef";
    PlayerLook look = game->player_look();
    // Pins "reef" to index 7, so reordering the presets breaks this line.
    EXPECT_EQ(look.skin.id, game->skin_textures[7].id);
    EXPECT_EQ(look.others.id, game->skin_textures[0].id);
    EXPECT_FALSE(look.legacy);
    game->settings.skin = "custom";
    EXPECT_EQ(game->player_look().skin.id, game->skin_textures[0].id);
}

TEST_F(SkinLook, ImportedSkinsLayoutsCacheAndFallbacks) {
    struct Case {
        std::uint32_t w, h;
        bool legacy;
    };
    game->settings.skin = "custom";
    // Square sizes are expected in the modern layout, and sizes whose height is half the width,
    // 64x32 and 128x64, in the legacy one; the texture keeps the file's width.
    for (const Case c : {Case{64, 64, false}, {64, 32, true}, {128, 64, true}, {128, 128, false}}) {
        game->settings.custom_skin = skin_file(std::to_string(c.w) + "x" + std::to_string(c.h) + ".png", png(c.w, c.h));
        const PlayerLook look = game->player_look();
        EXPECT_NE(look.skin.id, game->skin_textures[0].id) << c.w << "x" << c.h;
        EXPECT_EQ(look.skin.width, c.w);
        EXPECT_EQ(look.legacy, c.legacy) << c.w << "x" << c.h;
        EXPECT_EQ(look.others.id, game->skin_textures[0].id);
    }

    // Loaded once: deleting the file changes nothing, and the same texture comes back.
    const std::string kept = skin_file("kept.png", png(64, 64));
    game->settings.custom_skin = kept;
    const std::uint32_t first = game->player_look().skin.id;
    fs::remove(kept);
    EXPECT_EQ(game->player_look().skin.id, first);

    // Unusable files and paths outside the skins folder fall back to the preset, and stay remembered.
    std::ofstream(data / "outside.png", std::ios::binary) << png(64, 64);
    // Too small (16x16), not an image, a missing file in the skins folder, and a real PNG outside
    // it; each must leave a cache entry holding no value.
    for (const std::string& bad : {skin_file("small.png", png(16, 16)), skin_file("text.png", "no image"),
                                   (data / "skins" / "missing.png").string(), (data / "outside.png").string()}) {
        game->settings.custom_skin = bad;
        const PlayerLook look = game->player_look();
        EXPECT_EQ(look.skin.id, game->skin_textures[0].id) << bad;
        EXPECT_FALSE(look.legacy);
        // ASSERT rather than EXPECT so the at() below never throws on a missing key.
        ASSERT_TRUE(game->skin_cache.count(bad)) << bad;
        EXPECT_FALSE(game->skin_cache.at(bad).has_value()) << bad;
    }
    // A file that appears later is not read while its failure is remembered.
    const std::string late = (data / "skins" / "missing.png").string();
    skin_file("missing.png", png(64, 64));
    game->settings.custom_skin = late;
    EXPECT_EQ(game->player_look().skin.id, game->skin_textures[0].id);
    // Only erasing the remembered failure makes the next look read the file that now exists.
    game->skin_cache.erase(late);  // what a fresh import does
    EXPECT_NE(game->player_look().skin.id, game->skin_textures[0].id);
}

}  // namespace
}  // namespace qm
