/*
 * Checks the built-in music composer and the thread that delivers its output. Each listed track is
 * composed from its seed and measured for length, peak and silent ends, and composing the first
 * seed again must give the same samples. A composer thread posts exactly one track message onto a
 * channel, and a send after the receiver is destroyed returns false.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "music.hpp"

namespace qm {
namespace {

TEST(Composer, PiecesAreRepeatableAndShapedAsPromised) {
    // Every built-in title: 67.5 to 102.8 s, peaks at 0.8 of full scale, fades in from and out to silence.
    std::vector<std::int16_t> first;
    for (const music::Track& track : music::TRACKS) {
        SCOPED_TRACE(std::string(track.title));
        const auto piece = music::compose(track.seed);
        // Sample count over 22050 gives seconds, so pieces are mono at 22050 Hz; each bound is
        // widened by 0.1 s.
        const double secs = double(piece.size()) / 22050.0;
        EXPECT_GE(secs, 67.4);
        EXPECT_LE(secs, 102.9);
        int peak = 0;
        for (std::int16_t s : piece) peak = std::max(peak, std::abs(int(s)));
        // 25600 is 0.8 of 32000; the lower bound leaves a little room below that peak.
        EXPECT_LE(peak, 25600);
        EXPECT_GE(peak, 25000);
        EXPECT_EQ(piece.front(), 0);
        EXPECT_LE(std::abs(int(piece.back())), 1);
        if (first.empty()) first = piece;
    }
    // The first piece is kept and composed again from the same seed, so composing must be
    // deterministic.
    EXPECT_EQ(music::compose(music::TRACKS[0].seed), first);
}

TEST(Composer, ThreadSendsOneTrackAndSurvivesADroppedReceiver) {
    auto [tx, rx] = music::track_channel();
    EXPECT_FALSE(rx.try_receive());
    music::compose_thread("Pine Wind", 41, tx);
    auto message = rx.try_receive();
    ASSERT_TRUE(message);
    const auto& track = std::get<music::TrackData>(*message);
    EXPECT_EQ(track.title, "Pine Wind");
    // The WAV size minus a 44-byte header, halved for 16-bit samples and divided by 22050 must
    // equal secs; for example 44144 bytes gives 1.0 s.
    EXPECT_DOUBLE_EQ(track.secs, double(track.wav.size() - 44) / 2.0 / 22050.0);
    EXPECT_FALSE(rx.try_receive());

    auto [tx2, rx2] = music::track_channel();
    { auto gone = std::move(rx2); }
    // The receiver was moved into a block that has ended, so no receiver is left and the send must
    // report false.
    EXPECT_FALSE(tx2.send(std::string("nobody listens")));
}

}  // namespace
}  // namespace qm
