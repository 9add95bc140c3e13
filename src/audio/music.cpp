/*
 * Generates seeded background music and wraps it as WAV. compose builds a mono track from pads,
 * bass plucks and a random-walk melody, adds echo, then normalises and fades it. wav_bytes writes
 * a 16-bit PCM WAV image. compose_thread runs both and passes the result through a one-slot
 * channel. In that channel the sender holds a weak reference, and a newer send replaces an unread
 * result.
 */
#include "music.hpp"

#include <algorithm>
#include <cmath>

#include "noise.hpp"

namespace qm::music {

namespace {

// Little-endian, as WAV requires.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t((v >> (8 * i)) & 0xFF));
}

// Copies four characters and drops the string terminator.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples, std::uint16_t channels,
                                    std::uint32_t rate) {
    const auto data_len = std::uint32_t(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + samples.size() * 2);
    put_tag(out, "RIFF");
    // RIFF size counts everything after this field: 36 header bytes plus the data.
    put_u32(out, data_len + 36);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    // fmt chunk: 16-byte body, format 1 (PCM), channels, rate, bytes per second, block align and
    // 16 bits. Mono at 22050 gives 44100 bytes per second.
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, channels);
    put_u32(out, rate);
    put_u32(out, rate * (std::uint32_t(channels) * 2));
    put_u16(out, std::uint16_t(channels * 2));
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_len);
    // Negative samples are stored as two's complement through the unsigned cast.
    for (std::int16_t s : samples) put_u16(out, std::uint16_t(s));
    return out;
}

}  // namespace qm::music

namespace qm::music {

namespace {

constexpr float TAU = 6.2831855f;
constexpr float RATE_F = 22050.0f;

// Semitones above the root for the four bars of a cycle.
constexpr std::array<std::array<int, 4>, 4> MAJOR_PROGRESSIONS{{{0, 7, 9, 5}, {0, 5, 9, 7}, {0, 9, 5, 7}, {0, 4, 9, 5}}};
constexpr std::array<std::array<int, 4>, 4> MINOR_PROGRESSIONS{{{0, 8, 3, 10}, {0, 5, 8, 7}, {0, 3, 5, 3}, {0, 10, 8, 7}}};
constexpr std::array<int, 5> MAJOR_SCALE{0, 2, 4, 7, 9};
constexpr std::array<int, 5> MINOR_SCALE{0, 3, 5, 7, 10};
constexpr std::array<float, 5> STEP_BEATS{0.5f, 1.0f, 1.0f, 1.5f, 2.0f};

// At 22050 samples per second these are 1.2 s attack, 1.6 s release and a 3 s fade.
constexpr std::size_t PAD_ATTACK = 26460;
constexpr std::size_t PAD_RELEASE = 35280;
constexpr std::size_t FADE = 66150;

// MIDI numbering: note 69 is 440 Hz, so note 81 is 880 Hz.
float note_hz(int note) { return 440.0f * std::pow(2.0f, float(note - 69) / 12.0f); }

std::size_t samples_of(float seconds) { return std::size_t(seconds * RATE_F); }

// The envelope rises over the attack, holds to the bar end, then fades over the release. Each pad
// therefore rings past its bar, and writes stop at the buffer end.
void pad_voice(std::vector<float>& buf, std::size_t start, std::size_t bar_len, int note, float gain) {
    const float f = note_hz(note);
    const std::size_t len = bar_len + PAD_RELEASE;
    for (std::size_t i = 0; i < len && start + i < buf.size(); ++i) {
        const float t = float(i) / RATE_F;
        const float e = i < PAD_ATTACK ? float(i) / float(PAD_ATTACK)
                        : i < bar_len  ? 1.0f
                                       : 1.0f - float(i - bar_len) / float(PAD_RELEASE);
        const float wave = std::sin(TAU * f * t * (1.0f + 0.002f * std::sin(0.35f * t))) +
                           0.6f * std::sin(TAU * 1.003f * f * t) + 0.12f * std::sin(TAU * 2.0f * f * t);
        buf[start + i] += wave * e * gain;
    }
}

// The envelope rises linearly over 5 ms (200·t reaches 1 at 0.005 s), then decays exponentially.
void pluck(std::vector<float>& buf, std::size_t start, std::size_t len, int note, float gain) {
    const float f = note_hz(note);
    for (std::size_t i = 0; i < len && start + i < buf.size(); ++i) {
        const float t = float(i) / RATE_F;
        const float e = std::min(200.0f * t, 1.0f) * std::exp(-2.4f * t);
        const float wave = std::sin(TAU * f * t) + 0.28f * std::exp(-4.0f * t) * std::sin(TAU * 2.0f * f * t) +
                           0.08f * std::exp(-6.0f * t) * std::sin(TAU * 3.0f * f * t);
        buf[start + i] += wave * e * gain;
    }
}

}  // namespace

std::vector<std::int16_t> compose(std::uint64_t seed) {
    // The OR keeps the generator state nonzero.
    Rng rng{mix64(seed) | 1};

    // Tempo is 62–78 bpm, and K is seconds per beat; 75 bpm gives K = 0.8.
    const float tempo = 62.0f + 16.0f * rng.next_f32();
    const float K = 60.0f / tempo;
    const int root = 50 + int(rng.next() % 8);
    const bool minor = rng.next_f32() < 0.4f;
    const std::size_t row = rng.next() % 4;
    const auto& progression = minor ? MINOR_PROGRESSIONS[row] : MAJOR_PROGRESSIONS[row];
    const auto& scale = minor ? MINOR_SCALE : MAJOR_SCALE;
    const int third = minor ? 3 : 4;
    const int B = 20 + int(rng.next() % 6);

    // Length is B four-beat bars plus a 6 s tail for release and echo. With B = 20 and K = 0.8
    // that is 70 s, or 1,543,500 samples.
    const std::size_t n = samples_of(4.0f * float(B) * K + 6.0f);
    const auto beat = [K](float q) { return samples_of(q * K); };
    const std::size_t bar_len = samples_of(4.0f * K);
    const std::size_t half_bar = samples_of(2.0f * K);

    std::vector<float> buf(n, 0.0f);
    int degree = 2;
    for (int P = 0; P < B; ++P) {
        const int c = root + progression[std::size_t(P % 4)];
        const float bar_beat = float(4 * P);
        // Pads skip the first and last bars, and bass plucks start at bar 2, two per bar.
        if (P >= 1 && P <= B - 2) {
            pad_voice(buf, beat(bar_beat), bar_len, c, 0.045f);
            pad_voice(buf, beat(bar_beat), bar_len, c + third, 0.037f);
            pad_voice(buf, beat(bar_beat), bar_len, c + 7, 0.029f);
        }
        if (P >= 2) {
            pluck(buf, beat(bar_beat), half_bar, c - 12, 0.16f);
            pluck(buf, beat(bar_beat + 2.0f), half_bar, c - 12, 0.16f);
        }
        float b = 0.0f;
        // The melody walks through the bar in random steps, and the last step may overshoot beat
        // 4. Notes sound only up to bar B-2, and 72% of the time. The scale degree moves -2..+2
        // within 0..9, and degrees 5–9 sound an octave higher.
        do {
            const float step = STEP_BEATS[rng.next() % 5];
            const float r = rng.next_f32();
            if (P <= B - 2 && r < 0.72f) {
                degree = std::clamp(degree + int(rng.next() % 5) - 2, 0, 9);
                const int m = scale[std::size_t(degree % 5)] + root + 12 + (degree >= 5 ? 12 : 0);
                pluck(buf, beat(bar_beat + b), samples_of((step + 2.5f) * K), m, 0.11f);
                if (rng.next_f32() < 0.12f) pluck(buf, beat(bar_beat + b + 0.5f), half_bar, m + 12, 0.04f);
            }
            b += step;
        } while (b < 4.0f);
    }

    // Feedback echo: each sample already holds its own echo when a later one reads it.
    const std::size_t D = samples_of(0.75f * K);
    // buf[i-D] already holds its own echo, so repeats decay as 0.32, 0.1024 and so on.
    for (std::size_t i = D; D < n && i < n; ++i) buf[i] += 0.32f * buf[i - D];

    float peak = 0.0f;
    for (float s : buf) peak = std::max(peak, std::fabs(s));
    // Scales the peak to 0.8; the floor avoids dividing by zero for a silent buffer.
    const float g = 0.8f / std::max(peak, 0.0001f);
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        float v = buf[i] * g;
        if (i < FADE) v *= float(i) / float(FADE);
        if (n - i < FADE) v *= float(n - i) / float(FADE);
        // 32000 leaves headroom below the 16-bit maximum.
        out[i] = std::int16_t(std::clamp(v, -1.0f, 1.0f) * 32000.0f);
    }
    return out;
}

}  // namespace qm::music

namespace qm::music {

// Fails once the slot has no owner left. Otherwise it overwrites any unread result.
bool TrackSender::send(TrackResult result) {
    const auto slot = slot_.lock();
    if (!slot) return false;
    const std::lock_guard guard(slot->lock);
    slot->message = std::move(result);
    return true;
}

// Clearing the slot makes each result received at most once.
std::optional<TrackResult> TrackReceiver::try_receive() {
    const std::lock_guard guard(slot_->lock);
    std::optional<TrackResult> out = std::move(slot_->message);
    slot_->message.reset();
    return out;
}

std::pair<TrackSender, TrackReceiver> track_channel() {
    auto slot = std::make_shared<TrackSlot>();
    return {TrackSender(slot), TrackReceiver(slot)};
}

void compose_thread(std::string title, std::uint64_t seed, TrackSender out) {
    const auto samples = compose(seed);
    // Duration in seconds is the sample count over the rate.
    TrackData track{wav_bytes(samples, 1, COMPOSER_RATE), double(samples.size()) / double(COMPOSER_RATE),
                    std::move(title)};
    out.send(std::move(track));
}

// Empty for a path with no file name; otherwise the file name without its last extension.
std::string title_of(const std::filesystem::path& path) {
    if (!path.has_filename()) return {};
    return path.stem().string();
}

}  // namespace qm::music
