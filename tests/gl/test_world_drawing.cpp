// What lives in the world is drawn: creatures, projectiles and other players change the picture
// where they stand; name tags and the player list of a hosted world; the inventory's player model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "draw2d.hpp"
#include "game.hpp"
#include "hud.hpp"
#include "mob_models.hpp"
#include "screens.hpp"
#include "shell.hpp"
#include "view.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The data folder name includes the process id so parallel runs do not share it; the world is a
// fixed-seed creative world kept small by render distance 2, and setup fails unless it has
// finished loading after three full frames.
class WorldDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::temp_directory_path() / ("quillmere-drawing-test-" + std::to_string(::getpid()));
        fs::remove_all(data);
        setenv("QUILLMERE_DATA", data.c_str(), 1);
        plat::WindowDesc desc;
        desc.title = "drawing tests";
        desc.width = 640;
        desc.height = 360;
        desc.resizable = false;
        std::string error;
        shell = plat::Shell::open(desc, error);
        ASSERT_TRUE(shell) << error;
        draw = plat::Draw2D::create(error);
        ASSERT_TRUE(draw) << error;
        game = Game::create(*shell, *draw);
        game->settings.render_distance = 2;
        game->settings.clouds = false;
        game->start_world(WorldData::make_new("Drawn", "creative", 4242), true);
        game->stream_test_world();
        // Each frame follows the real loop order: begin, update, draw, flush the 2D batch,
        // present.
        for (int i = 0; i < 3; ++i) {
            shell->begin_frame();
            game->update();
            game->draw();
            draw->flush();
            shell->present();
        }
        ASSERT_TRUE(game->session);
        Session& s = *game->session;
        ASSERT_FALSE(s.loading);
        // Every moving thing is removed so that only what a test adds can differ from its empty
        // picture.
        s.mobs.clear();
        s.projectiles.clear();
        s.drops.clear();
        s.particles.clear();
        s.orbs.clear();
        // Looking almost straight up into a cloudless sky: nothing behind the things drawn moves.
        s.player.pos.y = 100;
        s.player.yaw = 0;
        // 1.3 radians is about 74 degrees above level.
        s.player.pitch = 1.3f;
        s.player.hurt_flash = 0;
    }
    void TearDown() override {
        game.reset();
        draw.reset();
        shell.reset();
        fs::remove_all(data);
    }

    // One frame drawn from the session as it stands (no update, so nothing moves), then read back.
    std::vector<std::uint8_t> picture() {
        // Pixels are read after the flush and before present, so they hold this frame's drawing.
        shell->begin_frame();
        game->draw();
        draw->flush();
        std::vector<std::uint8_t> px = shell->read_pixels();
        shell->present();
        return px;
    }

    // The logical screen size is the physical size divided by the drawer's scale, e.g. 640
    // physical pixels at scale 2 give 320.
    Cam camera() const {
        const float w = float(shell->phys_width()) / draw->scale(), h = float(shell->phys_height()) / draw->scale();
        return view::session_camera(*game->session, game->settings, {w, h, shell->clock()});
    }

    // The point `ahead` blocks along the view, shifted by (dx, dy) in the view plane.
    glm::vec3 in_view(float ahead, float dx, float dy) const {
        const Cam cam = camera();
        // r is the camera's right and u its true up, both perpendicular to the view, so dx moves
        // right and dy up on screen.
        const glm::vec3 r = glm::normalize(glm::cross(cam.dir, cam.up));
        const glm::vec3 u = glm::normalize(glm::cross(r, cam.dir));
        return cam.pos + glm::normalize(cam.dir) * ahead + r * dx + u * dy;
    }

    // Physical pixel of a world point.
    std::array<int, 2> pixel_of(glm::vec3 p) const {
        const Cam cam = camera();
        // The matrix is applied to the point relative to the camera position; dividing by w gives
        // coordinates from -1 to 1, mapped to pixels with y flipped because rows count downward:
        // nx = 0 gives 320 on a 640-wide frame.
        const glm::vec4 c = cam.view_proj() * glm::vec4(p - cam.pos, 1.0f);
        const float nx = c.x / c.w, ny = c.y / c.w;
        return {int((nx * 0.5f + 0.5f) * float(shell->phys_width())), int((0.5f - ny * 0.5f) * float(shell->phys_height()))};
    }

    // The largest channel difference of two pictures in a square around a pixel.
    int change_near(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::array<int, 2> at,
                    int radius) const {
        // The square is clipped to the frame and only RGB is compared, 4 bytes per pixel, so
        // radius 6 checks up to 13 by 13 pixels.
        const int w = shell->phys_width(), h = shell->phys_height();
        int most = 0;
        for (int y = std::max(0, at[1] - radius); y <= std::min(h - 1, at[1] + radius); ++y) {
            for (int x = std::max(0, at[0] - radius); x <= std::min(w - 1, at[0] + radius); ++x) {
                const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
                for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(a[i + k]) - int(b[i + k])));
            }
        }
        return most;
    }

    // Counts pixels whose RGB differs anywhere in the frame; both pictures come from the same
    // window, so their sizes match.
    static int pixels_changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        int n = 0;
        for (std::size_t i = 0; i + 3 < a.size(); i += 4)
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
        return n;
    }

    fs::path data;
    std::unique_ptr<plat::Shell> shell;
    std::unique_ptr<plat::Draw2D> draw;
    std::unique_ptr<Game> game;
};

TEST_F(WorldDrawingTest, EveryCreatureProjectileAndOtherPlayerChangesThePixelsWhereItStands) {
    Session& s = *game->session;
    s.hide_hud = true;
    const std::vector<std::uint8_t> empty = picture();

    // Each kind is placed at the middle point lowered by its half height, so the sampled point is
    // half its height above the given position; a change above 24 in any channel within 6 pixels
    // counts as drawn.
    for (std::uint8_t k = 0; k < mob_models::KIND_COUNT; ++k) {
        const glm::vec3 middle = in_view(6, 0, 0);
        const float half = mob_models::HALF_HEIGHT[k];
        s.mobs = {Mob::make(MobKind(k), {middle.x, middle.y - half, middle.z}, 0.7f)};
        EXPECT_GT(change_near(empty, picture(), pixel_of(middle), 6), 24) << "creature kind " << int(k);
    }
    s.mobs.clear();

    // Projectile kinds 0 to 2, 4 blocks ahead, checked in a 4-pixel square.
    for (std::uint8_t k = 0; k < 3; ++k) {
        const glm::vec3 at = in_view(4, 0, 0);
        Projectile shot;
        shot.kind = k;
        shot.pos = {at.x, at.y, at.z};
        s.projectiles = {shot};
        EXPECT_GT(change_near(empty, picture(), pixel_of(at), 4), 24) << "projectile kind " << int(k);
    }
    s.projectiles.clear();

    const glm::vec3 chest = in_view(6, 0, 0);
    // An empty hosted session carries the other player, whose position is 1.1 below the sampled
    // chest point; the session is reset afterwards.
    s.hosted.emplace();
    RemotePlayer other;
    other.name = "Wren";
    other.pos = {chest.x, chest.y - 1.1f, chest.z};
    s.hosted->players = {other};
    EXPECT_GT(change_near(empty, picture(), pixel_of(chest), 6), 24) << "the other player";
    s.hosted.reset();

    // The closing check shows the empty picture is reproducible, so the changes above come from
    // what was placed and not from drift.
    EXPECT_EQ(pixels_changed(empty, picture()), 0) << "the empty scene is not steady enough to compare";
}

TEST_F(WorldDrawingTest, CreaturesBehindTheCameraOrPastTheFarPlaneChangeNothing) {
    Session& s = *game->session;
    s.hide_hud = true;
    const std::vector<std::uint8_t> empty = picture();
    const Cam cam = camera();
    const glm::vec3 behind = in_view(-4, 0, 0);
    // 2 blocks past the camera's far plane.
    const glm::vec3 far = in_view(cam.far + 2, 0, 0);
    for (const glm::vec3 at : {behind, far}) {
        s.mobs = {Mob::make(MobKind::TempestWarden, {at.x, at.y - 1.7f, at.z}, 0)};
        EXPECT_EQ(pixels_changed(empty, picture()), 0);
    }
    // Just inside the far plane the warden is still drawn (it may be fogged, but it is there).
    const glm::vec3 near_far = in_view(std::min(cam.far - 1, 40.0f), 0, 0);
    s.mobs = {Mob::make(MobKind::TempestWarden, {near_far.x, near_far.y - 1.7f, near_far.z}, 0)};
    EXPECT_GT(pixels_changed(empty, picture()), 0);
}

TEST_F(WorldDrawingTest, NameTagsFloatAboveOtherPlayersAndTabShowsThePlayerList) {
    Session& s = *game->session;
    s.hosted.emplace();
    s.hosted->name = "Castle";
    s.hosted->address = "castle.example";
    s.hosted->you = "Me";
    RemotePlayer a, b;
    a.name = "Alder";
    b.name = "Birch";
    // Two players 12 blocks ahead, 3 to either side, with feet 2.2 below the view line.
    const glm::vec3 pa = in_view(12, -3, 0), pb = in_view(12, 3, 0);
    a.pos = {pa.x, pa.y - 2.2f, pa.z};
    b.pos = {pb.x, pb.y - 2.2f, pb.z};
    s.hosted->players = {a, b};
    const std::vector<std::uint8_t> tagged = picture();
    s.hide_hud = true;  // the same players without the HUD's tags
    const std::vector<std::uint8_t> untagged = picture();
    s.hide_hud = false;

    const float w = float(shell->phys_width()), h = float(shell->phys_height());
    const Cam cam = camera();
    for (const RemotePlayer& rp : {a, b}) {
        // The HUD's own projection gives each tag's anchor; ASSERT stops the loop if it yields no
        // point.
        const auto at = hud::name_tag_point(cam.view_proj(), cam.pos, {rp.pos[0], rp.pos[1], rp.pos[2]}, w, h);
        ASSERT_TRUE(at) << rp.name;
        // The tag's dark box sits from 18 above to 4 below the point.
        EXPECT_GT(change_near(tagged, untagged, {int((*at)[0]), int((*at)[1]) - 8}, 3), 20) << rp.name;
    }

    // The list shows only while Tab is held.
    const std::array<int, 2> panel{int(w / 2) - 150, 75};
    shell->push_key(plat::key::TAB, true);
    const std::vector<std::uint8_t> held = picture();
    shell->push_key(plat::key::TAB, false);
    const std::vector<std::uint8_t> released = picture();
    EXPECT_GT(change_near(held, tagged, panel, 2), 20) << "no player list while Tab is held";
    // After release the same spot must match the Tab-free frame exactly.
    EXPECT_EQ(change_near(released, tagged, panel, 2), 0) << "the player list stays after Tab is let go";
}

TEST_F(WorldDrawingTest, TheInventoryShowsThePlayerModelInItsPreviewBox) {
    Session& s = *game->session;
    s.open_screen({ContainerScreen::Inventory, 0, 0, 0});
    const std::vector<std::uint8_t> px = picture();
    const float scale = draw->scale();
    const float w = float(shell->phys_width()) / scale, h = float(shell->phys_height()) / scale;
    // The panel is laid out in logical units and scaled back to physical pixels when sampling.
    const screens::Panel p = screens::panel(ContainerScreen::Inventory, w, h, s.recipe_book);
    // The box itself is near black; the model brings the skin's colours into it.
    int bright = 0;
    // Sampling every second logical unit over 150 by 84 units gives 75 rows of 42 samples, 3150 in
    // all; only the red channel is tested against 90, and more than 100 bright samples are needed.
    for (float y = p.content() + 10; y < p.content() + 160; y += 2) {
        for (float x = p.left() + 62; x < p.left() + 146; x += 2) {
            const std::size_t i =
                (std::size_t(y * scale) * std::size_t(shell->phys_width()) + std::size_t(x * scale)) * 4;
            if (px[i] > 90) ++bright;
        }
    }
    EXPECT_GT(bright, 100);
}

}  // namespace
}  // namespace qm
