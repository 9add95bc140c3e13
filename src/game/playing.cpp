// The in-game frame: input into the session, the session's step, streaming and autosave.

#include <algorithm>
#include <cmath>

#include "game.hpp"
#include "menus.hpp"
#include "hud.hpp"
#include "phone_kb.hpp"
#include "save.hpp"
#include "touch.hpp"

namespace qm {
namespace {

// Either Ctrl key counts.
bool control_down(const plat::Shell& shell) {
    return shell.key_down(plat::key::LCTRL) || shell.key_down(plat::key::RCTRL);
}

// The switcher's cards are creative, survival, spectator; modes are numbered survival, creative, spectator.
void apply_mode_card(Session& s, std::uint8_t card) {
    // Indexed by card, giving the mode number: card 0 (creative) gives 1, card 1 (survival) gives
    // 0, card 2 (spectator) gives 2. In the current mode, spectator takes precedence over
    // creative.
    static constexpr std::uint8_t MODE_OF_CARD[3] = {1, 0, 2};
    const std::uint8_t current = s.player.spectator ? 2 : s.player.creative ? 1 : 0;
    // Without commands the switch is refused with a red message. Picking the current mode makes no
    // call at all.
    if (!s.data.allow_commands) {
        s.message("Commands are not allowed in this world, so the game mode cannot change.",
                  {0.898f, 0.345f, 0.345f, 1});
    } else if (MODE_OF_CARD[card] != current) {
        s.set_game_mode(MODE_OF_CARD[card]);
    }
}

// True only when every wanted chunk within the radius exists and has a mesh; an empty wanted list
// counts as done.
bool loading_done(const World& world, Vec3 centre, std::int32_t radius) {
    for (const ChunkPos& p : world.wanted_chunks(centre, radius)) {
        const Chunk* c = world.chunk(p.x, p.z);
        if (!c || !c->meshed) return false;
    }
    return true;
}

}  // namespace

void Game::update_playing(float dt) {
    // 1. Mouse look: successive pointer positions; a jump past 600 px is a warp, not a turn.
    std::array<float, 2> look{0, 0};
    // The first grabbed frame has no previous position, so it gives no turn. Positions are divided
    // by the 2D scale, so deltas are in UI units; a jump of 700 units, for example, is dropped as
    // a warp.
    if (cursor_grabbed) {
        const auto [mx, my] = shell.mouse_pos();
        const std::pair<float, float> pos{mx / draw2d.scale(), my / draw2d.scale()};
        if (look_last) look = {pos.first - look_last->first, pos.second - look_last->second};
        look_last = pos;
        if (std::hypot(look[0], look[1]) > 600.0f) look = {0, 0};
    } else {
        look_last.reset();
    }
    const InputState& in = frame_input;
    const bool pause = settings.keys.pressed(Action::Pause, in);

    // The pause key never closes the death overlay. It closes the pause overlay. Any other overlay
    // returns to pause if it was opened from there, or closes otherwise, and settings are saved as
    // that overlay is left.
    auto overlay_gate = [&] {
        if (!pause || !overlay) return;
        const Overlay o = *overlay;
        if (o.kind == Overlay::Kind::Death) return;
        if (o.kind == Overlay::Kind::Pause) {
            overlay.reset();
        } else {
            if (o.from_pause) {
                overlay = Overlay{Overlay::Kind::Pause, false, 0};
            } else {
                overlay.reset();
            }
            save_settings();
        }
        capture.reset();
    };

    // Without a world, only the overlays react to the pause key.
    if (!session) {
        overlay_gate();
        return;
    }
    Session& s = *session;

    // 4. Loading phase.
    if (s.reload_terrain) {
        // A scene or dimension change asks for this: everything drawn and streamed is dropped, and
        // the loading screen starts timing from now.
        s.reload_terrain = false;
        renderer->clear_all();
        streamer->forget();
        s.loading = true;
        s.loading_since = session::wall_clock();
    }
    if (s.loading) {
        // Streaming fills the full render distance, but loading ends once the nearest 4 chunks
        // around the player are meshed. With a distance of 12, for example, streaming covers 12
        // while the wait covers only 4.
        const auto radius = static_cast<std::uint32_t>(std::max(settings.render_distance, 0));
        const std::int32_t near = std::min<std::int32_t>(settings.render_distance, 4);
        // Only the loading screen is drawn: the frame waits for the workers and takes each batch of their
        // results as it comes, so that the fill goes at their pace rather than the frame rate's.
        constexpr double SLICE = 0.03;
        // Each pass streams for the time left in the 30 ms slice, at least 1 ms. The loop stops
        // when loading is done, when no work is pending, when the slice is spent, or when the wait
        // for the workers ends without results.
        const double until = session::wall_clock() + SLICE;
        bool done = false;
        for (;;) {
            const double left = until - session::wall_clock();
            stream_stats = stream::stream_world(s.world, *renderer, *streamer, s.player.pos, radius, std::max(left, 0.001));
            done = loading_done(s.world, s.player.pos, near);
            if (done || stream_stats.pending == 0) break;
            const double after = until - session::wall_clock();
            if (after <= 0 || !streamer->wait(after)) break;
        }
        // After 25 seconds the world starts even if the near chunks are not all ready.
        if (done || session::wall_clock() > s.loading_since + 25.0) {
            s.loading = false;
            s.snap_player();
        }
        return;
    }

    // 5. Overlay gate: nothing of the world moves under an overlay.
    if (overlay) {
        overlay_gate();
        return;
    }

    // 6. Touch controls, read only while they can act; otherwise no finger is followed.
    TouchFlags tf;
    // Touch is read only with no chat, death or open screen; otherwise the finger trackers are
    // dropped so that no old touch carries over.
    if (touch::active() && !s.chat_open && !s.dead && !s.container.open()) {
        tf = read_touch_controls();
    } else {
        touch_trackers.reset();
    }

    // 7. Back.
    bool skip_keys = false;
    // With chat open, back is left to the chat line, which closes it on Escape. With a screen
    // open, the screen closes; when dead, back does nothing. Otherwise the pause overlay opens and
    // the return keeps the world from stepping this frame.
    if (pause && !s.chat_open) {
        if (s.container.open()) {
            s.close_screen();
            skip_keys = true;
        } else if (s.dead) {
            skip_keys = true;
        } else {
            overlay = Overlay{Overlay::Kind::Pause, false, 0};
            return;
        }
    }

    // 8. Chat line, 9. screens and keys.
    if (s.chat_open) {
        skip_keys = true;
        update_chat_line();
    }
    if (!skip_keys && s.container.open()) {
        // The inventory key cannot close a screen while its text is being typed into the anvil's
        // name or the search field.
        if (settings.keys.pressed(Action::Inventory, in) && !s.anvil_focus && !s.search_focus) s.close_screen();
    } else if (!skip_keys && !s.dead) {
        if (tf.pause) {
            overlay = Overlay{Overlay::Kind::Pause, false, 0};
            return;
        }
        // Since this is an else-if chain, at most one of these keys acts per frame, in the order
        // listed.
        if (settings.keys.pressed(Action::Inventory, in) || tf.inventory) {
            if (!s.player.spectator)
                s.open_screen({s.player.creative ? ContainerScreen::Creative : ContainerScreen::Inventory, 0, 0, 0});
        } else if (settings.keys.pressed(Action::Advancements, in)) {
            overlay = Overlay{Overlay::Kind::Advancements, false, 0};
            return;
        } else if (settings.keys.pressed(Action::Chat, in) || shell.key_pressed(plat::key::SLASH) || tf.chat) {
            s.chat_open = true;
            chat_opened_at = shell.clock();
            // A slash opens chat with "/" already typed. The queued characters are cleared so that
            // the opening key is not typed again.
            s.chat_input = shell.key_pressed(plat::key::SLASH) ? "/" : "";
            keys.chars.clear();
        } else if (settings.keys.pressed(Action::Perspective, in) || tf.camera) {
            // The view cycles through 0, 1 and 2.
            s.perspective = std::uint8_t((s.perspective + 1) % 3);
        } else if (settings.keys.pressed(Action::HideHud, in)) {
            s.hide_hud = !s.hide_hud;
        }
    }

    // 10. The game-mode switcher by touch and by F3 + F4; F3 alone flips the debug lines.
    if (!s.chat_open && !s.container.open() && !s.dead) {
        if (touch::active()) {
            // The touch mode button opens the switcher with the current mode's card highlighted. A
            // later press picks the card under it; a press on no card closes the switcher without
            // a change.
            if (tf.mode && !gm_switch) {
                gm_switch = hud::mode_card(s.player.creative, s.player.spectator);
                gm_switch_at = shell.clock();
            } else if (gm_switch && ui.pressed && shell.clock() > gm_switch_at + 0.4) {
                // The press that opened it must not also pick a card.
                const auto cards = hud::gm_card_rects(float(shell.phys_width()) / draw2d.scale(),
                                                      float(shell.phys_height()) / draw2d.scale());
                gm_switch.reset();
                for (std::uint8_t i = 0; i < cards.size(); ++i) {
                    if (cards[i].contains(ui.pos)) {
                        apply_mode_card(s, i);
                        break;
                    }
                }
            }
        }
        // F3 + F4 steps through the cards; letting go of F3 applies the highlighted one.
        if (shell.key_down(plat::key::F3) && shell.key_pressed(plat::key::F4)) {
            f3_used = true;
            const std::uint8_t from = gm_switch ? *gm_switch : hud::mode_card(s.player.creative, s.player.spectator);
            gm_switch = std::uint8_t((from + 1) % 3);
        }
        // Releasing F3 applies a highlighted card. If no card is highlighted and F4 was never
        // pressed during the hold, the debug lines are flipped instead.
        if (shell.key_released(plat::key::F3)) {
            if (gm_switch) {
                const std::uint8_t card = *gm_switch;
                gm_switch.reset();
                apply_mode_card(s, card);
            } else if (!f3_used) {
                s.show_debug = !s.show_debug;
            }
            f3_used = false;
        }
    } else {
        // A chat line, a screen or death closes the switcher without applying it.
        gm_switch.reset();
    }

    // 11. The input record.
    PlayerInput input;
    // The look is built for every frame, whether or not a screen, chat or death blocks the keys
    // below.
    input.look = {look[0] + tf.look[0], look[1] + tf.look[1]};
    if (!s.container.open() && !s.chat_open && !s.dead) {
        const KeyBindings& k = settings.keys;
        input.forward = k.down(Action::MoveForward, in) || tf.forward;
        input.back = k.down(Action::MoveBack, in) || tf.back;
        input.left = k.down(Action::MoveLeft, in) || tf.left;
        input.right = k.down(Action::MoveRight, in) || tf.right;
        input.jump_pressed = k.pressed(Action::Jump, in) || tf.jump_pressed;
        input.jump_held = k.down(Action::Jump, in) || tf.jump_held;
        input.sprint = k.down(Action::Sprint, in) || tf.sprint;
        input.sneak = k.down(Action::Sneak, in) || tf.sneak;
        const float wheel = shell.wheel_y() * settings.scroll_sensitivity;
        // The scaled wheel becomes one step. Scrolling up (a positive value) gives -1, and values
        // within 0.01 of zero give 0.
        input.scroll = std::abs(wheel) > 0.01f ? (wheel > 0 ? -1 : 1) : 0;
        input.attack_held = k.down(Action::Attack, in) || tf.attack_held;
        input.attack_pressed = k.pressed(Action::Attack, in) || tf.attack_pressed;
        // A touch press also counts as held on the frame it happens.
        input.use_held = tf.use_pressed || k.down(Action::Use, in) || tf.use_held;
        input.use_pressed = k.pressed(Action::Use, in) || tf.use_pressed;
        input.pick_pressed = k.pressed(Action::PickBlock, in);
        const bool drop = k.pressed(Action::DropItem, in);
        // The drop key alone drops one item; with Ctrl it drops the stack instead.
        input.drop_pressed = (drop && !control_down(shell)) || tf.drop_pressed;
        input.drop_stack = drop && control_down(shell);
        input.swap_pressed = k.pressed(Action::SwapHands, in) || tf.swap;
        static constexpr Action HOTBAR[9] = {Action::Hotbar1, Action::Hotbar2, Action::Hotbar3,
                                             Action::Hotbar4, Action::Hotbar5, Action::Hotbar6,
                                             Action::Hotbar7, Action::Hotbar8, Action::Hotbar9};
        // If several hotbar keys are pressed, the highest wins, and a touch selection overrides
        // them all.
        for (std::uint8_t i = 0; i < 9; ++i)
            if (k.pressed(HOTBAR[i], in)) input.select = i;
        if (tf.select) input.select = tf.select;
    }

    // 12. The session's step.
    s.update_player(dt, input, settings);
    // The player moves before the world ticks, so the world's step sees this frame's input.
    s.tick_world(dt);

    // 13. The exchange with the world's server; a link that ended has left the world.
    if (multiplayer_exchange(dt)) return;

    // 14. Death: a hardcore world is gone with its player.
    if (s.dead && !overlay) {
        // The !overlay check makes this run once per death. The delete's result is ignored and the
        // death overlay opens either way.
        if (s.data.hardcore || s.data.mode == "hardcore") (void)save::delete_world(s.data.id);
        overlay = Overlay{Overlay::Kind::Death, false, 0};
    }

    // 15. Streaming, 16. autosave.
    const auto radius = static_cast<std::uint32_t>(std::max(settings.render_distance, 0));
    // In play, streaming gets 7 ms per frame, far less than the loading slice.
    stream_stats = stream::stream_world(s.world, *renderer, *streamer, s.player.pos, radius, 0.007);
    autosave_in -= dt;
    if (autosave_in <= 0) {
        // Autosave runs every 60 seconds of summed frame time, so time under an overlay or on the
        // loading screen is not counted.
        autosave_in = 60.0f;
        save_session();
    }
}

void Game::update_chat_line() {
    Session& s = *session;
    phone_kb::want_open();
    // Touch: the "Send" button beside the chat box submits; the "Chat" button closes the line.
    bool send = false;
    // Presses within 0.6 s of opening are ignored, so the tap that opened the line does nothing
    // more. The send button starts 22 units right of a clamped 55% of the width, spans 90 by 40:
    // with a width of 800, for example, it covers x from 462 to 552.
    if (touch::active() && ui.pressed && shell.clock() > chat_opened_at + 0.6) {
        const float w = float(shell.phys_width()) / draw2d.scale(), h = float(shell.phys_height()) / draw2d.scale();
        const float x0 = std::clamp(0.55f * w, 300.0f, 640.0f) + 22;
        if (ui.pos.x >= x0 && ui.pos.x <= x0 + 90 && ui.pos.y >= 58 && ui.pos.y <= 98) {
            send = true;
        } else if (touch::Layout::make(w, h, settings.gui_scale).button_at(ui.pos.x, ui.pos.y) == touch::CHAT) {
            s.chat_open = false;
            s.chat_input.clear();
            return;
        }
    }
    while (const auto c = ui::next_char(keys)) {
        // C0 and C1 control characters are dropped, and input stops growing at 200 characters as
        // counted by char_count.
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) continue;
        if (ui::char_count(s.chat_input) < 200) ui::append_char(s.chat_input, *c);
    }
    if (ui::backspace_repeat()) ui::pop_last_char(s.chat_input);
    // Up recalls only the most recent line, not earlier ones.
    if (shell.key_pressed(plat::key::UP) && !s.chat_history.empty()) s.chat_input = s.chat_history.back();

    if (ui::enter_pressed(keys) || send) {
        const std::string name = settings::player_name(settings.username);
        // The trimmed text is what is sent and kept in history. An empty line just closes the
        // chat.
        const std::string text = menus::trim(s.chat_input);
        s.chat_input.clear();
        s.chat_open = false;
        if (text.empty()) return;
        s.chat_history.push_back(text);
        if (text.front() == '/') {
            s.run_command(text);  // it takes the line with its one leading "/"
        } else {
            s.message("<" + name + "> " + text, {1, 1, 1, 1});
            // The sender sees the line at once; on a hosted server it is also queued to go out.
            if (s.hosted) s.hosted->out_chat.push_back(text);
        }
    } else if (shell.key_pressed(plat::key::ESCAPE)) {
        s.chat_open = false;
        s.chat_input.clear();
    }
}

}  // namespace qm
