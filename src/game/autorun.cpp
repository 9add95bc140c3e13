/*
 * Turns the three automation environment values into an AutoRun and then steps it once per
 * finished frame, telling the frame loop when to take its screenshot and when to stop.
 * from_environment only reads the variables and hands them to from_values. after_frame counts
 * frames against end_frame, which is never earlier than one frame past the screenshot frame.
 */
#include "autorun.hpp"

#include <algorithm>

#include "env.hpp"

namespace qm::autorun {

std::optional<std::uint32_t> parse_frame_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Checked after every digit, so "4294967296" fails at its last digit and a long run of
        // digits stops long before the 64-bit value could overflow.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string> scene_names(std::string_view list) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t comma = list.find(',');
        std::string_view piece = list.substr(0, comma);
        const std::size_t first = piece.find_first_not_of(" \t\r\n\f\v");
        // A piece that is all white space becomes empty: "a,, b" gives "a", "" and "b".
        piece = first == std::string_view::npos ? std::string_view{} : piece.substr(first, piece.find_last_not_of(" \t\r\n\f\v") - first + 1);
        out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

AutoRun AutoRun::from_values(const std::optional<std::string>& smoke, const std::optional<std::string>& screenshot,
                             const std::optional<std::string>& frames) {
    AutoRun run;
    run.automated = smoke.has_value();
    // An unreadable screenshot value leaves shot empty; without the smoke variable the run is then
    // not active at all.
    if (screenshot) run.shot = parse_frame_number(*screenshot);
    // An unreadable frame count gives 120, the same as leaving the variable unset.
    if (frames) run.frame_limit = parse_frame_number(*frames).value_or(120);
    return run;
}

AutoRun AutoRun::from_environment() {
    return from_values(env::text("QUILLMERE_SMOKE"), env::text("QUILLMERE_SCREENSHOT"),
                       env::text("QUILLMERE_FRAMES"));
}

std::uint64_t AutoRun::end_frame() const {
    // With shot 300 and frame_limit 120 the end is 301, so the screenshot frame is finished before
    // the run ends.
    const std::uint64_t after_shot = shot ? std::uint64_t(*shot) + 1 : 1;
    return std::max<std::uint64_t>(frame_limit, after_shot);
}

AutoRun::Step AutoRun::after_frame() {
    Step step;
    if (!active()) return step;
    // Raised before the checks, so a shot of N is taken on the Nth call.
    ++frame;
    step.take_screenshot = shot && *shot == frame;
    step.finished = frame >= end_frame();
    return step;
}

}  // namespace qm::autorun
