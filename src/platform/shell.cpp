#include "platform/shell.hpp"

#include <GLES2/gl2.h>
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <vector>

namespace qm::plat {

struct Shell::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    Uint64 start_counter = 0;
};

namespace {

void request_context(int samples) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // No destination alpha: translucent passes blend alpha too, and captures must stay opaque.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
}

// Tries the requested antialiasing first, then none: software GL under a virtual display may refuse it.
bool create_window(const WindowDesc& desc, Shell::Impl& impl, std::string& error) {
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    for (int samples : {desc.samples, 0}) {
        request_context(samples);
        impl.window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       desc.width, desc.height, flags);
        if (!impl.window) {
            error = SDL_GetError();
            continue;
        }
        impl.context = SDL_GL_CreateContext(impl.window);
        if (impl.context) return true;
        error = SDL_GetError();
        SDL_DestroyWindow(impl.window);
        impl.window = nullptr;
        if (samples == 0) break;
    }
    return false;
}

}  // namespace

std::unique_ptr<Shell> Shell::open(const WindowDesc& desc, std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot start the window system: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<Shell> shell(new Shell());
    shell->impl_ = std::make_unique<Impl>();
    Impl& impl = *shell->impl_;
    if (!create_window(desc, impl, error)) {
        // Some GLX stacks cannot make an ES context; EGL on X11 can.
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || !create_window(desc, impl, error)) {
            error = "cannot open an OpenGL ES 2.0 window: " + error;
            return nullptr;
        }
    }
    if (SDL_GL_SetSwapInterval(1) != 0) SDL_GL_SetSwapInterval(0);
    impl.start_counter = SDL_GetPerformanceCounter();
    shell->update_sizes();
    return shell;
}

Shell::~Shell() {
    if (!impl_) return;
    if (impl_->context) SDL_GL_DeleteContext(impl_->context);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_Quit();
}

double Shell::clock() const {
    Uint64 now = SDL_GetPerformanceCounter();
    return double(now - impl_->start_counter) / double(SDL_GetPerformanceFrequency());
}

void Shell::update_sizes() {
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(impl_->window, &dw, &dh);
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    phys_w_ = std::max(dw, 0);
    phys_h_ = std::max(dh, 0);
    // X11 reports drawable = window size; Wayland and high-DPI displays differ.
    dpi_scale_ = (ww > 0 && dw > 0) ? float(dw) / float(ww) : 1.0f;
}

void Shell::begin_frame() {
    double now = clock();
    frame_time_ = float(now - last_clock_);
    last_clock_ = now;
    close_requested_ = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) close_requested_ = true;
        if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
    }
    update_sizes();
}

void Shell::present() { SDL_GL_SwapWindow(impl_->window); }

void Shell::clear(Rgba c) {
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, phys_w_, phys_h_);
    glClearColor(c.r, c.g, c.b, c.a);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::string Shell::capture_png(const std::string& path) {
    const int w = phys_w_, h = phys_h_;
    if (w <= 0 || h <= 0) return "the window has no pixels";
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR) return "the window's picture could not be read";
    // GL rows run bottom-up; PNG rows top-down.
    std::vector<unsigned char> flipped(pixels.size());
    const size_t row = size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
        std::copy_n(&pixels[size_t(h - 1 - y) * row], row, &flipped[size_t(y) * row]);
    }
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    if (!stbi_write_png(path.c_str(), w, h, 4, flipped.data(), int(row))) return "cannot write " + path;
    return {};
}

}  // namespace qm::plat
