#include "game/game.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "atmosphere.hpp"
#include "env.hpp"
#include "side_mouse.hpp"
#include "touch.hpp"

namespace qm {
namespace {

constexpr std::uint64_t TITLE_SEED = 20240611;
constexpr plat::Color TEXT{0.93f, 0.95f, 0.98f, 1.0f};
constexpr plat::Color ACCENT{0.4f, 0.835f, 0.49f, 1.0f};

MouseButton mouse_button(int pointer) {
    switch (pointer) {
        case plat::mouse::LEFT: return MouseButton::Left;
        case plat::mouse::MIDDLE: return MouseButton::Middle;
        case plat::mouse::RIGHT: return MouseButton::Right;
        default: return MouseButton::Unknown;
    }
}

}  // namespace

Game::Game(plat::Shell& s, plat::Draw2D& d) : shell(s), draw2d(d) {}

Game::~Game() {
    session.reset();
    title_world.reset();
    renderer.reset();
    draw2d.free_texture(atlas_texture);
}

std::unique_ptr<Game> Game::create(plat::Shell& shell, plat::Draw2D& draw) {
    std::unique_ptr<Game> g(new Game(shell, draw));
    (void)save::ensure_dirs();  // later reads and writes report their own failures
    g->settings = Settings::load();
    shell.set_fullscreen(g->settings.fullscreen);

    g->atlas = Atlas::make();
    g->atlas_texture = draw.make_texture(g->atlas.image.width, g->atlas.image.height, g->atlas.image.pixels.data());
    std::string error;
    g->renderer = Renderer::create(g->atlas_texture.id, error);
    if (!g->renderer) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    g->renderer->set_flush_2d([&draw] { draw.flush(); });

    g->worlds = save::read_index();
    std::stable_sort(g->worlds.begin(), g->worlds.end(),
                     [](const WorldSummary& a, const WorldSummary& b) { return a.last_played > b.last_played; });
    g->mesher = std::make_unique<Mesher>();
    return g;
}

void Game::show_toast(std::string text, double seconds) {
    toast = std::move(text);
    toast_until = shell.clock() + seconds;
}

void Game::save_settings() {
    if (settings_locked) return;
    (void)settings.save();
}

InputState Game::input_state() const {
    InputState in;
    in.keys_pressed = shell.keys_pressed();
    in.keys_down = shell.keys_down();
    for (int b : shell.mouse_buttons_pressed()) in.mouse_pressed.push_back(mouse_button(b));
    for (int b : shell.mouse_buttons_down()) in.mouse_down.push_back(mouse_button(b));
    return in;
}

bool Game::pause_pressed() const { return settings.keys.pressed(Action::Pause, input_state()); }

void Game::read_pointer_and_cells() {
    touch::MODE = settings.touch_mode;
    if (!shell.touches().empty()) touch::SEEN = true;
    if (env::text("QUILLMERE_TOUCH")) touch::SEEN = true;
    shell.set_touch_to_mouse(!touch::active());
    side_mouse::PREVIOUS = side_mouse::CURRENT;
    side_mouse::CURRENT = shell.side_buttons();
}

void Game::update() {
    const float dt = shell.frame_time();
    frame_ms += 0.05f * (dt * 1000.0f - frame_ms);
    read_pointer_and_cells();
    ui_clock += dt;

    if (toast && shell.clock() > toast_until) toast.reset();
    if (shell.key_pressed(plat::key::F11)) {
        settings.fullscreen = !settings.fullscreen;
        shell.set_fullscreen(settings.fullscreen);
        save_settings();
    }
    if (shell.key_pressed(plat::key::F2)) take_screenshot();

    if (capture) {
        update_capture();
    } else if (screen == Screen::Playing) {
        update_playing(std::min(dt, 0.05f));
    } else {
        update_menus();
    }
    update_cursor_grab();
    play_session_sounds();
}

void Game::take_screenshot() {
    const std::filesystem::path folder = save::data_dir() / "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto ms = static_cast<std::uint64_t>(std::max(0.0, session::wall_clock()) * 1000.0);
    const std::string name = "quillmere-" + std::to_string(ms) + ".png";
    draw2d.flush();
    // The back buffer still holds the last frame drawn: it is what the player saw when pressing F2.
    const std::string failed = shell.capture_png((folder / name).string());
    show_toast(failed.empty() ? "Saved screenshot " + name : "Screenshot failed: " + failed);
}

void Game::update_capture() {
    const InputState in = input_state();
    if (shell.key_pressed(plat::key::ESCAPE)) {
        capture.reset();
        return;
    }
    std::optional<Binding> chosen;
    if (shell.mouse_pressed(plat::mouse::LEFT)) {
        chosen = Binding::mouse(MouseButton::Left);
    } else if (shell.mouse_pressed(plat::mouse::RIGHT)) {
        chosen = Binding::mouse(MouseButton::Right);
    } else if (shell.mouse_pressed(plat::mouse::MIDDLE)) {
        chosen = Binding::mouse(MouseButton::Middle);
    } else if ((side_mouse::CURRENT & 1) && !(side_mouse::PREVIOUS & 1)) {
        chosen = Binding::side(4);
    } else if ((side_mouse::CURRENT & 2) && !(side_mouse::PREVIOUS & 2)) {
        chosen = Binding::side(5);
    } else if (auto k = shell.last_key(); k && *k != plat::key::ESCAPE) {
        chosen = Binding::key(*k);
    }
    if (chosen) {
        settings.keys.set(*capture, *chosen);
        capture.reset();
    }
}

void Game::update_menus() {
    if (pause_pressed()) {
        if (overlay) {
            const Overlay o = *overlay;
            if (o.kind == Overlay::Kind::Pause) {
                overlay.reset();
            } else if (o.kind != Overlay::Kind::Death) {
                if (o.from_pause) {
                    overlay = Overlay{Overlay::Kind::Pause, false, 0};
                } else {
                    overlay.reset();
                }
                save_settings();
            }
            capture.reset();
        } else if (screen == Screen::CreateWorld) {
            screen = Screen::Worlds;
        } else if (screen == Screen::Worlds) {
            screen = Screen::Title;
        }
    }
    if (!title_world) make_title_world();
    stream_stats = stream::stream_world(*title_world, *renderer, *mesher, title_center, 6, 0.01);
}

void Game::make_title_world() {
    World world(TITLE_SEED);
    std::int32_t sx = 0, sz = 0;
    bool found = false;
    for (int r = 0; r < 60 && !found; ++r) {
        for (int s = 0; s < 16 && !found; ++s) {
            const float a = float(s) * 0.0625f * 2.0f * 3.14159265f;
            const auto x = static_cast<std::int32_t>(std::cos(a) * float(r) * 24.0f);
            const auto z = static_cast<std::int32_t>(std::sin(a) * float(r) * 24.0f);
            const Column col = world.gen.column(x, z);
            const auto b = static_cast<int>(col.biome);
            if (col.height >= 55 && b >= 2 && b <= 4) {
                sx = x, sz = z;
                found = true;
            }
        }
    }
    const Column col = world.gen.column(sx, sz);
    title_center = {float(sx), float(col.height + 14), float(sz)};
    title_world.emplace(std::move(world));
    renderer->clear_all();
}

void Game::update_cursor_grab() {
    const bool want = !touch::active() && screen == Screen::Playing && !overlay && session && !session->container.open() &&
                      !session->loading && !session->dead && !session->chat_open;
    if (want == cursor_grabbed) return;
    cursor_grabbed = want;
    shell.set_cursor_grab(want);
    look_last.reset();
}

void Game::play_session_sounds() {
    if (!session) return;
    // Until the sound bank exists the queued events have nowhere to go; the queue must not grow.
    session->sounds.clear();
}

void Game::draw() {
    renderer->viewport.reset();
    renderer->set_window(shell.phys_width(), shell.phys_height());
    draw2d.set_screen(shell.phys_width(), shell.phys_height(), shell.dpi_scale());
    if (screen == Screen::Playing) {
        draw_playing();
    } else {
        draw_title_panorama();
        draw_title_page();
    }
    draw_toast();
}

void Game::draw_title_panorama() {
    const float w = float(shell.phys_width()) / draw2d.scale(), h = float(shell.phys_height()) / draw2d.scale();
    const float theta = 0.04f * ui_clock;
    const float s = std::sin(theta), c = std::cos(theta);
    const float k = 1.0f / std::sqrt(c * c + 0.0256f + s * s);
    const glm::vec3 d{c * k, -0.16f * k, s * k};
    Cam cam;
    cam.dir = d;
    cam.pos = glm::vec3(title_center.x, title_center.y, title_center.z) - 6.0f * d;
    cam.up = {0, 1, 0};
    cam.fov_deg = 70;
    cam.near = 0.1f;
    cam.far = 116;
    cam.aspect = std::max(w / std::max(h, 1.0f), 0.1f);
    const Atmosphere atm = atmosphere::title(ui_clock, settings.brightness, settings.clouds);
    shell.clear({atm.fog_color[0], atm.fog_color[1], atm.fog_color[2], 1});
    renderer->draw_sky(cam, atm);
    renderer->draw_terrain(cam, atm, Pass::Opaque, false);
    renderer->draw_terrain(cam, atm, Pass::Translucent, false);

    const plat::Vertex2D quad[4] = {
        {0, 0, 0, 0, {5, 7, 15, 38}},
        {w, 0, 0, 0, {5, 7, 15, 38}},
        {w, h, 0, 0, {5, 7, 12, 153}},
        {0, h, 0, 0, {5, 7, 12, 153}},
    };
    const std::uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    draw2d.triangles(quad, idx);
}

// One plain way into a world until the world list and its pages exist: "Play" enters the
// newest world, or makes one.
void Game::draw_title_page() {
    const float w = float(shell.phys_width()) / draw2d.scale();
    const float cx = w / 2;
    const char* title = "Quillmere";
    draw2d.text(title, std::round(cx - draw2d.text_width(title, 64) / 2 + 2), 190, 64, {0, 0, 0, 0.45f});
    draw2d.text(title, std::round(cx - draw2d.text_width(title, 64) / 2), 188, 64, TEXT);

    const auto [mx, my] = shell.mouse_pos();
    const float px = mx / draw2d.scale(), py = my / draw2d.scale();
    const bool click = shell.mouse_pressed(plat::mouse::LEFT) && !overlay;
    auto button = [&](const char* label, float y) {
        const float bw = 320, bh = 44, bx = cx - bw / 2;
        const bool hover = px >= bx && px <= bx + bw && py >= y && py <= y + bh;
        draw2d.rect(bx, y, bw, bh, hover ? plat::Color{0.2f, 0.24f, 0.32f, 0.95f} : plat::Color{0.1f, 0.12f, 0.17f, 0.9f});
        draw2d.rect_outline(bx, y, bw, bh, 1.2f, ACCENT);
        draw2d.text(label, std::round(cx - draw2d.text_width(label, 20) / 2), y + 29, 20, TEXT);
        return hover && click;
    };
    if (button("Play", 260) || shell.key_pressed(plat::key::ENTER)) {
        std::optional<WorldData> record;
        if (!worlds.empty()) {
            auto loaded = save::load_world(worlds.front().id);
            if (loaded.value) record = std::move(*loaded.value);
            else show_toast("Could not open the world: " + loaded.error);
        }
        if (!record) {
            const auto seed = static_cast<std::uint64_t>(session::wall_clock() * 1000.0);
            record = WorldData::make_new("New World", "survival", seed);
            if (const auto st = save::save_world(*record); !st.ok) show_toast("Save failed: " + st.error);
        }
        start_world(std::move(*record), worlds.empty());
        return;
    }
    if (button("Quit Game", 320)) {
        save_settings();
        quit = true;
    }
}

void Game::draw_toast() {
    if (!toast) return;
    const float w = float(shell.phys_width()) / draw2d.scale();
    const float a = float(std::clamp((toast_until - shell.clock()) / 0.4, 0.0, 1.0));
    const float tw = draw2d.text_width(*toast, 18) + 40;
    const float x = (w - tw) / 2;
    draw2d.rect(x, 84, tw, 40, {0.04f, 0.05f, 0.07f, 0.92f * a});
    draw2d.rect_outline(x, 84, tw, 40, 1.2f, {ACCENT.r, ACCENT.g, ACCENT.b, a});
    const float tx = w / 2 - draw2d.text_width(*toast, 18) / 2;
    draw2d.text(*toast, std::round(tx + 1.5f), std::round(110 + 1.5f), 18, {0, 0, 0, 0.45f * a});
    draw2d.text(*toast, std::round(tx), 110, 18, {TEXT.r, TEXT.g, TEXT.b, a});
}

}  // namespace qm
