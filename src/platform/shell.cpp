/*
 * Runs the game's window on SDL: opens an OpenGL ES 2.0 window and context, gathers input once per
 * frame, and clears or reads back the drawable. open builds the window and must come first. After
 * that, begin_frame runs each frame: it clears the per-frame lists, updates sizes and feeds every
 * queued SDL event to handle_event, which fills the key, mouse, text and touch state the getters
 * read. Keys are kept as X keysym numbers and pointer positions in drawable pixels. The push_
 * methods put made-up events into SDL's queue, so they take effect at the next begin_frame like
 * real input.
 */
#include "shell.hpp"

#include <GLES2/gl2.h>
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "draw2d.hpp"

namespace qm::plat {

// The SDL objects, seen only in this file; open fills them and the destructor frees them.
struct Shell::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    Uint64 start_counter = 0;
};

namespace {

void request_context(int samples) {
    // Reset first so a failed attempt's attributes, such as its sample count, do not carry into
    // the next one.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // No destination alpha: translucent passes blend alpha too, and captures must stay opaque.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    // Zero samples asks for no multisample buffer at all.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
}

// Tries the requested antialiasing first, then none: software GL under a virtual display may refuse it.
bool create_window(const WindowDesc& desc, Shell::Impl& impl, std::string& error) {
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // When desc.samples is already 0 both tries ask for the same thing; error keeps the text of
    // the last failure.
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
        // Without antialiasing there is nothing left to try.
        if (samples == 0) break;
    }
    return false;
}

struct KeyPair {
    SDL_Keycode sdl;
    std::uint16_t x;
};

// Keys mapped by a fixed pair rather than a range; searched in both directions, so a duplicate on
// either side would only ever find its first entry.
constexpr KeyPair KEY_TABLE[] = {
    {SDLK_BACKSPACE, 0xFF08},    {SDLK_TAB, 0xFF09},        {SDLK_RETURN, 0xFF0D},      {SDLK_PAUSE, 0xFF13},
    {SDLK_SCROLLLOCK, 0xFF14},   {SDLK_ESCAPE, 0xFF1B},     {SDLK_HOME, 0xFF50},        {SDLK_LEFT, 0xFF51},
    {SDLK_UP, 0xFF52},           {SDLK_RIGHT, 0xFF53},      {SDLK_DOWN, 0xFF54},        {SDLK_PAGEUP, 0xFF55},
    {SDLK_PAGEDOWN, 0xFF56},     {SDLK_END, 0xFF57},        {SDLK_INSERT, 0xFF63},      {SDLK_APPLICATION, 0xFF67},
    {SDLK_NUMLOCKCLEAR, 0xFF7F}, {SDLK_KP_ENTER, 0xFF8D},   {SDLK_KP_MULTIPLY, 0xFFAA}, {SDLK_KP_PLUS, 0xFFAB},
    {SDLK_KP_MINUS, 0xFFAD},     {SDLK_KP_PERIOD, 0xFFAE},  {SDLK_KP_DIVIDE, 0xFFAF},   {SDLK_KP_0, 0xFFB0},
    {SDLK_KP_EQUALS, 0xFFBD},    {SDLK_LSHIFT, 0xFFE1},     {SDLK_RSHIFT, 0xFFE2},      {SDLK_LCTRL, 0xFFE3},
    {SDLK_RCTRL, 0xFFE4},        {SDLK_CAPSLOCK, 0xFFE5},   {SDLK_LALT, 0xFFE9},        {SDLK_RALT, 0xFFEA},
    {SDLK_LGUI, 0xFFEB},         {SDLK_RGUI, 0xFFEC},       {SDLK_DELETE, 0xFFFF},      {SDLK_PRINTSCREEN, 0xFD1D},
};

// SDL key codes to X keysym numbers; 0 is a key the game cannot name.
std::uint16_t keysym(SDL_Keycode k) {
    // Letters are reported upper-case, so 'q' gives 'Q'; other printable ASCII passes through
    // unchanged.
    if (k >= 'a' && k <= 'z') return std::uint16_t(k - 'a' + 'A');
    if (k >= 0x20 && k < 0x7F) return std::uint16_t(k);
    // The ranges take the key codes to run on in order: F3 gives 0xFFBE + 2 = 0xFFC0.
    if (k >= SDLK_F1 && k <= SDLK_F12) return std::uint16_t(0xFFBE + (k - SDLK_F1));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return std::uint16_t(0xFFB1 + (k - SDLK_KP_1));
    for (const KeyPair& p : KEY_TABLE)
        if (p.sdl == k) return p.x;
    return 0;
}

SDL_Keycode sdl_key(std::uint16_t code) {
    // The inverse of keysym; a code it cannot map gives SDLK_UNKNOWN.
    if (code >= 'A' && code <= 'Z') return SDL_Keycode(code - 'A' + 'a');
    if (code >= 0x20 && code < 0x7F) return SDL_Keycode(code);
    if (code >= 0xFFBE && code <= 0xFFC9) return SDL_Keycode(SDLK_F1 + (code - 0xFFBE));
    if (code >= 0xFFB1 && code <= 0xFFB9) return SDL_Keycode(SDLK_KP_1 + (code - 0xFFB1));
    for (const KeyPair& p : KEY_TABLE)
        if (p.x == code) return p.sdl;
    return SDLK_UNKNOWN;
}

int pointer_number(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return mouse::LEFT;
        case SDL_BUTTON_MIDDLE: return mouse::MIDDLE;
        case SDL_BUTTON_RIGHT: return mouse::RIGHT;
        // Any other button reaching here is recorded as UNKNOWN.
        default: return mouse::UNKNOWN;
    }
}

template <typename T>
bool contains(const std::vector<T>& v, T x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

template <typename T>
void erase_value(std::vector<T>& v, T x) {
    // Removes every copy, not just the first.
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

void push_utf8_chars(const char* text, std::vector<char32_t>& out) {
    // Appends the text's code points in order to the queue pop_char reads from the front.
    for (char32_t ch : decode_utf8(text)) out.push_back(ch);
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
        // The video subsystem is restarted so the hint takes effect before the second try.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || !create_window(desc, impl, error)) {
            error = "cannot open an OpenGL ES 2.0 window: " + error;
            // The shell made above is destroyed on return, and its destructor ends SDL.
            return nullptr;
        }
    }
    // Vsync when the driver allows it, else unthrottled swaps.
    if (SDL_GL_SetSwapInterval(1) != 0) SDL_GL_SetSwapInterval(0);
    // Text input events feed chars_, which pop_char drains.
    SDL_StartTextInput();
    shell->fullscreen_ = desc.fullscreen;
    // clock counts seconds from here.
    impl.start_counter = SDL_GetPerformanceCounter();
    shell->update_sizes();
    return shell;
}

Shell::~Shell() {
    if (!impl_) return;
    // The context is deleted before the window it was made on.
    if (impl_->context) SDL_GL_DeleteContext(impl_->context);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_Quit();
}

double Shell::clock() const {
    Uint64 now = SDL_GetPerformanceCounter();
    // Counter ticks divided by ticks per second: seconds since open.
    return double(now - impl_->start_counter) / double(SDL_GetPerformanceFrequency());
}

void Shell::update_sizes() {
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(impl_->window, &dw, &dh);
    // A 1280-wide window with a 2560-wide drawable gives dpi_scale_ 2.0, by which mouse positions
    // are scaled into drawable pixels.
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    // Negative sizes are clamped to 0, and read_pixels then returns nothing.
    phys_w_ = std::max(dw, 0);
    phys_h_ = std::max(dh, 0);
    // X11 reports drawable = window size; Wayland and high-DPI displays differ.
    dpi_scale_ = (ww > 0 && dw > 0) ? float(dw) / float(ww) : 1.0f;
}

void Shell::begin_frame() {
    // frame_time_ is the time since the previous begin_frame, in seconds.
    double now = clock();
    frame_time_ = float(now - last_clock_);
    last_clock_ = now;
    close_requested_ = false;
    // Presses, releases, last key, clicks and wheel are per frame; keys_down_, mouse_down_ and
    // queued characters carry over.
    keys_pressed_.clear();
    keys_released_.clear();
    last_key_.reset();
    mouse_pressed_.clear();
    wheel_y_ = 0;
    // Touches that ended last frame are gone; the rest stand still until an event says otherwise.
    erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled; });
    for (Touch& t : touches_) t.phase = TouchPhase::Stationary;
    // Sizes are refreshed before events, so finger positions below scale by the current drawable.
    update_sizes();

    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handle_event(&ev);
}

void Shell::handle_event(const void* event) {
    // The event arrives untyped and is read as an SDL_Event.
    const SDL_Event& ev = *static_cast<const SDL_Event*>(event);
    switch (ev.type) {
        case SDL_QUIT: close_requested_ = true; break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
            break;
        case SDL_KEYDOWN: {
            const std::uint16_t code = keysym(ev.key.keysym.sym);
            // Auto-repeat keeps the key down but is no new press. Keys keysym cannot name are
            // recorded as 0.
            if (!ev.key.repeat) {
                keys_pressed_.push_back(code);
                last_key_ = code;
            }
            if (!contains(keys_down_, code)) keys_down_.push_back(code);
            break;
        }
        case SDL_KEYUP: {
            const std::uint16_t code = keysym(ev.key.keysym.sym);
            // A release is reported even for a key this shell never saw go down.
            erase_value(keys_down_, code);
            keys_released_.push_back(code);
            break;
        }
        case SDL_TEXTINPUT: push_utf8_chars(ev.text.text, chars_); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Events SDL made from touches are dropped unless set_touch_to_mouse turned them on.
            if (!touch_to_mouse_ && ev.button.which == SDL_TOUCH_MOUSEID) break;
            // The side buttons are read from the button state instead.
            if (ev.button.button == SDL_BUTTON_X1 || ev.button.button == SDL_BUTTON_X2) break;
            const int b = pointer_number(ev.button.button);
            if (ev.type == SDL_MOUSEBUTTONDOWN) {
                // A click is listed each time it happens; a held button appears in mouse_down_
                // only once.
                mouse_pressed_.push_back(b);
                if (!contains(mouse_down_, b)) mouse_down_.push_back(b);
            } else {
                erase_value(mouse_down_, b);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (!touch_to_mouse_ && ev.motion.which == SDL_TOUCH_MOUSEID) break;
            // In grab mode the cursor stays put, so relative motion is summed instead.
            if (grabbed_) {
                mouse_x_ += float(ev.motion.xrel) * dpi_scale_;
                mouse_y_ += float(ev.motion.yrel) * dpi_scale_;
            } else {
                mouse_x_ = float(ev.motion.x) * dpi_scale_;
                mouse_y_ = float(ev.motion.y) * dpi_scale_;
            }
            break;
        case SDL_MOUSEWHEEL: {
            const float dy = float(ev.wheel.y);
            // Flipped wheels report inverted values; negating keeps one meaning, so y = 1 flipped
            // adds -1.
            wheel_y_ += ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -dy : dy;
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const auto id = std::uint64_t(ev.tfinger.fingerId);
            // Finger coordinates come normalized to [0, 1]: 0.5 on a 1920-wide drawable gives 960.
            const float x = ev.tfinger.x * float(phys_w_), y = ev.tfinger.y * float(phys_h_);
            auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.id == id; });
            if (ev.type == SDL_FINGERDOWN) {
                // A second down for an id already held is ignored.
                if (it == touches_.end()) touches_.push_back({id, x, y, TouchPhase::Started});
                break;
            }
            // Motion or a lift for an unknown finger is ignored.
            if (it == touches_.end()) break;
            it->x = x, it->y = y;
            // A touch that starts and ends in one frame is reported once, as ended.
            if (ev.type == SDL_FINGERUP) {
                it->phase = TouchPhase::Ended;
            } else if (it->phase != TouchPhase::Started) {
                it->phase = TouchPhase::Moved;
            }
            break;
        }
        default: break;
    }
}

bool Shell::key_pressed(std::uint16_t code) const { return contains(keys_pressed_, code); }
bool Shell::key_down(std::uint16_t code) const { return contains(keys_down_, code); }
bool Shell::key_released(std::uint16_t code) const { return contains(keys_released_, code); }

std::optional<char32_t> Shell::pop_char() {
    if (chars_.empty()) return std::nullopt;
    // Characters come out in the order they were typed.
    const char32_t c = chars_.front();
    chars_.erase(chars_.begin());
    return c;
}

bool Shell::mouse_pressed(int button) const { return contains(mouse_pressed_, button); }
bool Shell::mouse_down(int button) const { return contains(mouse_down_, button); }

bool Shell::has_input_focus() const {
    return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

std::uint8_t Shell::side_buttons() const {
    // Without focus no side button counts as held. Bit 1 is X1, bit 2 is X2.
    if (!has_input_focus()) return 0;
    const Uint32 state = SDL_GetMouseState(nullptr, nullptr);
    return std::uint8_t(((state & SDL_BUTTON_X1MASK) ? 1 : 0) | ((state & SDL_BUTTON_X2MASK) ? 2 : 0));
}

void Shell::set_touch_to_mouse(bool on) {
    if (on == touch_to_mouse_) return;
    touch_to_mouse_ = on;
    // The hint makes SDL produce mouse events from touches; handle_event filters them as well.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, on ? "1" : "0");
}

void Shell::set_cursor_grab(bool grab) {
    if (grab == grabbed_) return;
    grabbed_ = grab;
    // Relative mode holds the cursor in place; mouse_x_ and mouse_y_ then sum motion.
    SDL_SetRelativeMouseMode(grab ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(grab ? SDL_DISABLE : SDL_ENABLE);
}

void Shell::set_fullscreen(bool on) {
    if (on == fullscreen_) return;
    // fullscreen_ changes only if SDL accepted the switch; sizes are re-read either way.
    if (SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
    update_sizes();
}

void Shell::push_key(std::uint16_t code, bool down) {
    // Not marked as a repeat, so it counts as a press at the next begin_frame.
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = sdl_key(code);
    SDL_PushEvent(&ev);
}

void Shell::push_text(const std::string& utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    // Text longer than the event's fixed buffer is cut to fit.
    std::snprintf(ev.text.text, sizeof ev.text.text, "%s", utf8.c_str());
    SDL_PushEvent(&ev);
}

void Shell::push_mouse_button(int button, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    // Any button but LEFT and RIGHT is sent as middle.
    ev.button.button = button == mouse::LEFT ? SDL_BUTTON_LEFT : button == mouse::RIGHT ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&ev);
}

void Shell::push_close() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

void Shell::set_icon(const std::uint8_t* rgba, int size) {
    // The surface wraps the caller's size × size RGBA pixels without copying them and is freed
    // right after the icon is set.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), size, size, 32,
                                                              size * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(impl_->window, surface);
    SDL_FreeSurface(surface);
}

void Shell::present() { SDL_GL_SwapWindow(impl_->window); }

void Shell::clear(Rgba c) {
    // State left by earlier passes (scissor, masks, viewport) is reset so the clear covers the
    // whole drawable; depth clears to 1, the far end.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, phys_w_, phys_h_);
    glClearColor(c.r, c.g, c.b, c.a);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<std::uint8_t> Shell::read_pixels() {
    const int w = phys_w_, h = phys_h_;
    if (w <= 0 || h <= 0) return {};
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    // Rows are packed with no padding, so each is exactly w × 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR) return {};
    // GL rows run bottom-up; pictures top-down.
    const std::size_t row = std::size_t(w) * 4;
    std::vector<std::uint8_t> flipped(pixels.size());
    // Row y takes GL row h - 1 - y: with h = 3, row 0 comes from GL row 2.
    for (int y = 0; y < h; ++y) std::copy_n(&pixels[std::size_t(h - 1 - y) * row], row, &flipped[std::size_t(y) * row]);
    // Alpha is forced to 255 so the picture is opaque.
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    return flipped;
}

std::string Shell::capture_png(const std::string& path) {
    // Empty text on success, otherwise a message.
    const std::vector<std::uint8_t> pixels = read_pixels();
    if (pixels.empty()) return "the window's picture could not be read";
    // The stride is phys_w_ × 4, matching the packed rows.
    if (!stbi_write_png(path.c_str(), phys_w_, phys_h_, 4, pixels.data(), phys_w_ * 4)) return "cannot write " + path;
    return {};
}

}  // namespace qm::plat
