#pragma once
// The window shell: one SDL window with an OpenGL ES 2.0 context, its events turned
// into per-frame state, and the window capture. Nothing outside src/platform sees SDL.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qm::plat {

struct WindowDesc {
    std::string title;
    int width = 1280;   // logical pixels
    int height = 720;
    bool high_dpi = true;
    bool resizable = true;
    bool fullscreen = false;
    int samples = 4;
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

class Shell {
public:
    // Opens the window and its GL context, or gives the reason it could not.
    static std::unique_ptr<Shell> open(const WindowDesc& desc, std::string& error);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Pumps the operating system's events into this frame's state.
    void begin_frame();
    // Shows the frame drawn since the last call.
    void present();

    // Raised by the close button (or SIGINT/SIGTERM) and readable for the rest of that frame.
    bool close_requested() const { return close_requested_; }

    int phys_width() const { return phys_w_; }
    int phys_height() const { return phys_h_; }
    float dpi_scale() const { return dpi_scale_; }
    double clock() const;        // seconds since the shell opened
    float frame_time() const { return frame_time_; }

    // Clears colour and depth over the whole window, whatever scissor or depth mask was left on.
    void clear(Rgba colour);

    // Writes what has been drawn this frame as a PNG (alpha forced opaque); empty string on success.
    std::string capture_png(const std::string& path);

    struct Impl;

private:
    Shell() = default;
    void update_sizes();

    std::unique_ptr<Impl> impl_;
    bool close_requested_ = false;
    int phys_w_ = 0, phys_h_ = 0;
    float dpi_scale_ = 1.0f;
    float frame_time_ = 0.0f;
    double last_clock_ = 0.0;
};

}  // namespace qm::plat
