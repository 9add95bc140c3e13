// The options overlay: its frame and tabs, and the key binding list of the Controls tab.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game.hpp"
#include "menus.hpp"

namespace qm::menus {

// Anything below 1% reads "Off": 0.005 shows "Off" and 0.01 shows "1%".
std::string volume_text(float v) { return v < 0.01f ? std::string("Off") : percent_text(v); }

// The fraction is rounded to a whole percent before printing, so 0.5 shows "50%" and 0.996 shows
// "100%". "%%" prints a literal percent sign.
std::string percent_text(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f%%", std::nearbyint(double(v) * 100.0));
    return buf;
}

// Two decimals and an "x", so 1.0 shows "1.00x" and 0.2 shows "0.20x".
std::string factor_text(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2fx", double(v));
    return buf;
}

// The value is rounded to whole degrees and followed by the UTF-8 degree sign, so 70.4 shows
// "70°".
std::string degrees_text(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f\xC2\xB0", std::nearbyint(double(v)));
    return buf;
}

std::string chunks_text(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f chunks", std::nearbyint(double(v)));
    return buf;
}

// Both ends of the range get a word instead of a number: below 0.05 is "Moody" and above 0.95 is
// "Bright".
std::string brightness_text(float v) {
    if (v < 0.05f) return "Moody";
    if (v > 0.95f) return "Bright";
    return percent_text(v);
}

// The panel keeps 20 px at each side up to 980 wide, and 15 px at top and bottom up to 640 tall,
// centred. The five tabs and their four 10 px gaps fill gw - 68, between 34 px margins. At
// 1280x720 this gives a panel at (150, 40), tabs 174.4 wide, and content at x 198, y 196, 884 by
// 450.
OptionsFrame options_frame(float w, float h) {
    OptionsFrame f{};
    f.gw = std::min(w - 40, 980.0f);
    f.gh = std::min(h - 30, 640.0f);
    f.px = (w - f.gw) / 2;
    f.py = (h - f.gh) / 2;
    f.tab_w = (f.gw - 108) / 5;
    f.x0 = f.px + 48;
    f.top = f.py + 156;
    f.width = f.gw - 96;
    f.height = f.gh - 190;
    return f;
}

// The Touch Controls button steps through 0 Auto, 1 On and 2 Off and wraps back with % 3. Any
// other value reads as Auto.
std::string_view touch_mode_text(std::uint8_t mode) {
    switch (mode) {
        case 1: return "On";
        case 2: return "Off";
        default: return "Auto";
    }
}

// A value outside the listed actions falls through the switch to an empty label.
std::string_view action_label(Action a) {
    switch (a) {
        case Action::MoveForward: return "Move Forward";
        case Action::MoveBack: return "Move Back";
        case Action::MoveLeft: return "Move Left";
        case Action::MoveRight: return "Move Right";
        case Action::Jump: return "Jump / Swim / Fly";
        case Action::Sprint: return "Sprint";
        case Action::Sneak: return "Sneak";
        case Action::Inventory: return "Inventory";
        case Action::Pause: return "Pause / Back";
        case Action::Attack: return "Attack / Mine";
        case Action::Use: return "Use / Place / Eat";
        case Action::SwapHands: return "Offhand (Swap Hands)";
        case Action::PickBlock: return "Pick Block";
        case Action::DropItem: return "Drop Item";
        case Action::Perspective: return "Toggle Perspective";
        case Action::Chat: return "Open Chat";
        case Action::HideHud: return "Hide HUD";
        case Action::Advancements: return "Advancements";
        case Action::Hotbar1: return "Hotbar Slot 1";
        case Action::Hotbar2: return "Hotbar Slot 2";
        case Action::Hotbar3: return "Hotbar Slot 3";
        case Action::Hotbar4: return "Hotbar Slot 4";
        case Action::Hotbar5: return "Hotbar Slot 5";
        case Action::Hotbar6: return "Hotbar Slot 6";
        case Action::Hotbar7: return "Hotbar Slot 7";
        case Action::Hotbar8: return "Hotbar Slot 8";
        case Action::Hotbar9: return "Hotbar Slot 9";
    }
    return "";
}

// Keys take their name from settings::key_name, and side buttons show their code. Mouse codes
// other than the three named buttons show "Mouse ?".
std::string binding_text(const Binding& b) {
    switch (b.kind) {
        case Binding::Kind::Key: return std::string(settings::key_name(b.code));
        case Binding::Kind::Side: return "Mouse " + std::to_string(b.code);
        case Binding::Kind::Mouse:
            switch (static_cast<MouseButton>(b.code)) {
                case MouseButton::Left: return "Mouse Left";
                case MouseButton::Middle: return "Mouse Middle";
                case MouseButton::Right: return "Mouse Right";
                default: return "Mouse ?";
            }
    }
    return "";
}

// The list is 40 px per action. The limit is what does not fit, and 0 when everything fits: a 1080
// px list in a 436 px window gives 644.
float key_scroll_limit(float list_height) { return std::max(0.0f, KEY_LIST_HEIGHT - list_height); }

}  // namespace qm::menus

namespace qm {
namespace {

using menus::text;
using menus::text_centred;
using ui::Rect;

void heading(plat::Draw2D& d, std::string_view s, float x, float y) { text(d, s, x, y, 15, ui::ACCENT); }
// Hints stand under the toggle or button at (x, y) that they explain.
void hint(plat::Draw2D& d, std::string_view s, float x, float y) { text(d, s, x + 4, y + 54, 13, menus::MUTED); }

// The index into this array is the `tab` of draw_options: 0 Gameplay, 1 Controls, 2 Video, 3
// Sounds, and Accessibility, which is reached through the switch's default branch.
constexpr std::array<std::string_view, 5> TABS = {"Gameplay", "Controls", "Video", "Sounds", "Accessibility"};

// A pointer to a member of Settings lets one loop read and write each of the seven volume fields.
struct VolumeRow {
    std::string_view id, label;
    float Settings::*field;
};
constexpr std::array<VolumeRow, 7> VOLUMES = {{
    {"vol_master", "Master Volume", &Settings::master_volume},
    {"vol_music", "Music", &Settings::music_volume},
    {"vol_blocks", "Blocks", &Settings::block_volume},
    {"vol_hostile", "Hostile Creatures", &Settings::hostile_volume},
    {"vol_friendly", "Friendly Creatures", &Settings::friendly_volume},
    {"vol_players", "Players", &Settings::player_volume},
    {"vol_ui", "Interface", &Settings::ui_volume},
}};

// A music tab's label, and the word stored in settings.music_source when it is picked.
struct Source {
    std::string_view tab, value;
};
constexpr std::array<Source, 3> SOURCES = {{{"Built-in", "builtin"}, {"My Music", "custom"}, {"Off", "off"}}};

}  // namespace

void Game::draw_options(std::uint8_t tab, bool from_pause) {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    d.rect(0, 0, w, h, {0, 0, 0, 0.6f});
    const menus::OptionsFrame f = menus::options_frame(w, h);
    menus::panel(d, f.px, f.py, f.gw, f.gh);
    text(d, "Options", f.px + 34, f.py + 52, 30, ui::TEXT);
    // Done returns to the pause overlay when the options were opened from it and otherwise closes
    // the overlay. It ends any key capture and writes the settings.
    if (ui.button(d, {f.px + f.gw - 160, f.py + 22, 126, 40}, "Done", true)) {
        if (from_pause) {
            overlay = Overlay{Overlay::Kind::Pause, false, 0};
        } else {
            overlay.reset();
        }
        capture.reset();
        save_settings();
        return;
    }
    for (std::uint8_t i = 0; i < TABS.size(); ++i) {
        const Rect r{f.px + 34 + float(i) * (f.tab_w + 10), f.py + 76, f.tab_w, 42};
        // Changing tab rebuilds the overlay with the same from_pause and ends any key capture, so
        // a capture cannot outlive the list it was started on.
        if (ui.tab(d, r, TABS[i], tab == i)) {
            overlay = Overlay{Overlay::Kind::Options, from_pause, i};
            capture.reset();
        }
    }
    d.rect(f.px + 34, f.py + 132, f.gw - 68, 1, ui::OUTLINE);

    const float x0 = f.x0, top = f.top, width = f.width;
    // The Video and Sounds tabs use two columns cv wide with a 48 px gap. The Gameplay tab below
    // uses a 40 px gap.
    const float cv = (width - 48) / 2, xv = x0 + cv + 48;
    switch (tab) {
        case 0: {
            const float cw = (width - 40) / 2, xr = x0 + cw + 40;
            heading(d, "Character", x0, top);
            text(d, "Equipped: " + equipped_skin_name(), x0, top + 40, 17, menus::LABEL);
            if (ui.button(d, {x0 + cw - 170, top + 14, 170, 40}, "Change Skin", true)) {
                overlay = Overlay{Overlay::Kind::Skins, from_pause, 0};
                return;
            }
            if (ui.danger_button(d, {x0, top + 94, 220, 44}, "Reset All Settings")) {
                // A reset keeps the equipped and imported skins by moving them into the fresh
                // defaults. It also leaves fullscreen. The file is only written at Done.
                Settings fresh = Settings::defaults();
                fresh.skin = std::move(settings.skin);
                fresh.custom_skin = std::move(settings.custom_skin);
                fresh.custom_skins = std::move(settings.custom_skins);
                settings = std::move(fresh);
                shell.set_fullscreen(false);
                show_toast("Settings restored to defaults");
            }
            heading(d, "Gameplay", xr, top);
            if (auto v = ui.toggle(d, {xr, top + 14, cw, 40}, "Auto-Jump", settings.auto_jump)) settings.auto_jump = *v;
            hint(d, "Walk up single blocks without pressing jump.", xr, top + 14);
            if (auto v = ui.toggle(d, {xr, top + 94, cw, 40}, "Show FPS", settings.show_fps)) settings.show_fps = *v;
            hint(d, "Frames per second in the top-right corner.", xr, top + 94);
            const std::string touch = "Touch Controls: " + std::string(menus::touch_mode_text(settings.touch_mode));
            if (ui.button(d, {xr, top + 174, cw, 40}, touch, true)) {
                // Each press advances the touch mode one step and wraps after Off.
                settings.touch_mode = std::uint8_t((settings.touch_mode + 1) % 3);
            }
            hint(d, "Auto turns them on at the first touch.", xr, top + 174);
            float v = settings.touch_sensitivity;
            // A slider edits the local copy, and only a reported change is stored. The values and
            // the formatter stay within the given range.
            if (ui.slider(d, "tsens", {xr, top + 248, cw, 50}, "Touch Look Speed", v, 0.2f, 3.0f, menus::factor_text)) {
                settings.touch_sensitivity = v;
            }
            v = settings.touch_opacity;
            if (ui.slider(d, "topac", {xr, top + 308, cw, 50}, "Touch Button Opacity", v, 0.1f, 1.0f,
                          menus::percent_text)) {
                settings.touch_opacity = v;
            }
            text(d, "F3 debug info \xC2\xB7 F2 screenshot \xC2\xB7 F11 fullscreen \xC2\xB7 F1 hide HUD", xr, top + 388, 13,
                 menus::MUTED);
            break;
        }
        case 1: draw_options_controls(x0, top, width, f.height); break;
        case 2: {
            float v = settings.fov;
            if (ui.slider(d, "fov", {x0, top, cv, 50}, "Field of View", v, 50, 110, menus::degrees_text)) {
                // The field of view is kept in whole degrees.
                settings.fov = std::round(v);
            }
            v = float(settings.render_distance);
            if (ui.slider(d, "dist", {x0, top + 66, cv, 50}, "Render Distance", v, 3, 16, menus::chunks_text)) {
                // The render distance is stored as a whole number of chunks, from 3 to 16.
                settings.render_distance = std::int32_t(std::lround(v));
            }
            v = settings.brightness;
            if (ui.slider(d, "bright", {x0, top + 132, cv, 50}, "Brightness", v, 0, 1, menus::brightness_text)) {
                settings.brightness = v;
            }
            v = settings.gui_scale;
            if (ui.slider(d, "gui", {x0, top + 198, cv, 50}, "HUD Scale", v, 0.75f, 1.5f, menus::factor_text)) {
                // The HUD scale snaps to 0.05 steps: 1.12 × 20 = 22.4, which rounds to 22 and
                // gives 1.10.
                settings.gui_scale = std::round(v * 20) / 20;
            }
            if (auto t = ui.toggle(d, {xv, top, cv, 40}, "Clouds", settings.clouds)) settings.clouds = *t;
            hint(d, "Blocky clouds drifting across the sky.", xv, top);
            if (auto t = ui.toggle(d, {xv, top + 80, cv, 40}, "Fullscreen", settings.fullscreen)) {
                settings.fullscreen = *t;
                shell.set_fullscreen(*t);
            }
            hint(d, "Also toggled with F11.", xv, top + 80);
            if (auto t = ui.toggle(d, {xv, top + 160, cv, 40}, "View Bobbing", settings.view_bobbing)) {
                settings.view_bobbing = *t;
            }
            hint(d, "The camera sways gently while walking.", xv, top + 160);
            text(d, "Higher render distances need a faster computer.", xv, top + 250, 13, menus::MUTED);
            text(d, "Data folder: " + save::data_dir().string(), x0, top + f.height - 4, 13, menus::MUTED);
            break;
        }
        case 3: {
            for (std::size_t k = 0; k < VOLUMES.size(); ++k) {
                float v = settings.*VOLUMES[k].field;
                if (ui.slider(d, VOLUMES[k].id, {x0, top + 56 * float(k), cv, 50}, VOLUMES[k].label, v, 0, 1,
                              menus::volume_text)) {
                    settings.*VOLUMES[k].field = v;
                }
            }
            if (ui.button(d, {x0, top + 396, 200, 38}, "Play Test Sound", true)) {
                // The master volume is copied into the audio device before the test sound, so the
                // test plays at the slider's current value even before the settings are saved.
                audio->master = settings.master_volume;
                audio->play(Sfx::Pickup, 1.0f);
            }
            heading(d, "Music", xv, top + 4);
            const float ts = (cv - 20) / 3;
            for (std::size_t j = 0; j < SOURCES.size(); ++j) {
                const Rect r{xv + float(j) * (ts + 10), top + 16, ts, 38};
                // A tab is lit when music_source equals its value, so an unrecognised value lights
                // none of them.
                if (ui.tab(d, r, SOURCES[j].tab, settings.music_source == SOURCES[j].value)) {
                    settings.music_source = std::string(SOURCES[j].value);
                }
            }
            std::string now_playing;
            if (music->current) {
                now_playing = "Now playing: " + music->current->title;
            } else {
                now_playing = settings.music_source == "off" ? "Music is off." : "Waiting for the next track...";
            }
            text(d, now_playing, xv, top + 84, 16, ui::TEXT);
            std::size_t n = 0;
            // A status message is shown in gold unless it is empty or a "Now playing" message,
            // which the line above already covers. n counts its wrapped lines.
            if (!music->status.empty() && !music->status.starts_with("Now playing")) {
                for (const std::string& line : ui::wrap(d, music->status, 13, cv)) {
                    text(d, line, xv, top + 108 + 18 * float(n), 13, menus::GOLD);
                    ++n;
                }
            }
            // The buttons move down 18 px for each status line drawn above them.
            const float by = top + 106 + 18 * float(n), bw = (cv - 10) / 2;
            if (ui.button(d, {xv, by, bw, 40}, "Skip Track", true)) music->skip();
            if (ui.button(d, {xv + bw + 10, by, bw, 40}, "Open Music Folder", true)) (void)music->open_folder();
            const std::string paragraphs[3] = {
                "Built-in: an original soundtrack the game composes itself.",
                "My Music: plays your own .mp3 .ogg .wav .flac .m4a files from the music folder (" +
                    std::to_string(music->tracks.size()) + " found).",
                "Spotify and YouTube links cannot be played: their audio is copy-protected and only works in their "
                "own apps. Download songs you own into the folder instead.",
            };
            // The notes start under the buttons, with 18 px per line and 6 px more between
            // paragraphs.
            float y = by + 56;
            for (const std::string& para : paragraphs) {
                for (const std::string& line : ui::wrap(d, para, 13, cv)) {
                    text(d, line, xv, y, 13, menus::MUTED);
                    y += 18;
                }
                y += 6;
            }
            break;
        }
        // The default branch serves the Accessibility tab and any other tab index.
        default: {
            const float wa = std::min(width, 620.0f);
            if (auto t = ui.toggle(d, {x0, top, wa, 40}, "Damage Tilt", settings.damage_tilt)) settings.damage_tilt = *t;
            hint(d, "Rolls the camera briefly when you take damage.", x0, top);
            if (auto t = ui.toggle(d, {x0, top + 80, wa, 40}, "FOV Tilt", settings.fov_tilt)) settings.fov_tilt = *t;
            hint(d, "Widens the field of view while sprinting.", x0, top + 80);
            if (auto t = ui.toggle(d, {x0, top + 160, wa, 40}, "View Bobbing", settings.view_bobbing)) {
                settings.view_bobbing = *t;
            }
            hint(d, "Moves the camera and hand while walking.", x0, top + 160);
            text(d, "These options only change the camera; gameplay is unaffected.", x0, top + 250, 13, menus::MUTED);
            break;
        }
    }
}

void Game::draw_options_controls(float x0, float top, float width, float height) {
    plat::Draw2D& d = draw2d;
    // The mouse column takes 40% of the width, up to 340 px. The key list fills the rest after a
    // 48 px gap.
    const float cm = std::min(0.4f * width, 340.0f);
    heading(d, "Mouse", x0, top);
    float v = settings.mouse_sensitivity;
    if (ui.slider(d, "sens", {x0, top + 10, cm, 50}, "Look Sensitivity", v, 0.1f, 3.0f, menus::factor_text)) {
        settings.mouse_sensitivity = v;
    }
    v = settings.scroll_sensitivity;
    if (ui.slider(d, "scroll", {x0, top + 70, cm, 50}, "Scroll Sensitivity", v, 0.25f, 3.0f, menus::factor_text)) {
        settings.scroll_sensitivity = v;
    }
    v = settings.movement_smoothing;
    if (ui.slider(d, "smooth", {x0, top + 130, cm, 50}, "Look Smoothing", v, 0, 1, menus::percent_text)) {
        settings.movement_smoothing = v;
    }
    if (auto t = ui.toggle(d, {x0, top + 192, cm, 40}, "Invert Mouse Y", settings.invert_y)) settings.invert_y = *t;
    if (ui.button(d, {x0, top + 248, cm, 40}, "Reset Key Binds", true)) {
        settings.keys = KeyBindings::defaults();
        capture.reset();
        show_toast("Key binds restored to defaults");
    }

    const float xk = x0 + cm + 48, wk = width - cm - 48;
    heading(d, "Key Binds", xk, top);
    const std::string_view tip = "Click a bind, press a key or mouse button \xC2\xB7 Esc cancels";
    text(d, tip, xk + wk - ui::text_width(d, tip, 13), top, 13, menus::MUTED);

    // The list starts 14 px below the heading and is 14 px shorter than the content area.
    const float yl = top + 14, hl = height - 14;
    const float smax = menus::key_scroll_limit(hl);
    // The wheel scrolls the list only while the pointer is inside its rectangle and the page is
    // unblocked: 40 px per unit, held within 0 to the limit.
    if (!ui.blocked && xk <= ui.pos.x && ui.pos.x <= xk + wk && yl <= ui.pos.y && ui.pos.y <= yl + hl) {
        options_scroll = std::clamp(options_scroll - 40 * ui.wheel, 0.0f, smax);
    }
    for (std::size_t r = 0; r < ACTION_LIST.size(); ++r) {
        const Action a = ACTION_LIST[r];
        const float y = yl + menus::KEY_ROW * float(r) - options_scroll;
        // There is no clipping here. A row reaching more than 1 px outside the list is skipped
        // whole.
        if (y < yl - 1 || y + menus::KEY_ROW > yl + hl + 1) continue;
        const Rect row{xk, y, wk, 36};
        if (ui.hovered(row)) ui::rounded_rect(d, row, 6, {1, 1, 1, 0.04f});
        text(d, menus::action_label(a), xk + 8, y + 24, 16, ui::TEXT);
        const Rect box{xk + wk - 190, y + 2, 186, 32};
        // The row being captured shows a prompt in place of its button. Clicking another row's
        // button moves the capture to that action.
        if (capture == a) {
            ui::rounded_rect(d, box, 6, ui::ACCENT_DARK);
            ui::rounded_outline(d, box, 6, 1.5f, ui::ACCENT);
            text_centred(d, "> press a key <", xk + wk - 97, y + 24, 16, ui::TEXT);
        } else if (ui.button(d, box, menus::binding_text(settings.keys.get(a)), true)) {
            capture = a;
        }
    }
    // The scroll bar is drawn only when the list overflows.
    if (smax > 0) {
        ui::rounded_rect(d, {xk + wk + 6, yl, 5, hl}, 2.5f, {0, 0, 0, 0.4f});
        // The thumb is as tall as the visible share of the track, and it reaches the bottom when
        // the scroll is at its limit. A 436 px track over a 1080 px list gives a 176 px thumb with
        // 260 px of travel.
        const float thumb = hl * hl / menus::KEY_LIST_HEIGHT;
        ui::rounded_rect(d, {xk + wk + 6, yl + (hl - thumb) * options_scroll / smax, 5, thumb}, 2.5f, menus::MUTED);
    }
}

}  // namespace qm
