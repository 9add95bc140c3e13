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
    renderer.draw_terrain(cam, atm, Pass::Opaque, false);
    renderer.draw_sky(cam, atm);
    renderer.draw_terrain(cam, atm, Pass::Translucent, false);
    Picture p{shell.read_pixels(), shell.phys_width(), shell.phys_height()};
    if (const char* out = std::getenv("QM_GL_TEST_OUT")) {
        shell.capture_png(std::string(out) + "/render-" + (atm.daylight > 0.5f ? "noon" : "night") + ".png");
    }
    shell.present();
    return p;
}

int brightness(std::array<int, 3> c) { return c[0] + c[1] + c[2]; }

// Streams everything within `radius` chunks of `centre`, waiting for the workers.
void stream_all(World& world, Renderer& renderer, stream::Streamer& streamer, Vec3 centre, std::uint32_t radius) {
    StreamStats s;
    for (int i = 0; i < 5000 && (i == 0 || s.pending > 0); ++i) {
        if (i > 0) streamer.wait(1.0);
        s = stream::stream_world(world, renderer, streamer, centre, radius, 5.0);
    }
    ASSERT_EQ(s.pending, 0u);
}

TEST_F(GlTest, TerrainUnderTheSkyAtNoonAndNight) {
    auto renderer = make_renderer();
    ASSERT_TRUE(renderer);
    stream::Streamer streamer;
    World world(12345);
    const auto spawn = world.gen.find_spawn();
    const Vec3 centre{float(spawn[0]) + 0.5f, float(spawn[1]) + 12, float(spawn[2]) + 0.5f};
    stream_all(world, *renderer, streamer, centre, 4);
    if (HasFatalFailure()) return;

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

// Noon as the game lights it at render distance `rd`.
Atmosphere noon_at(std::uint32_t rd) {
    atmosphere::PlayInputs in;
    in.render_distance = std::int32_t(rd);
    in.game_time = 300;
    return atmosphere::play(in).atmosphere;
}

TEST_F(GlTest, UnloadedChunksAreNoLongerDrawn) {
    auto renderer = make_renderer();
    ASSERT_TRUE(renderer);
    stream::Streamer streamer;
    World world(7);
    stream_all(world, *renderer, streamer, {8, 70, 8}, 2);
    if (HasFatalFailure()) return;
    Cam cam;
    cam.pos = {8, 100, 8};
    cam.dir = glm::normalize(glm::vec3(0.2f, -1.0f, 0.1f));
    cam.far = 16 * 2;
    cam.aspect = float(shell->phys_width()) / float(shell->phys_height());
    draw_scene(*shell, *renderer, cam, noon_at(2));
    EXPECT_GT(renderer->drawn_sections, 0u);

    stream::stream_world(world, *renderer, streamer, {16 * 40, 70, 8}, 2, 10.0);
    ASSERT_FALSE(world.chunk(0, 0));
    draw_scene(*shell, *renderer, cam, noon_at(2));
    EXPECT_EQ(renderer->drawn_sections, 0u);
}

// Pixels whose colour differs between two pictures of one size.
int pixels_apart(const Picture& a, const Picture& b) {
    int changed = 0;
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4)
        changed += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
    return changed;
}

TEST_F(GlTest, LeavingOutHiddenSectionsAndDrawingWithLeanProgramsChangesNoPixel) {
    auto renderer = make_renderer();
    ASSERT_TRUE(renderer);
    stream::Streamer streamer;
    World world(12345);
    const auto spawn = world.gen.find_spawn();
    const Vec3 centre{float(spawn[0]) + 0.5f, float(spawn[1]) + 1.62f, float(spawn[2]) + 0.5f};
    stream_all(world, *renderer, streamer, centre, 4);
    if (HasFatalFailure()) return;
    const Atmosphere noon = noon_at(4);

    std::int64_t occluded = 0, walked_past = 0;
    // The same view with nothing left out and drawn by the full program, then as the game draws it.
    auto same = [&](const std::string& what, glm::vec3 eye, glm::vec3 dir) {
        Cam cam;
        cam.pos = eye;
        cam.dir = glm::normalize(dir);
        cam.far = 16 * 4;
        cam.aspect = float(shell->phys_width()) / float(shell->phys_height());
        renderer->cull_hidden = false;
        renderer->lean_programs = false;
        const Picture all = draw_scene(*shell, *renderer, cam, noon);
        const std::int64_t in_view = renderer->drawn_sections;
        renderer->cull_hidden = render::may_cull_hidden(world, cam);
        renderer->lean_programs = true;
        const Picture culled = draw_scene(*shell, *renderer, cam, noon);
        EXPECT_EQ(pixels_apart(all, culled), 0) << what;
        occluded += renderer->occluded_sections;
        walked_past += in_view - renderer->drawn_sections - renderer->occluded_sections;
    };
    auto look = [](float yaw, float pitch) {
        return glm::vec3(std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
    };

    // Standing at the spawn, looking round and down; then from above and from under the ground.
    struct View {
        glm::vec3 offset, dir;
    };
    const View views[] = {
        {{0, 0, 0}, {1, -0.1f, 0}},   {{0, 0, 0}, {-1, -0.1f, 0}}, {{0, 0, 0}, {0, -0.1f, 1}},
        {{0, 0, 0}, {0, -0.1f, -1}}, {{0, 0, 0}, {0.5f, -1, 0.2f}}, {{0, 30, 0}, {0.6f, -0.5f, 0.6f}},
    };
    const glm::vec3 at_spawn(centre.x, centre.y, centre.z);
    for (const View& v : views)
        same("view from " + std::to_string(v.offset.y) + " towards " + std::to_string(v.dir.x) + "," +
                 std::to_string(v.dir.z),
             at_spawn + v.offset, v.dir);

    // A cave under the spawn area: open cells with rock above them.
    glm::vec3 cave{0.0f};
    for (int d = 0; d < 40 && cave.y == 0; ++d)
        for (int y = 20; y < 50 && cave.y == 0; ++y) {
            const BlockPos at{spawn[0] + d, y, spawn[2] + d / 2};
            const auto top = world.surface_y(at.x, at.z);
            if (top && *top > y + 8 && world.get(at) == Block::Air && world.get({at.x, y + 1, at.z}) == Block::Air)
                cave = {float(at.x) + 0.5f, float(y) + 1.0f, float(at.z) + 0.5f};
        }
    ASSERT_NE(cave.y, 0.0f) << "no cave near the spawn";
    same("from a cave", cave, {1, 0.2f, 0.3f});

    // An eye 0.02 from a wall of rock: the near plane cuts into it and shows what lies behind.
    ASSERT_TRUE(world.get({22, 30, 12}) == Block::Air && !mesher::is_see_through(blocks::to_byte(world.get({23, 30, 12}))))
        << "the wall moved";
    same("0.02 from a wall, straight at it", {22.98f, 30.5f, 12.5f}, look(1.5707963f, 0));
    same("0.02 from a wall, aslant", {22.98f, 30.5f, 12.5f}, look(1.2f, 0.1f));

    // An eye beside the loaded area, within the box round it: nothing it looks through was meshed.
    const int rim_x = int(centre.x) - 60, rim_z = int(centre.z) - 60;
    const auto rim_top = world.surface_y(rim_x, rim_z);
    ASSERT_TRUE(rim_top);
    ASSERT_FALSE(renderer->links.count({chunk_coord(rim_x), chunk_coord(rim_z), 0})) << "the rim is meshed";
    for (int k = 0; k < 5; ++k) {
        const float yaw = 0.7853982f * float(1 + k);
        same("beside the loaded area, yaw " + std::to_string(yaw),
             {float(rim_x) + 0.5f, float(*rim_top) + 2.62f, float(rim_z) + 0.5f}, look(yaw, -0.1f));
    }

    // Both ways of leaving sections out had something to do.
    EXPECT_GT(occluded, 0);
    EXPECT_GT(walked_past, 0);

    // A long edit streamed once with no time to spare, round the player who made it: the chunks beside
    // the player are built again at once, those farther along wait for the workers and keep their old
    // meshes meanwhile, whose links and depth know nothing of the tunnel. From a closed pocket down a
    // tunnel 41 long with a shaft to the sky at its end, where the old meshes show what lies past
    // their rock.
    const int x = 20, y = 34, z = 32;
    const Vec3 pocket{float(x) + 0.5f, float(y) + 0.6f, float(z) + 0.5f};
    stream_all(world, *renderer, streamer, pocket, 4);
    if (HasFatalFailure()) return;
    for (int dy = -4; dy <= 5; ++dy)
        for (int dz = -5; dz <= 5; ++dz)
            for (int dx = -5; dx <= 5; ++dx) {
                const bool inner = std::abs(dx) <= 3 && std::abs(dz) <= 3 && dy >= -2 && dy <= 3;
                world.set({x + dx, y + dy, z + dz}, inner ? Block::Air : Block::Stone);
            }
    for (int dx = 4; dx <= 44; ++dx)
        for (int dy = 0; dy <= 1; ++dy) world.set({x + dx, y + dy, z}, Block::Air);
    for (int top = y + 2; top < 128 && world.get({x + 44, top, z}) != Block::Air; ++top) world.set({x + 44, top, z}, Block::Air);
    const StreamStats once = stream::stream_world(world, *renderer, streamer, pocket, 4, 0.0);
    EXPECT_GT(once.pending, 0u) << "every edited chunk was built at once";
    same("down a tunnel just dug", {pocket.x, pocket.y, pocket.z}, look(1.5707963f, 0.02f));
}

TEST_F(GlTest, WhatTheTerrainDrawnFirstHidesIsLeftOutWithoutChangingAPixel) {
    auto renderer = make_renderer();
    ASSERT_TRUE(renderer);
    stream::Streamer streamer;
    World world(12345);
    const auto spawn = world.gen.find_spawn();
    const glm::vec3 eye{float(spawn[0]) + 0.5f, float(spawn[1]) + 1.62f, float(spawn[2]) + 0.5f};
    stream_all(world, *renderer, streamer, {eye.x, eye.y, eye.z}, 6);
    if (HasFatalFailure()) return;
    const Atmosphere noon = noon_at(6);

    // Turning round on the ground and from a little above it: the view the game draws, then the same
    // view with nothing left out, then without asking the depth buffer.
    std::uint32_t drawn_asking = 0, drawn_not_asking = 0;
    for (const float rise : {0.0f, 12.0f})
        for (int k = 0; k < 12; ++k) {
            Cam cam;
            cam.pos = eye + glm::vec3(0, rise, 0);
            const float yaw = 0.5235988f * float(k), pitch = rise > 0 ? -0.3f : -0.05f;
            cam.dir = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
            cam.far = 16 * 6;
            cam.aspect = float(shell->phys_width()) / float(shell->phys_height());
            renderer->cull_hidden = render::may_cull_hidden(world, cam);
            renderer->ask_depth = true;
            const Picture culled = draw_scene(*shell, *renderer, cam, noon);
            drawn_asking += renderer->drawn_sections;
            renderer->ask_depth = false;
            draw_scene(*shell, *renderer, cam, noon);
            drawn_not_asking += renderer->drawn_sections;
            renderer->cull_hidden = false;
            const Picture all = draw_scene(*shell, *renderer, cam, noon);
            EXPECT_EQ(pixels_apart(all, culled), 0) << "yaw " << yaw << ", " << rise << " above the ground";
        }
    EXPECT_LT(drawn_asking, drawn_not_asking) << "the depth buffer hid nothing";
}

TEST_F(GlTest, ACaveTheCameraStandsInIsDrawnAndTheRockAroundItIsNot) {
    auto renderer = make_renderer();
    ASSERT_TRUE(renderer);
    stream::Streamer streamer;
    World world(12345);
    const auto spawn = world.gen.find_spawn();
    const int x = spawn[0], z = spawn[2], y = 30;
    auto stream_all = [&] {
        StreamStats s;
        for (int i = 0; i < 5000 && (i == 0 || s.pending > 0); ++i) {
            if (i > 0) streamer.wait(1.0);
            s = stream::stream_world(world, *renderer, streamer, {float(x), float(y), float(z)}, 3, 5.0);
        }
        ASSERT_EQ(s.pending, 0u);
    };
    stream_all();
    // A closed pocket of air in a shell of stone, across a section border.
    for (int dy = -4; dy <= 5; ++dy)
        for (int dz = -5; dz <= 5; ++dz)
            for (int dx = -5; dx <= 5; ++dx) {
                const bool inner = std::abs(dx) <= 3 && std::abs(dz) <= 3 && dy >= -2 && dy <= 3;
                world.set({x + dx, y + dy, z + dz}, inner ? Block::Air : Block::Stone);
            }
    stream_all();

    Cam cam;
    cam.pos = {float(x) + 0.5f, float(y) + 0.6f, float(z) + 0.5f};
    cam.dir = glm::normalize(glm::vec3(0.4f, -0.2f, -1.0f));
    cam.far = 16 * 3;
    cam.aspect = float(shell->phys_width()) / float(shell->phys_height());
    atmosphere::PlayInputs in;
    in.render_distance = 3;
    in.game_time = 300;
    const Atmosphere noon = atmosphere::play(in).atmosphere;

    shell->clear({0, 0, 0, 1});
    renderer->draw_sky(cam, noon);
    const Picture sky{shell->read_pixels(), shell->phys_width(), shell->phys_height()};
    shell->present();
    const Picture cave = draw_scene(*shell, *renderer, cam, noon);
    // Every pixel is the pocket's wall, none the sky behind it.
    for (int py = 4; py < cave.h; py += 16)
        for (int px = 4; px < cave.w; px += 16) {
            const auto a = cave.at(px, py), b = sky.at(px, py);
            ASSERT_GT(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]), 30) << px << "," << py;
        }
    EXPECT_GT(renderer->drawn_sections, 0u);
    EXPECT_LT(renderer->drawn_sections * 2, renderer->total_sections);
}

}  // namespace
}  // namespace qm
