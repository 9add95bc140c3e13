/*
 * Tests the rules of an automated run: how a frame number given as text is read, on which frames a
 * run takes its screenshot and ends, how a comma-separated list of scene names is split, and the
 * UTF-8 check. Each run case calls after_frame once per frame, counting from 1, and records which
 * frames report a screenshot and the end.
 */
#include <gtest/gtest.h>

#include "autorun.hpp"
#include "env.hpp"

namespace qm::autorun {
namespace {

// Only digits, with at most one leading plus, are read; leading zeros are allowed, while spaces,
// minus signs, other characters and values above 4294967295 give no number.
TEST(AutoRun, FrameNumberRule) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> want;
    };
    const Case cases[] = {
        {"7", 7},          {"+7", 7},         {"0", 0},           {"4294967295", 4294967295u},
        {"-3", {}},        {" 7", {}},        {"7 ", {}},         {"7a", {}},
        {"", {}},          {"+", {}},         {"++7", {}},        {"4294967296", {}},
        {"00012", 12},     {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_frame_number(c.text), c.want) << '"' << c.text << '"';
}

// The three optional input texts, then whether the run is active, the expected screenshot frame
// and the last frame; a smoke text that is present, even an empty one, makes the run active.
struct RunCase {
    std::optional<std::string> smoke, shot, frames;
    bool active;
    std::optional<std::uint32_t> shot_at;
    std::uint64_t last_frame;
};

TEST(AutoRun, EndFrameAndScreenshot) {
    const RunCase cases[] = {
        {"", {}, {}, true, {}, 120},          // smoke alone: 120 frames, no picture
        {{}, "30", {}, true, 30, 120},        // a screenshot alone makes the run automated
        {{}, "200", "50", true, 200, 201},    // the screenshot pushes the end out
        {"", {}, "0", true, {}, 1},           // always at least one frame
        {{}, "0", {}, true, {}, 120},         // frames count from 1, so frame 0 never comes
        {"", {}, "junk", true, {}, 120},
        {{}, " 7", {}, false, {}, 0},         // unreadable screenshot and no smoke: an ordinary run
    };
    for (const auto& c : cases) {
        AutoRun run = AutoRun::from_values(c.smoke, c.shot, c.frames);
        ASSERT_EQ(run.active(), c.active);
        if (!c.active) {
            EXPECT_FALSE(run.after_frame().finished);
            continue;
        }
        std::optional<std::uint32_t> taken;
        std::uint64_t finished_at = 0;
        // Stops at the first finished step or after 1000 frames, so finished_at stays 0 for a run
        // that doesn't end in that span.
        for (std::uint64_t f = 1; f <= 1000 && !finished_at; ++f) {
            const auto step = run.after_frame();
            if (step.take_screenshot) taken = static_cast<std::uint32_t>(f);
            if (step.finished) finished_at = f;
        }
        EXPECT_EQ(taken, c.shot_at);
        EXPECT_EQ(finished_at, c.last_frame);
    }
}

TEST(AutoRun, LastPossibleScreenshotFrameStillComesBeforeTheEnd) {
    AutoRun run = AutoRun::from_values("", "4294967295", {});
    // The end lies one frame past the largest possible screenshot frame, a value that needs 64
    // bits.
    EXPECT_EQ(run.end_frame(), 4294967296ull);
    // Moves frame to just before that screenshot so the test doesn't have to step through four
    // billion frames.
    run.frame = 4294967294ull;
    const auto step = run.after_frame();
    EXPECT_TRUE(step.take_screenshot);
    EXPECT_FALSE(step.finished);
    EXPECT_TRUE(run.after_frame().finished);
}

TEST(AutoRun, SceneListKeepsEmptyPiecesAndTrims) {
    using V = std::vector<std::string>;
    EXPECT_EQ(scene_names(" pause , options"), (V{"pause", "options"}));
    // Empty pieces between commas are kept, and an empty list gives one empty name.
    EXPECT_EQ(scene_names("night,,chat"), (V{"night", "", "chat"}));
    EXPECT_EQ(scene_names(""), (V{""}));
    EXPECT_EQ(scene_names("Pause"), (V{"Pause"}));
}

TEST(Env, Utf8Validity) {
    EXPECT_TRUE(env::valid_utf8("plain"));
    EXPECT_TRUE(env::valid_utf8("gr\xC3\xBC\xC3\x9F"));            // two-byte forms
    EXPECT_TRUE(env::valid_utf8("\xF0\x9F\x99\x82"));              // four-byte form
    EXPECT_FALSE(env::valid_utf8("\xFF"));
    EXPECT_FALSE(env::valid_utf8("\xC3"));                         // cut short
    EXPECT_FALSE(env::valid_utf8("\xC0\xAF"));                     // overlong
    EXPECT_FALSE(env::valid_utf8("\xED\xA0\x80"));                 // surrogate
}

}  // namespace
}  // namespace qm::autorun
