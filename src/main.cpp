// Program entry: opens the one window, builds the Game and runs the frame loop until the player
// quits or closes the window, or until an automated run has counted its frames.

#include <cstdio>

#include "autorun.hpp"
#include "env.hpp"
#include "game.hpp"
#include "icon.hpp"
#include "large_pages.hpp"
#include "draw2d.hpp"
#include "shell.hpp"

namespace {

qm::plat::WindowDesc window_desc() {
    qm::plat::WindowDesc desc;
    desc.title = "Quillmere V5 (native build)";
    desc.width = 1280;
    desc.height = 720;
    desc.high_dpi = true;
    desc.resizable = true;
    desc.samples = 4;
    return desc;
}

void start_test_world(qm::Game& game) {
    qm::WorldData record = qm::WorldData::make_new("Smoke Test", "survival", 12345);
    record.game_time = 144.0;
    game.start_world(std::move(record), true);
    game.stream_test_world();
}

}  // namespace

int main(int, char** argv) {
    qm::plat::start_with_large_pages(argv);
    std::string error;
    auto shell = qm::plat::Shell::open(window_desc(), error);
    if (!shell) {
        std::fprintf(stderr, "quillmere: %s\n", error.c_str());
        return 1;
    }
    // The shell takes one picture; the largest of the three sizes serves every place it shows.
    const auto icon = qm::icon::paint(64);
    shell->set_icon(icon.data(), 64);
    auto draw2d = qm::plat::Draw2D::create(error);
    if (!draw2d) {
        std::fprintf(stderr, "quillmere: %s\n", error.c_str());
        return 1;
    }
    draw2d->set_screen(shell->phys_width(), shell->phys_height(), shell->dpi_scale());
    auto game = qm::Game::create(*shell, *draw2d);

    auto run = qm::autorun::AutoRun::from_environment();
    if (qm::env::text("QUILLMERE_TEST_WORLD")) start_test_world(*game);
    if (const auto scenes = qm::env::text("QUILLMERE_SCREEN")) {
        for (const std::string& name : qm::autorun::scene_names(*scenes)) game->debug_screen(name);
    }

    for (;;) {
        shell->begin_frame();
        game->update();
        game->draw();
        if (game->quit || shell->close_requested()) {
            game->shut_down();
            break;
        }
        const auto step = run.after_frame();
        draw2d->flush();
        if (step.take_screenshot) {
            const std::string failed = shell->capture_png(qm::autorun::SCREENSHOT_FILE);
            if (!failed.empty()) std::fprintf(stderr, "quillmere: screenshot failed: %s\n", failed.c_str());
        }
        if (step.finished) break;  // an automated run ends without saving
        shell->present();
    }
    game.reset();
    return 0;
}
