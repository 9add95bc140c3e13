#pragma once
// Automated runs: the environment variables that make the game count frames, take one
// screenshot and end by itself, so that a test can drive the real program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::autorun {

inline constexpr const char* SCREENSHOT_FILE = "smoke-screenshot.png";

// The scene list: split at every ",", empty pieces kept, each trimmed of white space.
std::vector<std::string> scene_names(std::string_view list);

// An optional "+", then decimal digits only, at most 4294967295.
std::optional<std::uint32_t> parse_frame_number(std::string_view text);

struct AutoRun {
    bool automated = false;                 // "QUILLMERE_SMOKE" is set
    std::optional<std::uint32_t> shot;      // "QUILLMERE_SCREENSHOT"
    std::uint32_t frame_limit = 120;        // "QUILLMERE_FRAMES"
    std::uint64_t frame = 0;                // frames finished so far (64 bits, like the end)

    static AutoRun from_values(const std::optional<std::string>& smoke, const std::optional<std::string>& screenshot,
                               const std::optional<std::string>& frames);
    static AutoRun from_environment();

    bool active() const { return automated || shot.has_value(); }
    // In 64 bits: a screenshot at frame 4294967295 still happens before the end.
    std::uint64_t end_frame() const;

    struct Step {
        bool take_screenshot = false;
        bool finished = false;
    };
    // Counts one finished frame and says what the frame loop must do now.
    Step after_frame();
};

}  // namespace qm::autorun
