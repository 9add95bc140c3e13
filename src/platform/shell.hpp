#pragma once
// The window shell: one SDL window with an OpenGL ES 2.0 context, its events turned
// into per-frame state, and the window capture. Nothing outside src/platform sees SDL.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

enum class TouchPhase : std::uint8_t { Started, Stationary, Moved, Ended, Cancelled };

struct Touch {
    std::uint64_t id = 0;
    float x = 0, y = 0;  // physical pixels
    TouchPhase phase = TouchPhase::Started;
};

// Key codes follow the X keysym numbering: printable keys by their upper-case ASCII code.
namespace key {
inline constexpr std::uint16_t BACKSPACE = 0xFF08, TAB = 0xFF09, ENTER = 0xFF0D, ESCAPE = 0xFF1B, UP = 0xFF52,
                               NUM_ENTER = 0xFF8D, F1 = 0xFFBE, F2 = 0xFFBF, F3 = 0xFFC0, F4 = 0xFFC1,
                               F5 = 0xFFC2, F11 = 0xFFC8, LSHIFT = 0xFFE1, RSHIFT = 0xFFE2, LCTRL = 0xFFE3,
                               RCTRL = 0xFFE4, SLASH = '/';
}  // namespace key

// Mouse buttons by pointer number; any other button the system reports is UNKNOWN.
namespace mouse {
inline constexpr int LEFT = 0, MIDDLE = 1, RIGHT = 2, UNKNOWN = 255;
}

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
    // The caller flushes the 2-D layer first.
    std::string capture_png(const std::string& path);
    // What has been drawn this frame: RGBA rows from the top, alpha forced opaque; empty on failure.
    std::vector<std::uint8_t> read_pixels();

    // Keyboard: went down this frame (never by auto-repeat), held now, released this frame.
    bool key_pressed(std::uint16_t code) const;
    bool key_down(std::uint16_t code) const;
    bool key_released(std::uint16_t code) const;
    const std::vector<std::uint16_t>& keys_pressed() const { return keys_pressed_; }
    const std::vector<std::uint16_t>& keys_down() const { return keys_down_; }
    std::optional<std::uint16_t> last_key() const { return last_key_; }
    // Characters typed since the last frame, oldest first.
    std::optional<char32_t> pop_char();
    void clear_chars() { chars_.clear(); }

    bool mouse_pressed(int button) const;
    bool mouse_down(int button) const;
    const std::vector<int>& mouse_buttons_pressed() const { return mouse_pressed_; }
    const std::vector<int>& mouse_buttons_down() const { return mouse_down_; }
    float wheel_y() const { return wheel_y_; }  // positive when turned away from the user
    // Physical pixels; while the cursor is grabbed, an unbounded sum of the motion.
    std::pair<float, float> mouse_pos() const { return {mouse_x_, mouse_y_}; }
    // Bit 0 the first extra button, bit 1 the second; only while our window has the input focus.
    std::uint8_t side_buttons() const;
    bool has_input_focus() const;

    const std::vector<Touch>& touches() const { return touches_; }
    void set_touch_to_mouse(bool on);

    void set_cursor_grab(bool grab_and_hide);
    void set_fullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    // A square RGBA picture, rows from the top.
    void set_icon(const std::uint8_t* rgba, int size);

    // Scripted input for tests and automated runs: real events, read by the next begin_frame.
    void push_key(std::uint16_t code, bool down);
    void push_text(const std::string& utf8);
    void push_mouse_button(int button, bool down);
    void push_close();

    struct Impl;

private:
    Shell() = default;
    void update_sizes();
    void handle_event(const void* sdl_event);

    std::unique_ptr<Impl> impl_;
    bool close_requested_ = false;
    int phys_w_ = 0, phys_h_ = 0;
    float dpi_scale_ = 1.0f;
    float frame_time_ = 0.0f;
    double last_clock_ = 0.0;

    std::vector<std::uint16_t> keys_pressed_, keys_down_, keys_released_;
    std::optional<std::uint16_t> last_key_;
    std::vector<char32_t> chars_;
    std::vector<int> mouse_pressed_, mouse_down_;
    float wheel_y_ = 0;
    float mouse_x_ = 0, mouse_y_ = 0;
    std::vector<Touch> touches_;
    bool touch_to_mouse_ = true;
    bool grabbed_ = false;
    bool fullscreen_ = false;
};

}  // namespace qm::plat
