/*
 * Runs the program's frame and builds its long-lived parts. create sets up the parts in dependency
 * order: settings, atlas texture, renderer, audio, skins, world list, streamer, then music. update
 * reads input once per frame, advances audio, music and toasts, and handles the global keys and
 * web replies. It then hands the frame to exactly one of key capture, play or the menus. draw
 * renders either play or a menu page over a turning title panorama, then any overlay, then the
 * toast on top.
 */
#include "game.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "atmosphere.hpp"
#include "env.hpp"
#include "phone_kb.hpp"
#include "side_mouse.hpp"
#include "touch.hpp"

namespace qm {
namespace {

// Fixed, so the title panorama's world and the view spot found in it are the same on every run.
constexpr std::uint64_t TITLE_SEED = 20240611;

// Maps a platform pointer number to the bindings' button; any other number becomes Unknown.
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

// The session, music, audio, title world and renderer are dropped explicitly, in this order,
// before the 2-D textures are freed. A skin_cache entry holding none has no texture to free.
Game::~Game() {
    session.reset();
    music.reset();
    audio.reset();
    title_world.reset();
    renderer.reset();
    for (plat::Texture& t : skin_textures) draw2d.free_texture(t);
    for (auto& [path, t] : skin_cache)
        if (t) draw2d.free_texture(*t);
    draw2d.free_texture(atlas_texture);
}

std::unique_ptr<Game> Game::create(plat::Shell& shell, plat::Draw2D& draw) {
    // Built with new because the constructor is private.
    std::unique_ptr<Game> g(new Game(shell, draw));
    (void)save::ensure_dirs();  // later reads and writes report their own failures
    g->settings = Settings::load();
    // Only the variable's presence counts; any value, even empty, turns touch handling on.
    g->touch_env = env::text("QUILLMERE_TOUCH").has_value();
    shell.set_fullscreen(g->settings.fullscreen);

    g->atlas = Atlas::make();
    g->atlas_texture = draw.make_texture(g->atlas.image.width, g->atlas.image.height, g->atlas.image.pixels.data());
    std::string error;
    g->renderer = Renderer::create(g->atlas_texture.id, error);
    // A renderer that fails to build prints its message and ends the process with status 1.
    if (!g->renderer) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    // The renderer flushes queued 2-D drawing through this callback. It captures the Draw2D by
    // reference, which the Game already requires to outlive it.
    g->renderer->set_flush_2d([&draw] { draw.flush(); });

    g->mixer = plat::open_mixer();
    g->audio.emplace(Audio::load(g->settings.master_volume, g->mixer, [&shell] { return shell.clock(); }));
    // One texture per preset, at the same index as in skins::PRESETS.
    for (std::size_t i = 0; i < skins::PRESETS.size(); ++i) g->skin_textures[i] = skins::paint_skin(draw, skins::PRESETS[i]);

    g->worlds = save::read_index();
    // Newest first by last_played; the stable sort keeps index order among equal times.
    std::stable_sort(g->worlds.begin(), g->worlds.end(),
                     [](const WorldSummary& a, const WorldSummary& b) { return a.last_played > b.last_played; });
    // Three presets per page: a preset at index 7 opens on page 2.
    g->skins_page = skins::index_of(g->settings.skin) / 3;
    g->streamer = std::make_unique<stream::Streamer>();
    g->music.emplace(Music::create(g->mixer, session::wall_clock, save::data_dir() / "music"));
    return g;
}

// A new toast replaces any showing one and expires seconds after now.
void Game::show_toast(std::string text, double seconds) {
    toast = std::move(text);
    toast_until = shell.clock() + seconds;
}

void Game::save_settings() {
    // Settings changed by preset scenes are never written; a failed save is ignored here.
    if (settings_locked) return;
    (void)settings.save();
}

// The frame's keys and buttons in the bindings' terms, read once and kept (with its storage).
void Game::read_input_state() {
    InputState& in = frame_input;
    in.keys_pressed = shell.keys_pressed();
    in.keys_down = shell.keys_down();
    in.mouse_pressed.clear();
    in.mouse_down.clear();
    for (int b : shell.mouse_buttons_pressed()) in.mouse_pressed.push_back(mouse_button(b));
    for (int b : shell.mouse_buttons_down()) in.mouse_down.push_back(mouse_button(b));
}

bool Game::pause_pressed() const { return settings.keys.pressed(Action::Pause, frame_input); }

void Game::read_pointer_and_cells() {
    // The touch mode and sightings are set first so that touch::active() below reflects this
    // frame. While touch is active, touches are not turned into mouse events and are read as the
    // pointer instead.
    touch::MODE = settings.touch_mode;
    if (!shell.touches().empty()) touch::SEEN = true;
    if (touch_env) touch::SEEN = true;
    shell.set_touch_to_mouse(!touch::active());
    phone_kb::frame_start();

    read_input_state();
    const auto [mx, my] = shell.mouse_pos();
    // Window pixels are divided by the 2-D scale to get logical pixels, the units every page works
    // in.
    ui.pos = {mx / draw2d.scale(), my / draw2d.scale()};
    ui.pressed = shell.mouse_pressed(plat::mouse::LEFT);
    ui.secondary = shell.mouse_pressed(plat::mouse::RIGHT);
    ui.down = shell.mouse_down(plat::mouse::LEFT);
    ui.wheel = shell.wheel_y();
    ui.double_tap = false;
    if (touch::active()) read_touch_pointer();
    // A dragged slider lets go as soon as the pointer is up.
    if (!ui.down) ui.active_slider.reset();

    // Keeping last frame's side buttons lets update_capture detect a button that has just gone
    // down.
    side_mouse::PREVIOUS = side_mouse::CURRENT;
    side_mouse::CURRENT = shell.side_buttons();
    keys = ui::read_keys(shell);
    ui::BACKSPACE.advance(keys.backspace_pressed, keys.backspace_down, shell.clock());
}

// Touches act as the pointer: a tap presses, a long still press is a secondary press, two quick
// taps close together are a double tap, and a drag is neither.
void Game::read_touch_pointer() {
    const double now = shell.clock();
    // Counts the frames the tracked finger has lasted; the long-press test needs more than 5.
    if (ui.touch) ++ui.touch_frames;
    for (const plat::Touch& t : shell.touches()) {
        const ui::Point p{t.x / draw2d.scale(), t.y / draw2d.scale()};
        // The pointer follows the last touch in the list.
        ui.pos = p;
        const bool tracked = ui.touch && ui.touch->id == t.id;
        switch (t.phase) {
            case plat::TouchPhase::Started:
                // Only one finger is followed; other starts are ignored while it is held.
                if (!ui.touch) {
                    ui.touch = ui::TrackedTouch{t.id, p, now, false};
                    ui.touch_frames = 0;
                }
                break;
            case plat::TouchPhase::Stationary:
            case plat::TouchPhase::Moved:
                // Moving more than 14 logical pixels from the start marks a drag, and the mark
                // stays until release.
                if (tracked && std::hypot(p.x - ui.touch->start.x, p.y - ui.touch->start.y) > 14.0f) {
                    ui.touch->moved = true;
                }
                break;
            case plat::TouchPhase::Ended:
            case plat::TouchPhase::Cancelled: {
                // An untracked finger that ends still counts as a press; a cancelled one does not.
                if (!tracked) {
                    if (t.phase == plat::TouchPhase::Ended) ui.pressed = true;
                    break;
                }
                const ui::TrackedTouch done = *ui.touch;
                ui.touch.reset();
                if (t.phase == plat::TouchPhase::Cancelled || done.moved) break;
                // A long press needs both more than 0.45 s and more than 5 frames, so a single
                // slow frame cannot fake one. Held 0.5 s over 30 frames, it gives a secondary
                // press and no primary press.
                if (now - done.start_time > 0.45 && ui.touch_frames > 5) {
                    ui.secondary = true;
                    break;
                }
                // A second tap counts if it comes within 0.35 s of the first and starts within 30
                // pixels of it. Clearing last_tap then makes a third tap begin a new pair.
                if (ui.last_tap && now - ui.last_tap->time < 0.35 &&
                    std::hypot(done.start.x - ui.last_tap->pos.x, done.start.y - ui.last_tap->pos.y) < 30.0f) {
                    ui.double_tap = true;
                    ui.last_tap.reset();
                } else {
                    ui.last_tap = ui::Tap{done.start, now};
                    ui.double_tap = false;
                }
                ui.pressed = true;
                break;
            }
        }
    }
    // Mouse clicks still count alongside touches. The pointer stays down while a finger is
    // tracked.
    ui.pressed = ui.pressed || shell.mouse_pressed(plat::mouse::LEFT);
    ui.secondary = ui.secondary || shell.mouse_pressed(plat::mouse::RIGHT);
    ui.down = shell.mouse_down(plat::mouse::LEFT) || ui.touch.has_value();
}

void Game::update() {
    const float dt = shell.frame_time();
    // Smoothed frame time, each frame weighted 5%. At 16 ms, a 33 ms frame gives 16 + 0.05 × 17 =
    // 16.85.
    frame_ms += 0.05f * (dt * 1000.0f - frame_ms);
    read_pointer_and_cells();
    ui_clock += dt;
    audio->master = settings.master_volume;
    audio->gains = {settings.block_volume, settings.hostile_volume, settings.friendly_volume, settings.player_volume,
                    settings.ui_volume};
    const bool in_game = screen == Screen::Playing && session && !session->loading;
    // Music volume is master times music, clamped to 0..1; 0.8 and 0.5 give 0.4.
    music->update(settings.music_source, std::clamp(settings.master_volume * settings.music_volume, 0.0f, 1.0f), in_game);

    if (toast && shell.clock() > toast_until) toast.reset();
    // F11 toggles fullscreen and saves the choice at once.
    if (shell.key_pressed(plat::key::F11)) {
        settings.fullscreen = !settings.fullscreen;
        shell.set_fullscreen(settings.fullscreen);
        save_settings();
    }
    if (shell.key_pressed(plat::key::F2)) take_screenshot();

    // Web replies land here, on every screen, never while a page draws.
    update_servers();
    update_account_reply();
    update_joining();

    // Key capture takes the whole frame. Play steps are capped at 0.05 s, so a 0.3 s stall
    // advances the world by only 50 ms.
    if (capture) {
        update_capture();
    } else if (screen == Screen::Playing) {
        update_playing(std::min(dt, 0.05f));
    } else {
        update_menus();
    }
    update_cursor_grab();
    play_session_sounds();
    phone_kb::frame_end();
}

void Game::take_screenshot() {
    const std::filesystem::path folder = save::data_dir() / "screenshots";
    // On failure the folder's error becomes the toast and nothing is captured.
    if (const storage::Status made = storage::create_folder("screenshots"); !made.ok) {
        show_toast("Screenshot failed: " + made.error);
        return;
    }
    // The file is named by wall-clock milliseconds, with a negative clock treated as 0.
    const auto ms = static_cast<std::uint64_t>(std::max(0.0, session::wall_clock()) * 1000.0);
    const std::string name = "quillmere-" + std::to_string(ms) + ".png";
    draw2d.flush();
    // The back buffer still holds the last frame drawn: it is what the player saw when pressing F2.
    const std::string failed = shell.capture_png((folder / name).string());
    // capture_png returns an empty string on success and the error text otherwise.
    show_toast(failed.empty() ? "Saved screenshot " + name : "Screenshot failed: " + failed);
}

void Game::update_capture() {
    // Escape cancels and leaves the binding unchanged.
    if (shell.key_pressed(plat::key::ESCAPE)) {
        capture.reset();
        return;
    }
    // The first input in this order wins: left, right, middle, side button 4 (bit 1), side button
    // 5 (bit 2), then any key but Escape. Side buttons count only on the frame they go down.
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
    // If nothing was chosen, capture stays open for the next frame.
    if (chosen) {
        settings.keys.set(*capture, *chosen);
        capture.reset();
    }
}

void Game::update_menus() {
    // Pause backs out one level. A Pause overlay closes. Other overlays return to Pause if opened
    // from it, otherwise close, and save the settings; Death stays. Dialogs close. Create World
    // returns to Worlds, and Worlds returns to Title.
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
        } else if (delete_dialog || rename_dialog) {
            delete_dialog.reset();
            rename_dialog.reset();
        } else if (screen == Screen::CreateWorld) {
            screen = Screen::Worlds;
            new_world_name_focus = new_world_seed_focus = false;
        } else if (screen == Screen::Worlds) {
            screen = Screen::Title;
        } else if (screen == Screen::Multiplayer) {
            multiplayer_back();
        }
    }
    // The title world is built on the first menu frame and streamed around title_center on every
    // menu frame.
    if (!title_world) make_title_world();
    stream_stats = stream::stream_world(*title_world, *renderer, *streamer, title_center, 6, 0.01);
}

void Game::make_title_world() {
    World world(TITLE_SEED);
    std::int32_t sx = 0, sz = 0;
    bool found = false;
    // Searches up to 60 rings, r × 24 blocks out, at 16 angles each 22.5° apart. The first column
    // at least 55 high with biome code 2 to 4 wins; if none qualifies, the view stays at (0, 0).
    // Ring 0 tests (0, 0) sixteen times.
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
    // The view centre sits 14 above the chosen column's surface.
    title_center = {float(sx), float(col.height + 14), float(sz)};
    title_world.emplace(std::move(world));
    // The renderer and streamer are cleared so that the title world is meshed from nothing.
    renderer->clear_all();
    streamer->forget();
}

void Game::update_cursor_grab() {
    // The cursor is grabbed only during unobstructed play without touch: no overlay, container,
    // loading, death or open chat.
    const bool want = !touch::active() && screen == Screen::Playing && !overlay && session && !session->container.open() &&
                      !session->loading && !session->dead && !session->chat_open;
    if (want == cursor_grabbed) return;
    cursor_grabbed = want;
    shell.set_cursor_grab(want);
    // Runs only when grabbing changes. The last look position is dropped so the next look reading
    // starts afresh.
    look_last.reset();
}

void Game::play_session_sounds() {
    if (!session) return;
    const Player& p = session->player;
    // Sounds are heard from the player's eyes and cleared after playing, so each plays once.
    const Vec3 listener{p.pos.x, p.pos.y + p.eye_height, p.pos.z};
    for (const SoundEvent& e : session->sounds) audio->play_event(e, listener);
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
        // While a dialog or overlay is up, the page's widgets are blocked from the pointer.
        ui.blocked = overlay || delete_dialog || rename_dialog;
        switch (screen) {
            case Screen::Title: draw_title(); break;
            case Screen::Worlds: draw_worlds(); break;
            case Screen::CreateWorld: draw_create_world(); break;
            case Screen::Multiplayer: draw_multiplayer(); break;
            default: break;
        }
        ui.blocked = false;
        // A world started by the page is drawn from the next frame; its dialogs are gone with the page.
        if (screen != Screen::Playing) {
            draw_delete_dialog();
            draw_rename_dialog();
        }
    }
    if (overlay) {
        ui.blocked = false;
        draw_overlay();
    }
    draw_toast();
}

void Game::draw_title_panorama() {
    const float w = float(shell.phys_width()) / draw2d.scale(), h = float(shell.phys_height()) / draw2d.scale();
    // The camera turns 0.04 rad/s, a full circle in about 157 s.
    const float theta = 0.04f * ui_clock;
    const float s = std::sin(theta), c = std::cos(theta);
    // Normalises (c, -0.16, s). Its length is always √1.0256 ≈ 1.013, giving a fixed downward tilt
    // of about 9°. The camera sits 6 units back along that direction.
    const float k = 1.0f / std::sqrt(c * c + 0.0256f + s * s);
    const glm::vec3 d{c * k, -0.16f * k, s * k};
    Cam cam;
    cam.dir = d;
    cam.pos = glm::vec3(title_center.x, title_center.y, title_center.z) - 6.0f * d;
    cam.up = {0, 1, 0};
    cam.fov_deg = 70;
    cam.near = 0.1f;
    cam.far = 116;
    // Guards against a zero height and keeps the aspect at least 0.1.
    cam.aspect = std::max(w / std::max(h, 1.0f), 0.1f);
    const Atmosphere atm = atmosphere::title(ui_clock, settings.brightness, settings.clouds);
    shell.clear({atm.fog_color[0], atm.fog_color[1], atm.fog_color[2], 1});
    renderer->cull_hidden = true;
    // Opaque terrain is drawn first, then the sky, then translucent terrain, so water and glass
    // blend over the sky.
    renderer->draw_terrain(cam, atm, Pass::Opaque, false);
    renderer->draw_sky(cam, atm);
    renderer->draw_terrain(cam, atm, Pass::Translucent, false);

    // A dark veil over the panorama, its alpha rising from 38 at the top to 153 at the bottom.
    const plat::Vertex2D quad[4] = {
        {0, 0, 0, 0, {5, 7, 15, 38}},
        {w, 0, 0, 0, {5, 7, 15, 38}},
        {w, h, 0, 0, {5, 7, 12, 153}},
        {0, h, 0, 0, {5, 7, 12, 153}},
    };
    const std::uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    draw2d.triangles(quad, idx);
}

void Game::draw_toast() {
    if (!toast) return;
    const float w = float(shell.phys_width()) / draw2d.scale();
    // Fades over the last 0.4 s: with 0.2 s left, alpha is 0.5.
    const float a = float(std::clamp((toast_until - shell.clock()) / 0.4, 0.0, 1.0));
    const float tw = ui::text_width(draw2d, *toast, 18) + 40;
    // The box is centred, 84 from the top, 40 tall and 40 wider than the text.
    const ui::Rect r{(w - tw) / 2, 84, tw, 40};
    ui::rounded_rect(draw2d, r, 8, {0.04f, 0.05f, 0.07f, 0.92f * a});
    ui::rounded_outline(draw2d, r, 8, 1.2f, {ui::ACCENT.r, ui::ACCENT.g, ui::ACCENT.b, a});
    const float x = w / 2 - ui::text_width(draw2d, *toast, 18) / 2;
    // A shadow is drawn 1.5 pixels down and right at 45% alpha, under the text.
    draw2d.text(*toast, std::round(x + 1.5f), std::round(110 + 1.5f), 18, {0, 0, 0, 0.45f * a});
    draw2d.text(*toast, std::round(x), 110, 18, {ui::TEXT.r, ui::TEXT.g, ui::TEXT.b, a});
}

}  // namespace qm
