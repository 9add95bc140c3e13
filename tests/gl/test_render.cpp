// The renderer, its programs and chunk streaming on a real GL context (run under a virtual display).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "atlas.hpp"
#include "atmosphere.hpp"
#include "mesher.hpp"
#include "gfx.hpp"
#include "shell.hpp"
#include "render.hpp"
#include "stream.hpp"

namespace qm {
namespace {

class GlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::WindowDesc desc;
        desc.title = "gl tests";
        desc.width = 320;
        desc.height = 240;
        desc.resizable = false;
        std::string error;
        shell = plat::Shell::open(desc, error).release();
        ASSERT_NE(shell, nullptr) << error;
        atlas = new Atlas(Atlas::make());
        atlas_texture = plat::gfx::make_texture(atlas->image.width, atlas->image.height, atlas->image.pixels.data());
    }
    static void TearDownTestSuite() {
        plat::gfx::delete_texture(atlas_texture);
        delete atlas;
        delete shell;
    }

    std::unique_ptr<Renderer> make_renderer() {
        std::string error;
        auto r = Renderer::create(atlas_texture, error);
        EXPECT_TRUE(r) << error;
        if (r) r->set_window(shell->phys_width(), shell->phys_height());
        return r;
    }

    static plat::Shell* shell;
    static Atlas* atlas;
    static std::uint32_t atlas_texture;
};

plat::Shell* GlTest::shell = nullptr;
Atlas* GlTest::atlas = nullptr;
std::uint32_t GlTest::atlas_texture = 0;

TEST_F(GlTest, DroppingTheRendererFreesEveryBuffer) {
    const std::size_t before = plat::gfx::live_buffers();
    {
        auto renderer = make_renderer();
        ASSERT_TRUE(renderer);
        stream::Streamer streamer(0);
        World world(7);
        const StreamStats s = stream::stream_world(world, *renderer, streamer, {8, 70, 8}, 1, 10.0);
        EXPECT_EQ(s.pending, 0u);
        EXPECT_FALSE(renderer->sections.empty());
        EXPECT_GT(plat::gfx::live_buffers(), before + 4);
    }
    EXPECT_EQ(plat::gfx::live_buffers(), before);
}

TEST_F(GlTest, StreamingKeepsToItsBudget) {
    auto renderer = make_renderer();
    ASSERT_TRUE(renderer);
    stream::Streamer streamer(0);  // one chunk's work per call is the single-thread rule
    World world(12345);
    const Vec3 centre{8, 70, 8};

    // A zero budget still does one chunk's work per call, and the area completes in the end.
    StreamStats s;
    int calls = 0;
    do {
        s = stream::stream_world(world, *renderer, streamer, centre, 2, 0.0);
        ++calls;
        EXPECT_LE(s.generated + s.meshed, 1u);
        EXPECT_GE(s.generated + s.meshed + (s.pending == 0 ? 1u : 0u), 1u) << "call " << calls << " made no progress";
    } while (s.pending > 0 && calls < 500);
    EXPECT_EQ(s.pending, 0u);
    EXPECT_EQ(s.wanted, 21u);  // dx² + dz² ≤ 6

    // An edit near the centre is rebuilt in the same call whatever the budget, with the
    // neighbouring chunks whose light it may reach.
    world.set({3, 60, 3}, Block::Air);
    s = stream::stream_world(world, *renderer, streamer, centre, 2, 0.0);
    EXPECT_GE(s.meshed, 1u);
    EXPECT_LE(s.meshed, 9u);
    EXPECT_EQ(s.pending, 0u);

    // Moving far away unloads the old chunks and their sections at once.
    ASSERT_TRUE(world.chunk(0, 0));
    s = stream::stream_world(world, *renderer, streamer, {16 * 40, 70, 8}, 2, 0.0);
    EXPECT_FALSE(world.chunk(0, 0));
    for (std::uint32_t sec = 0; sec < 8; ++sec) EXPECT_EQ(renderer->sections.count({0, 0, sec}), 0u);
}

struct Picture {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

Picture draw_scene(plat::Shell& shell, Renderer& renderer, const Cam& cam, const Atmosphere& atm) {
    shell.clear({atm.fog_color[0], atm.fog_color[1], atm.fog_color[2], 1});
    renderer.draw_sky(cam, atm);
    renderer.draw_terrain(cam, atm, Pass::Opaque, false);
    renderer.draw_terrain(cam, atm, Pass::Translucent, false);
    Picture p{shell.read_pixels(), shell.phys_width(), shell.phys_height()};
    if (const char* out = std::getenv("QM_GL_TEST_OUT")) {
        shell.capture_png(std::string(out) + "/render-" + (atm.daylight > 0.5f ? "noon" : "night") + ".png");
    }
    shell.present();
    return p;
}

int brightness(std::array<int, 3> c) { return c[0] + c[1] + c[2]; }

TEST_F(GlTest, TerrainUnderTheSkyAtNoonAndNight) {
    auto renderer = make_renderer();
    ASSERT_TRUE(renderer);
    stream::Streamer streamer;
    World world(12345);
    const auto spawn = world.gen.find_spawn();
    const Vec3 centre{float(spawn[0]) + 0.5f, float(spawn[1]) + 12, float(spawn[2]) + 0.5f};
    StreamStats s;
    for (int i = 0; i < 5000 && (i == 0 || s.pending > 0); ++i) {
        if (i > 0) streamer.wait(1.0);
        s = stream::stream_world(world, *renderer, streamer, centre, 4, 5.0);
    }
    ASSERT_EQ(s.pending, 0u);

    Cam cam;
    cam.pos = {centre.x, centre.y, centre.z};
    cam.dir = glm::normalize(glm::vec3(0.3f, -0.35f, -1.0f));
    cam.fov_deg = 70;
    cam.near = 0.05f;
    cam.far = 16 * 4;
    cam.aspect = float(shell->phys_width()) / float(shell->phys_height());

    atmosphere::PlayInputs in;
    in.render_distance = 4;
    in.game_time = 300;  // noon
    const Atmosphere noon = atmosphere::play(in).atmosphere;
    const Picture day = draw_scene(*shell, *renderer, cam, noon);
    ASSERT_FALSE(day.rgba.empty());
    EXPECT_GT(renderer->drawn_sections, 0u);

    // The top row is sky: bright and blue; the bottom is terrain, unlike the sky.
    const auto top = day.at(day.w / 2, 2);
    EXPECT_GT(top[2], top[0]);
    EXPECT_GT(brightness(top), 400);
    int terrain = 0;
    for (int x = 0; x < day.w; x += 8) {
        const auto c = day.at(x, day.h - 3);
        if (std::abs(c[0] - top[0]) + std::abs(c[1] - top[1]) + std::abs(c[2] - top[2]) > 60) ++terrain;
    }
    EXPECT_GT(terrain, day.w / 8 / 2);

    in.game_time = 900;  // midnight
    const Picture night = draw_scene(*shell, *renderer, cam, atmosphere::play(in).atmosphere);
    EXPECT_LT(brightness(night.at(night.w / 2, 2)), brightness(top) / 3);
    EXPECT_LT(brightness(night.at(night.w / 2, night.h - 3)), brightness(day.at(day.w / 2, day.h - 3)));
}

}  // namespace
}  // namespace qm
