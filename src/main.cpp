// Program entry: opens the one window and runs the frame loop until the close button,
// or until an automated run has counted its frames.

#include <cstdio>

#include "autorun.hpp"
#include "platform/draw2d.hpp"
#include "platform/shell.hpp"

namespace {

constexpr qm::plat::Rgba SKY = {0.53f, 0.72f, 0.95f, 1.0f};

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

}  // namespace

int main() {
    std::string error;
    auto shell = qm::plat::Shell::open(window_desc(), error);
    if (!shell) {
        std::fprintf(stderr, "quillmere: %s\n", error.c_str());
        return 1;
    }
    auto draw2d = qm::plat::Draw2D::create(error);
    if (!draw2d) {
        std::fprintf(stderr, "quillmere: %s\n", error.c_str());
        return 1;
    }
    auto run = qm::autorun::AutoRun::from_environment();
    for (;;) {
        shell->begin_frame();
        draw2d->set_screen(shell->phys_width(), shell->phys_height(), shell->dpi_scale());
        shell->clear(SKY);
        if (shell->close_requested()) break;
        const auto step = run.after_frame();
        draw2d->flush();
        if (step.take_screenshot) {
            const std::string failed = shell->capture_png(qm::autorun::SCREENSHOT_FILE);
            if (!failed.empty()) std::fprintf(stderr, "quillmere: screenshot failed: %s\n", failed.c_str());
        }
        if (step.finished) break;
        shell->present();
    }
    return 0;
}
