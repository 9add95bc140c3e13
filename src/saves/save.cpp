/*
 * Saved worlds as JSON files in the data folder. A strict hand-written Reader fills WorldData,
 * WorldSummary and slot lists directly as it parses, enforcing the caps in save::, rejecting
 * repeated keys and naming the line and column where it stopped. Writing builds an nlohmann
 * ordered_json: values the reader would refuse are mended, and over_limits first refuses records
 * too large to read back. capture_from and apply_to move one dimension at a time between a World
 * and the record. Each world has its own file plus an entry in an index of summaries; the index is
 * rebuilt from the world files whenever it cannot be read.
 */
#include "save.hpp"

#include "env.hpp"
#include "json_depth.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <system_error>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace qm::save {

namespace fs = std::filesystem;

// The environment variable wins. Otherwise the folder sits beside the executable named by the
// /proc/self/exe link, or in the current directory if that link cannot be read.
fs::path data_dir() {
    if (std::optional<std::string> dir = env::text("QUILLMERE_DATA")) return fs::path(*dir);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path base = ec ? fs::path(".") : exe.parent_path();
    return base / "quillmere-data";
}

storage::Status ensure_dirs() {
    // The empty name creates the data folder itself, so it comes before its subfolders.
    for (const char* dir : {"", "saves", "exports", "imports", "skins"}) {
        if (storage::Status s = storage::create_folder(dir); !s.ok) return s;
    }
    return {};
}

}  // namespace qm::save

// ---- Saved worlds ----

namespace qm {

namespace {

using ojson = nlohmann::ordered_json;

// A time at or before the epoch, or NaN, gives 0; a time beyond the uint64 range gives UINT64_MAX;
// otherwise the milliseconds are truncated.
std::uint64_t now_ms() {
    const double secs =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!(secs > 0.0)) return 0;  // a clock before 1970 reads as 0
    const double ms = secs * 1000.0;
    // This constant is exactly 2^64, the first value the cast could not hold.
    if (ms >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(ms);
}

std::string os_error(int err) { return std::generic_category().message(err); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- Reading ----

// A strict JSON reader that fills the records as it goes, so every failure can name the place
// where reading stopped and nothing is built that the record does not keep.
class Reader {
public:
    // Counts nested objects and lists together, bounding the recursion of skip() and of the record
    // readers.
    static constexpr int MAX_DEPTH = json_depth::LIMIT;

    explicit Reader(std::string_view text) : s_(text) {}

    bool fail(std::string what) { return fail_at(pos_, std::move(what)); }
    // Only the first failure is kept. The outer readers that fail after it return false without
    // overwriting it, so the message points at the innermost cause.
    bool fail_at(std::size_t at, std::string what) {
        if (!failed_) {
            failed_ = true;
            what_ = std::move(what);
            at_ = at;
        }
        return false;
    }

    // "{} at line {} column {}", both 1-based, the column counted in characters.
    std::string error() const {
        // Continuation bytes do not advance the column, so a two-byte "é" counts as one column.
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at_ && i < s_.size(); ++i) {
            const auto c = static_cast<unsigned char>(s_[i]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;
            }
        }
        return what_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
    }

    void ws() {
        // Only the four JSON whitespace characters are skipped.
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
            ++pos_;
        }
    }
    char peek() {
        ws();
        // Returns '\0' at the end of input; found() checks the position rather than this byte to
        // tell the two apart.
        return pos_ < s_.size() ? s_[pos_] : '\0';
    }
    // Position of the next value.
    std::size_t here() {
        ws();
        return pos_;
    }
    bool at_end() { return here() >= s_.size(); }

    // Names the kind of value under the cursor for "invalid type" messages, judging only by its
    // first character.
    std::string found() {
        const char c = peek();
        if (pos_ >= s_.size()) return "end of input";
        switch (c) {
            case '{': return "map";
            case '[': return "sequence";
            case '"': return "string";
            case 't':
            case 'f': return "boolean";
            case 'n': return "null";
            default: return c == '-' || is_digit(c) ? "number" : "a character that starts no value";
        }
    }
    bool wrong_type(std::string_view expected) {
        if (at_end()) return fail("EOF while parsing a value");
        return fail("invalid type: " + found() + ", expected " + std::string(expected));
    }

    bool null() {
        // When fewer than four bytes remain, compare sees a shorter substring and fails, so a
        // truncated "nul" falls through to wrong_type.
        if (peek() == 'n' && s_.compare(pos_, 4, "null") == 0) {
            pos_ += 4;
            return true;
        }
        return wrong_type("null");
    }

    bool boolean(bool& out) {
        const char c = peek();
        if (c == 't' && s_.compare(pos_, 4, "true") == 0) {
            pos_ += 4;
            out = true;
            return true;
        }
        if (c == 'f' && s_.compare(pos_, 5, "false") == 0) {
            pos_ += 5;
            out = false;
            return true;
        }
        return wrong_type("a boolean");
    }

    struct Number {
        std::string_view text;
        bool integer = true;
    };

    // Follows the JSON number grammar: an optional minus, then either a single 0 or digits without
    // a leading zero, an optional fraction and an optional exponent. A fraction or an exponent
    // clears `integer`. In "01" only "0" is taken, so the caller then fails on the "1". Nothing is
    // converted here; only the text is returned.
    bool number(Number& out, std::string_view expected) {
        const char c = peek();
        if (c != '-' && !is_digit(c)) return wrong_type(expected);
        const std::size_t start = pos_;
        bool integer = true;
        // Safe to index: peek() has just confirmed a '-' or a digit at pos_.
        if (s_[pos_] == '-') ++pos_;
        if (!digit_here()) return fail("invalid number");
        if (s_[pos_] == '0') {
            ++pos_;
        } else {
            while (digit_here()) ++pos_;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            integer = false;
            ++pos_;
            if (!digit_here()) return fail("invalid number");
            while (digit_here()) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integer = false;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digit_here()) return fail("invalid number");
            while (digit_here()) ++pos_;
        }
        out = {s_.substr(start, pos_ - start), integer};
        return true;
    }

    // Copies runs of plain bytes in one go. A run stops at a quote, a backslash or a control byte
    // below 0x20 (which JSON forbids raw). The length cap is checked after each run and after each
    // escape, and a too-long string is reported at the start of the run that crossed the cap.
    bool string(std::string& out, std::string_view expected = "a string") {
        if (peek() != '"') return wrong_type(expected);
        ++pos_;
        out.clear();
        for (;;) {
            const std::size_t run = pos_;
            while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\\' &&
                   static_cast<unsigned char>(s_[pos_]) >= 0x20) {
                ++pos_;
            }
            out.append(s_.substr(run, pos_ - run));
            if (out.size() > save::MAX_TEXT_BYTES) {
                return fail_at(run, "string longer than " + std::to_string(save::MAX_TEXT_BYTES) + " bytes");
            }
            if (pos_ >= s_.size()) return fail("EOF while parsing a string");
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
            ++pos_;
            if (pos_ >= s_.size()) return fail("EOF while parsing a string");
            const char e = s_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        char32_t low = 0;
                        if (s_.compare(pos_, 2, "\\u") != 0) return fail("lone leading surrogate in hex escape");
                        pos_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low >= 0xE000) return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return fail("lone trailing surrogate in hex escape");
                    }
                    append_utf8(out, cp);
                    break;
                }
                // pos_ has already passed the escape letter, so pos_ − 1 reports the letter
                // itself.
                default: return fail_at(pos_ - 1, "invalid escape");
            }
        }
    }

    // Calls on_key(key, position of the key) for every member; on_key consumes the value.
    template <class F>
    bool members(std::string_view expected, F&& on_key) {
        if (peek() != '{') return wrong_type(expected);
        // Depth rises on entry and falls on every successful exit; on failure it stays raised,
        // which is harmless because the reader is abandoned.
        if (++depth_ > MAX_DEPTH) return fail("recursion limit exceeded");
        ++pos_;
        if (peek() == '}') {
            ++pos_;
            --depth_;
            return true;
        }
        std::string key;
        for (;;) {
            const std::size_t at = here();
            // A trailing comma, as in {"a":1,}, reaches this check at the '}' and fails with "key
            // must be a string".
            if (peek() != '"') return at_end() ? fail("EOF while parsing an object") : fail("key must be a string");
            if (!string(key)) return false;
            if (peek() != ':') return at_end() ? fail("EOF while parsing an object") : fail("expected `:`");
            ++pos_;
            // `at` is the key's position, so the caller can report a duplicate at the key rather
            // than after its value.
            if (!on_key(key, at)) return false;
            const char c = peek();
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == '}') {
                ++pos_;
                break;
            }
            return at_end() ? fail("EOF while parsing an object") : fail("expected `,` or `}`");
        }
        --depth_;
        return true;
    }

    // Calls on_item(index) for every element, refusing more than `cap` of them.
    template <class F>
    bool elements(std::string_view expected, std::size_t cap, F&& on_item) {
        if (peek() != '[') return wrong_type(expected);
        if (++depth_ > MAX_DEPTH) return fail("recursion limit exceeded");
        ++pos_;
        if (peek() == ']') {
            ++pos_;
            --depth_;
            return true;
        }
        for (std::size_t i = 0;; ++i) {
            // The cap is checked before each element is read, so exactly `cap` elements pass and
            // element cap+1 fails. A trailing comma reaches on_item at the ']' and fails there
            // with the item reader's type error.
            if (i >= cap) return fail("too many entries, expected at most " + std::to_string(cap));
            if (!on_item(i)) return false;
            const char c = peek();
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == ']') {
                ++pos_;
                break;
            }
            return at_end() ? fail("EOF while parsing a list") : fail("expected `,` or `]`");
        }
        --depth_;
        return true;
    }

    // Passes over one value of any kind (the value of a key that no record knows).
    bool skip() {
        switch (peek()) {
            // Nested values go back through members and elements, so skipping stays under the same
            // depth limit as real reads.
            case '{': return members("a value", [&](const std::string&, std::size_t) { return skip(); });
            case '[': return elements("a value", SIZE_MAX, [&](std::size_t) { return skip(); });
            // Skipped strings go into the shared scratch_ buffer, which is overwritten each time;
            // they still count against the length cap.
            case '"': return string(scratch_);
            case 't':
            case 'f': {
                bool b = false;
                return boolean(b);
            }
            case 'n': return null();
            default: {
                // Anything not recognised above goes to number(), whose wrong_type call reports "a
                // character that starts no value".
                Number n;
                return number(n, "a value");
            }
        }
    }

private:
    bool digit_here() const { return pos_ < s_.size() && is_digit(s_[pos_]); }

    bool hex4(char32_t& out) {
        // All four hex digits must be present; upper and lower case are both accepted.
        if (pos_ + 4 > s_.size()) return fail("EOF while parsing a string");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_];
            int v = -1;
            if (is_digit(c)) v = c - '0';
            else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
            if (v < 0) return fail("invalid escape");
            out = out * 16 + static_cast<char32_t>(v);
            ++pos_;
        }
        return true;
    }

    // Writes the shortest UTF-8 form. The callers pass only scalar values up to 0x10FFFF, with
    // surrogates refused before this point.
    static void append_utf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // A view only: the text must outlive the Reader.
    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    std::string what_;
    std::size_t at_ = 0;
    // Receives strings that skip() reads and discards.
    std::string scratch_;
};

// Reads an object with the known keys `keys` (bit i of `required` marks keys[i] as required);
// field(i) reads the value of keys[i]. Unknown keys are passed over; a repeated key is an error.
template <std::size_t N, class F>
bool record(Reader& r, std::string_view what, const std::array<std::string_view, N>& keys, std::uint64_t required,
            F&& field) {
    // `seen` and `required` are 64-bit masks, one bit per known key.
    static_assert(N <= 64);
    std::uint64_t seen = 0;
    // Unknown keys are remembered too, so repeating a key the record does not know is also an
    // error.
    std::set<std::string, std::less<>> unknown;
    const bool ok = r.members(what, [&](const std::string& key, std::size_t at) {
        const auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end()) {
            if (!unknown.insert(key).second) return r.fail_at(at, "duplicate field `" + key + "`");
            return r.skip();
        }
        const auto i = static_cast<std::size_t>(it - keys.begin());
        if (seen >> i & 1) return r.fail_at(at, "duplicate field `" + key + "`");
        seen |= std::uint64_t{1} << i;
        return field(i);
    });
    if (!ok) return false;
    // Required keys are checked only after the object closes, so a missing field is reported at
    // the position just past its '}'.
    for (std::size_t i = 0; i < N; ++i) {
        if ((required >> i & 1) && !(seen >> i & 1)) return r.fail("missing field `" + std::string(keys[i]) + "`");
    }
    return true;
}

template <class T>
constexpr std::string_view int_name() {
    // Used only to name the expected type in messages; any type not listed is called i32.
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else return "i32";
}

template <class T>
bool read_int(Reader& r, T& out) {
    constexpr std::string_view name = int_name<T>();
    const std::size_t at = r.here();
    Reader::Number n;
    if (!r.number(n, name)) return false;
    const std::string shown(n.text);
    // Integers must be written without a fraction or exponent: "1.0" and "1e2" are refused even
    // though their values are whole.
    if (!n.integer) return r.fail_at(at, "invalid type: floating point `" + shown + "`, expected " + std::string(name));
    if constexpr (std::is_unsigned_v<T>) {
        std::string_view digits = n.text;
        // "-0" is the only negative text accepted for unsigned types, and it reads as 0; "-1" for
        // u8 is refused.
        if (digits.front() == '-') {
            if (digits != "-0") return r.fail_at(at, "invalid value: integer `" + shown + "`, expected " + std::string(name));
            digits = "0";
        }
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // Parses into 64 bits, then checks the range: "256" read as u8 fails, and a value beyond
        // uint64 fails through ec.
        if (ec != std::errc() || end != digits.data() + digits.size() || v > std::numeric_limits<T>::max()) {
            return r.fail_at(at, "invalid value: integer `" + shown + "`, expected " + std::string(name));
        }
        out = static_cast<T>(v);
    } else {
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
        // Anything beyond int64 fails through ec, and narrower types are checked against their own
        // limits.
        if (ec != std::errc() || end != n.text.data() + n.text.size() || v < std::numeric_limits<T>::min() ||
            v > std::numeric_limits<T>::max()) {
            return r.fail_at(at, "invalid value: integer `" + shown + "`, expected " + std::string(name));
        }
        out = static_cast<T>(v);
    }
    return true;
}

// A number below the smallest magnitude of the type reads as zero; one above its range is refused.
bool underflows(std::string_view text) {
    // Tells whether the exponent is negative. "1e-400" qualifies and "1e400" does not, so an
    // out-of-range result means underflow only in the first case.
    const std::size_t e = text.find_first_of("eE");
    return e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
}

bool read_f64(Reader& r, double& out) {
    const std::size_t at = r.here();
    Reader::Number n;
    if (!r.number(n, "f64")) return false;
    const auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), out);
    // Underflow keeps the sign: "-1e-400" reads as −0.0. Overflow such as "1e400", and a
    // non-finite result, are refused.
    if (ec == std::errc::result_out_of_range && underflows(n.text)) {
        out = n.text.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || !std::isfinite(out)) {
        return r.fail_at(at, "invalid value: number `" + std::string(n.text) + "`, expected a finite f64");
    }
    return true;
}

bool read_f32(Reader& r, float& out) {
    const std::size_t at = r.here();
    Reader::Number n;
    if (!r.number(n, "f32")) return false;
    const char* first = n.text.data();
    const char* last = first + n.text.size();
    // Most values finish here. The fallback below runs only when float parsing reports an error or
    // yields a non-finite value.
    if (const auto res = std::from_chars(first, last, out); res.ec == std::errc() && std::isfinite(out)) return true;
    // Out of float range: only a value too small to hold reads (as itself where a subnormal holds it, else zero).
    double d = 0.0;
    const auto res = std::from_chars(first, last, d);
    // The value is re-read as a double to tell a too-small value from a too-large one. "1e-40"
    // fits as a float subnormal and is kept; "1e-50" casts to 0. A double at or above FLT_MIN,
    // such as "1e39", falls through to the refusal.
    if (res.ec == std::errc() && std::fabs(d) < static_cast<double>(std::numeric_limits<float>::min())) {
        out = static_cast<float>(d);
        return true;
    }
    // Handles values even a double cannot hold, such as "1e-400", as a signed zero.
    if (res.ec == std::errc::result_out_of_range && underflows(n.text)) {
        out = n.text.front() == '-' ? -0.0f : 0.0f;
        return true;
    }
    return r.fail_at(at, "invalid value: number `" + std::string(n.text) + "`, expected a finite f32");
}

bool read_coord(Reader& r, float& out) {
    const std::size_t at = r.here();
    if (!read_f32(r, out)) return false;
    // The range is checked on the value as read, so a text just past the limit that rounds inside
    // it as a float is accepted.
    if (std::fabs(out) > save::MAX_COORD) {
        return r.fail_at(at, "invalid value: position outside ±30000000");
    }
    return true;
}

bool read_block_coord(Reader& r, std::int32_t& out) {
    const std::size_t at = r.here();
    if (!read_int(r, out)) return false;
    // Widening to 64 bits before abs keeps INT32_MIN from overflowing.
    if (std::abs(static_cast<std::int64_t>(out)) > static_cast<std::int64_t>(save::MAX_COORD)) {
        return r.fail_at(at, "invalid value: position outside ±30000000");
    }
    return true;
}

bool read_chunk_coord(Reader& r, std::int32_t& out) {
    const std::size_t at = r.here();
    if (!read_int(r, out)) return false;
    if (std::abs(static_cast<std::int64_t>(out)) > save::MAX_CHUNK_COORD) {
        return r.fail_at(at, "invalid value: chunk outside ±30000000");
    }
    return true;
}

bool read_mode(Reader& r, std::string& out) {
    const std::size_t at = r.here();
    if (!r.string(out)) return false;
    if (out != "survival" && out != "creative" && out != "spectator" && out != "hardcore") {
        return r.fail_at(at, "invalid value: unknown `mode`, expected survival, creative, spectator or hardcore");
    }
    return true;
}

bool read_label_id(Reader& r, std::uint32_t& out) {
    const std::size_t at = r.here();
    if (!read_int(r, out)) return false;
    // The writer leaves out labels of 0 and of all ones, and the label map refuses both as keys;
    // here only all ones is refused, so 0 reads through.
    if (out == 0xFFFFFFFFu) return r.fail_at(at, "invalid value: label id 4294967295");
    return true;
}

// A list of exactly N values, each read by item(i).
template <std::size_t N, class F>
bool fixed_array(Reader& r, F&& item) {
    // Built once per N; it names the expected length in messages.
    static const std::string expected = "an array of length " + std::to_string(N);
    std::size_t count = 0;
    // The list itself is uncapped; the lambda refuses element N+1 as soon as it appears, and a
    // short list is caught after the ']'. For N = 3, [1,2] fails with "invalid length 2, expected
    // an array of length 3".
    const bool ok = r.elements(expected, SIZE_MAX, [&](std::size_t i) {
        if (i >= N) return r.fail("invalid length " + std::to_string(i + 1) + ", expected " + expected);
        ++count;
        return item(i);
    });
    if (!ok) return false;
    if (count != N) return r.fail("invalid length " + std::to_string(count) + ", expected " + expected);
    return true;
}

bool read_item(Reader& r, Item& item) {
    static constexpr std::array<std::string_view, 6> KEYS{"kind", "count", "damage", "enchants", "work", "label"};
    // The mask 0b11 makes kind and count required. The other fields keep whatever Item holds by
    // default.
    return record(r, "struct Item", KEYS, 0b11, [&](std::size_t i) {
        switch (i) {
            case 0: return read_int(r, item.kind);
            case 1: return read_int(r, item.count);
            case 2: return read_int(r, item.damage);
            case 3: return read_int(r, item.enchants);
            case 4: return read_int(r, item.work);
            default: return read_label_id(r, item.label);
        }
    });
}

bool read_slots(Reader& r, std::vector<Slot>& out) {
    out.clear();
    return r.elements("a slot list", save::MAX_SLOTS, [&](std::size_t) {
        // A null entry is an empty slot; anything else must be a full Item.
        if (r.peek() == 'n') {
            out.emplace_back();
            return r.null();
        }
        Item item;
        if (!read_item(r, item)) return false;
        out.emplace_back(item);
        return true;
    });
}

bool read_effect(Reader& r, SavedEffect& e) {
    static constexpr std::array<std::string_view, 3> KEYS{"id", "amplifier", "remaining"};
    return record(r, "struct SavedEffect", KEYS, 0b111, [&](std::size_t i) {
        switch (i) {
            case 0: return r.string(e.id);
            case 1: return read_int(r, e.amplifier);
            default: return read_f32(r, e.remaining);
        }
    });
}

bool read_player(Reader& r, PlayerSave& p) {
    static constexpr std::array<std::string_view, 6> KEYS{"x", "y", "z", "yaw", "pitch", "flying"};
    // x, y, z, yaw and pitch are required; flying may be left out.
    return record(r, "struct PlayerSave", KEYS, 0b11111, [&](std::size_t i) {
        switch (i) {
            case 0: return read_coord(r, p.x);
            case 1: return read_coord(r, p.y);
            case 2: return read_coord(r, p.z);
            case 3: return read_f32(r, p.yaw);
            case 4: return read_f32(r, p.pitch);
            default: return r.boolean(p.flying);
        }
    });
}

bool read_stats(Reader& r, Stats& s) {
    static constexpr std::array<std::string_view, 4> KEYS{"mined", "placed", "deaths", "mobs_defeated"};
    // Every counter is optional. read_world resets the whole record first, so a missing counter
    // keeps its default.
    return record(r, "struct Stats", KEYS, 0, [&](std::size_t i) {
        switch (i) {
            case 0: return read_int(r, s.mined);
            case 1: return read_int(r, s.placed);
            case 2: return read_int(r, s.deaths);
            default: return read_int(r, s.mobs_defeated);
        }
    });
}

// `total` counts the cells of the whole record against its cap.
bool read_edits(Reader& r, std::vector<ChunkEdits>& out, std::size_t& total) {
    static constexpr std::array<std::string_view, 3> KEYS{"cx", "cz", "cells"};
    out.clear();
    // One `total` counter runs through the top-level edits and every dimension's edits, since
    // read_world passes the same counter to each. Each chunk is also capped on its own.
    return r.elements("a list of struct ChunkEdits", save::MAX_LIST, [&](std::size_t) {
        // The entry is added before it is read; on failure the partial entry stays, but the whole
        // read is abandoned.
        ChunkEdits& e = out.emplace_back();
        return record(r, "struct ChunkEdits", KEYS, 0b111, [&](std::size_t i) {
            switch (i) {
                case 0: return read_chunk_coord(r, e.cx);
                case 1: return read_chunk_coord(r, e.cz);
                default:
                    e.cells.clear();
                    return r.elements("a list of cells", save::MAX_CHUNK_CELLS, [&](std::size_t) {
                        if (++total > save::MAX_TOTAL_CELLS) {
                            return r.fail("too many block changes, expected at most " +
                                          std::to_string(save::MAX_TOTAL_CELLS));
                        }
                        return read_int(r, e.cells.emplace_back());
                    });
            }
        });
    });
}

bool read_meta(Reader& r, std::vector<MetaSave>& out) {
    out.clear();
    return r.elements("a list of metadata", save::MAX_LIST, [&](std::size_t) {
        MetaSave& m = out.emplace_back();
        // Each entry is exactly four numbers: three block coordinates with the range check, and a
        // fourth with no extra bound beyond its integer type.
        return fixed_array<4>(r, [&](std::size_t i) { return i < 3 ? read_block_coord(r, m[i]) : read_int(r, m[i]); });
    });
}

bool read_containers(Reader& r, std::vector<ContainerSave>& out) {
    static constexpr std::array<std::string_view, 6> KEYS{"pos", "kind", "slots", "burn_left", "burn_max", "cook"};
    out.clear();
    return r.elements("a list of struct ContainerSave", save::MAX_LIST, [&](std::size_t) {
        ContainerSave& c = out.emplace_back();
        // pos, kind and slots are required; the three furnace timers may be left out.
        return record(r, "struct ContainerSave", KEYS, 0b111, [&](std::size_t i) {
            switch (i) {
                case 0:
                    return fixed_array<3>(r, [&](std::size_t k) {
                        return read_block_coord(r, k == 0 ? c.pos.x : k == 1 ? c.pos.y : c.pos.z);
                    });
                case 1: return r.string(c.kind);
                case 2: return read_slots(r, c.slots);
                case 3: return read_f32(r, c.burn_left);
                case 4: return read_f32(r, c.burn_max);
                default: return read_f32(r, c.cook);
            }
        });
    });
}

bool read_dim(Reader& r, DimSave& d, std::size_t& total) {
    static constexpr std::array<std::string_view, 3> KEYS{"edits", "meta", "containers"};
    return record(r, "struct DimSave", KEYS, 0, [&](std::size_t i) {
        switch (i) {
            case 0: return read_edits(r, d.edits, total);
            case 1: return read_meta(r, d.meta);
            default: return read_containers(r, d.containers);
        }
    });
}

bool read_labels(Reader& r, std::map<std::uint32_t, std::string>& out) {
    out.clear();
    return r.members("a map of labels", [&](const std::string& key, std::size_t at) {
        std::uint32_t id = 0;
        // Keys must be plain decimal ids from 1 to 4294967294. The is_digit check on the first
        // byte refuses "+7", "-7" and " 7", which from_chars alone would not all catch. "007"
        // reads as 7, so a later key "7" is a duplicate.
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
        if (key.empty() || !is_digit(key.front()) || ec != std::errc() || end != key.data() + key.size() || id == 0 ||
            id == 0xFFFFFFFFu) {
            return r.fail_at(at, "invalid value: label id `" + key + "`, expected 1 to 4294967294");
        }
        // The cap is checked before the insert, so at most MAX_LIST labels are kept.
        if (out.size() >= save::MAX_LIST) return r.fail_at(at, "too many labels");
        const auto [it, fresh] = out.try_emplace(id);
        if (!fresh) return r.fail_at(at, "duplicate field `" + key + "`");
        return r.string(it->second);
    });
}

bool read_dims(Reader& r, std::map<std::string, DimSave>& out, std::size_t& total) {
    out.clear();
    return r.members("a map of struct DimSave", [&](const std::string& key, std::size_t at) {
        // Dimension names may be any string; their number is capped and a repeated name is
        // refused.
        if (out.size() >= save::MAX_SMALL_LIST) return r.fail_at(at, "too many dimensions");
        const auto [it, fresh] = out.try_emplace(key);
        if (!fresh) return r.fail_at(at, "duplicate field `" + key + "`");
        return read_dim(r, it->second, total);
    });
}

bool read_spawn(Reader& r, std::optional<Vec3>& out) {
    if (r.peek() == 'n') {
        out.reset();
        return r.null();
    }
    Vec3 v;
    // v is copied out only after all three coordinates read, so a failure leaves `out` as it was.
    if (!fixed_array<3>(r, [&](std::size_t i) { return read_coord(r, i == 0 ? v.x : i == 1 ? v.y : v.z); })) {
        return false;
    }
    out = v;
    return true;
}

bool read_world(Reader& r, WorldData& w) {
    // The enumerators follow the order of KEYS, so a member's index in KEYS is also its case label
    // below.
    enum : std::size_t {
        ID, VERSION, NAME, MODE, SEED, CREATED_AT, PLAYTIME, GAME_TIME, HP, FOOD, SATURATION, XP, ENCHANT_SEED,
        LABELS, PLAYER, SPAWN, INVENTORY, EDITS, META, CONTAINERS, STATS, HARDCORE, ALLOW_COMMANDS, ADVANCEMENTS,
        EFFECTS, DIMS, DIM, WARDEN_DEFEATED,
    };
    static constexpr std::array<std::string_view, 28> KEYS{
        "id",          "version",   "name",     "mode",         "seed",     "created_at",     "playtime",
        "game_time",   "hp",        "food",     "saturation",   "xp",       "enchant_seed",   "labels",
        "player",      "spawn",     "inventory", "edits",       "meta",     "containers",     "stats",
        "hardcore",    "allow_commands", "advancements", "effects", "dims",  "dim",            "warden_defeated",
    };
    // Every shift stays below 32 (INVENTORY is 16), so the unsigned int mask widens into the
    // 64-bit `required` unchanged.
    constexpr std::uint64_t REQUIRED = (1u << ID) | (1u << VERSION) | (1u << NAME) | (1u << MODE) | (1u << SEED) |
                                       (1u << CREATED_AT) | (1u << PLAYTIME) | (1u << GAME_TIME) | (1u << HP) |
                                       (1u << PLAYER) | (1u << INVENTORY);
    // Starting from a fresh record gives missing optional keys their defaults and drops anything
    // the caller's object held.
    w = WorldData{};
    // Shared by the top-level edits and every entry in dims, so the total cell cap covers the
    // whole file.
    std::size_t cells = 0;
    const bool ok = record(r, "struct WorldData", KEYS, REQUIRED, [&](std::size_t i) {
        switch (i) {
            case ID: return r.string(w.id);
            case VERSION: return r.string(w.version);
            case NAME: return r.string(w.name);
            case MODE: return read_mode(r, w.mode);
            case SEED: return read_int(r, w.seed);
            case CREATED_AT: return read_int(r, w.created_at);
            case PLAYTIME: return read_f64(r, w.playtime);
            case GAME_TIME: return read_f64(r, w.game_time);
            case HP: return read_f32(r, w.hp);
            case FOOD: return read_f32(r, w.food);
            case SATURATION: return read_f32(r, w.saturation);
            case XP: return read_int(r, w.xp);
            case ENCHANT_SEED: return read_int(r, w.enchant_seed);
            case LABELS: return read_labels(r, w.labels);
            case PLAYER: return read_player(r, w.player);
            case SPAWN: return read_spawn(r, w.spawn);
            case INVENTORY: return read_slots(r, w.inventory);
            case EDITS: return read_edits(r, w.edits, cells);
            case META: return read_meta(r, w.meta);
            case CONTAINERS: return read_containers(r, w.containers);
            case STATS: return read_stats(r, w.stats);
            case HARDCORE: return r.boolean(w.hardcore);
            case ALLOW_COMMANDS: return r.boolean(w.allow_commands);
            case ADVANCEMENTS:
                w.advancements.clear();
                return r.elements("a list of strings", save::MAX_SMALL_LIST,
                                  [&](std::size_t) { return r.string(w.advancements.emplace_back()); });
            case EFFECTS:
                w.effects.clear();
                return r.elements("a list of struct SavedEffect", save::MAX_SMALL_LIST,
                                  [&](std::size_t) { return read_effect(r, w.effects.emplace_back()); });
            case DIMS: return read_dims(r, w.dims, cells);
            case DIM: return r.string(w.dim);
            default: return r.boolean(w.warden_defeated);
        }
    });
    if (!ok) return false;
    // Stored as survival plus the hardcore flag, the same form make_new gives a new hardcore
    // world.
    if (w.mode == "hardcore") {
        w.mode = "survival";
        w.hardcore = true;
    }
    return true;
}

bool read_summary(Reader& r, WorldSummary& s) {
    static constexpr std::array<std::string_view, 8> KEYS{"id",       "name",        "mode", "created_at",
                                                          "playtime", "last_played", "seed", "version"};
    // id, name, mode, created_at, playtime and last_played are required; seed and version are
    // optional.
    return record(r, "struct WorldSummary", KEYS, 0b111111, [&](std::size_t i) {
        switch (i) {
            case 0: return r.string(s.id);
            case 1: return r.string(s.name);
            case 2: return r.string(s.mode);
            case 3: return read_int(r, s.created_at);
            case 4: return read_f64(r, s.playtime);
            case 5: return read_int(r, s.last_played);
            case 6: return read_int(r, s.seed);
            default: return r.string(s.version);
        }
    });
}

// Runs `read` over the whole text; only whitespace may follow the value.
template <class T, class F>
save::Result<T> read_whole(std::string_view text, F&& read) {
    if (!env::valid_utf8(text)) return save::Result<T>::failure("invalid UTF-8 at line 1 column 1");
    Reader r(text);
    T value{};
    if (!read(r, value)) return save::Result<T>::failure(r.error());
    // at_end() skips trailing whitespace first; any other byte fails with the position of that
    // byte.
    if (!r.at_end()) {
        r.fail("trailing characters");
        return save::Result<T>::failure(r.error());
    }
    return {std::move(value), {}};
}

// ---- Writing ----

// The float's shortest decimal form, held as the double it reads as, so the writer prints it short.
ojson f32(float v) {
    char buf[32];
    // to_chars gives the shortest text that reads back as this float. Turning that text into a
    // double makes the writer print, for example, 0.1f as 0.1 rather than the widened
    // 0.10000000149011612.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    double d = 0.0;
    std::from_chars(buf, res.ptr, d);
    return d;
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

float clamp_coord(float v) {
    constexpr auto m = static_cast<float>(save::MAX_COORD);
    return std::clamp(v, -m, m);
}

bool block_in_range(std::int32_t v) {
    return std::abs(static_cast<std::int64_t>(v)) <= static_cast<std::int64_t>(save::MAX_COORD);
}

// A text no longer than the reader takes, cut at a character boundary.
std::string capped(const std::string& s) {
    if (s.size() <= save::MAX_TEXT_BYTES) return s;
    std::size_t n = save::MAX_TEXT_BYTES;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

ojson item_json(const Item& item) {
    ojson j = ojson::object();
    j["kind"] = item.kind;
    j["count"] = item.count;
    j["damage"] = item.damage;
    // Zero fields are left out, since the reader treats these keys as optional. Label ids of 0 and
    // of all ones are left out as well, the latter because the reader refuses it.
    if (item.enchants != 0) j["enchants"] = item.enchants;
    if (item.work != 0) j["work"] = item.work;
    if (item.label != 0 && item.label != 0xFFFFFFFFu) j["label"] = item.label;
    return j;
}

ojson slots_json(const std::vector<Slot>& slots) {
    ojson j = ojson::array();
    for (const Slot& s : slots) j.push_back(s ? item_json(*s) : ojson(nullptr));
    return j;
}

ojson edits_json(const std::vector<ChunkEdits>& edits) {
    ojson j = ojson::array();
    for (const ChunkEdits& e : edits) {
        // Widened before abs, as in the readers, so INT32_MIN cannot overflow.
        if (std::abs(static_cast<std::int64_t>(e.cx)) > save::MAX_CHUNK_COORD ||
            std::abs(static_cast<std::int64_t>(e.cz)) > save::MAX_CHUNK_COORD) {
            continue;  // no player reaches them; the reader would refuse the file
        }
        ojson c = ojson::object();
        c["cx"] = e.cx;
        c["cz"] = e.cz;
        c["cells"] = e.cells;
        j.push_back(std::move(c));
    }
    return j;
}

ojson meta_json(const std::vector<MetaSave>& meta) {
    ojson j = ojson::array();
    for (const MetaSave& m : meta) {
        // An entry with any coordinate out of range is dropped rather than clamped, because
        // clamping would move it to another block.
        if (block_in_range(m[0]) && block_in_range(m[1]) && block_in_range(m[2])) j.push_back(ojson::array({m[0], m[1], m[2], m[3]}));
    }
    return j;
}

ojson containers_json(const std::vector<ContainerSave>& containers) {
    ojson j = ojson::array();
    for (const ContainerSave& c : containers) {
        if (!block_in_range(c.pos.x) || !block_in_range(c.pos.y) || !block_in_range(c.pos.z)) continue;
        ojson o = ojson::object();
        o["pos"] = ojson::array({c.pos.x, c.pos.y, c.pos.z});
        o["kind"] = capped(c.kind);
        o["slots"] = slots_json(c.slots);
        o["burn_left"] = f32(finite_or(c.burn_left, 0.0f));
        o["burn_max"] = f32(finite_or(c.burn_max, 0.0f));
        o["cook"] = f32(finite_or(c.cook, 0.0f));
        j.push_back(std::move(o));
    }
    return j;
}

ojson dim_json(const DimSave& d) {
    ojson j = ojson::object();
    j["edits"] = edits_json(d.edits);
    j["meta"] = meta_json(d.meta);
    j["containers"] = containers_json(d.containers);
    return j;
}

// Why the record holds more than a reader takes; none when it fits.
std::optional<std::string> over_limits(const WorldData& w) {
    std::size_t cells = 0;
    const auto check = [&](const std::vector<ChunkEdits>& edits, const std::vector<MetaSave>& meta,
                           const std::vector<ContainerSave>& containers) -> std::optional<std::string> {
        if (edits.size() > save::MAX_LIST) return "too many changed chunks";
        for (const ChunkEdits& e : edits) {
            if (e.cells.size() > save::MAX_CHUNK_CELLS) return "too many changes in one chunk";
            cells += e.cells.size();
        }
        if (cells > save::MAX_TOTAL_CELLS) return "too many block changes";
        if (meta.size() > save::MAX_LIST) return "too much block metadata";
        if (containers.size() > save::MAX_LIST) return "too many containers";
        for (const ContainerSave& c : containers) {
            if (c.slots.size() > save::MAX_SLOTS) return "a container with too many slots";
        }
        return std::nullopt;
    };
    if (auto e = check(w.edits, w.meta, w.containers)) return e;
    for (const auto& [name, d] : w.dims) {
        if (auto e = check(d.edits, d.meta, d.containers)) return e;
    }
    if (w.dims.size() > save::MAX_SMALL_LIST) return "too many dimensions";
    if (w.inventory.size() > save::MAX_SLOTS) return "too many inventory slots";
    if (w.labels.size() > save::MAX_LIST) return "too many item names";
    if (w.advancements.size() > save::MAX_SMALL_LIST) return "too many advancements";
    if (w.effects.size() > save::MAX_SMALL_LIST) return "too many effects";
    return std::nullopt;
}

// Builds the record's JSON. Values the reader would refuse are mended on the way: a float that is
// not finite takes its default, a position outside the world is clamped, a bad label id is dropped.
ojson world_json(const WorldData& w) {
    // When the player's position is not finite, the whole position falls back to the spawn, if
    // that is finite, else to (0, −1, 0). All three axes are replaced together, never one alone.
    const Vec3 fallback = w.spawn && std::isfinite(w.spawn->x) && std::isfinite(w.spawn->y) && std::isfinite(w.spawn->z)
                              ? *w.spawn
                              : Vec3{0.0f, -1.0f, 0.0f};
    const PlayerSave& p = w.player;
    const bool placed = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);

    ojson j = ojson::object();
    j["id"] = w.id;
    j["version"] = capped(w.version);
    j["name"] = capped(w.name);
    j["mode"] = capped(w.mode);
    j["seed"] = w.seed;
    j["created_at"] = w.created_at;
    j["playtime"] = finite_or(w.playtime, 0.0);
    // 36 is the game time make_new starts a world at.
    j["game_time"] = finite_or(w.game_time, 36.0);
    j["hp"] = f32(finite_or(w.hp, 20.0f));
    j["food"] = f32(finite_or(w.food, 20.0f));
    j["saturation"] = f32(finite_or(w.saturation, 0.0f));
    j["xp"] = w.xp;
    j["enchant_seed"] = w.enchant_seed;
    ojson labels = ojson::object();
    for (const auto& [id, text] : w.labels) {
        // Ids that the label-map reader refuses are left out, together with their text.
        if (id != 0 && id != 0xFFFFFFFFu) labels[std::to_string(id)] = capped(text);
    }
    j["labels"] = std::move(labels);
    ojson player = ojson::object();
    player["x"] = f32(clamp_coord(placed ? p.x : fallback.x));
    player["y"] = f32(clamp_coord(placed ? p.y : fallback.y));
    player["z"] = f32(clamp_coord(placed ? p.z : fallback.z));
    player["yaw"] = f32(finite_or(p.yaw, 0.0f));
    player["pitch"] = f32(finite_or(p.pitch, 0.0f));
    player["flying"] = p.flying;
    j["player"] = std::move(player);
    if (w.spawn && std::isfinite(w.spawn->x) && std::isfinite(w.spawn->y) && std::isfinite(w.spawn->z)) {
        j["spawn"] = ojson::array({f32(clamp_coord(w.spawn->x)), f32(clamp_coord(w.spawn->y)), f32(clamp_coord(w.spawn->z))});
    } else {
        j["spawn"] = nullptr;
    }
    j["inventory"] = slots_json(w.inventory);
    j["edits"] = edits_json(w.edits);
    j["meta"] = meta_json(w.meta);
    j["containers"] = containers_json(w.containers);
    ojson stats = ojson::object();
    stats["mined"] = w.stats.mined;
    stats["placed"] = w.stats.placed;
    stats["deaths"] = w.stats.deaths;
    stats["mobs_defeated"] = w.stats.mobs_defeated;
    j["stats"] = std::move(stats);
    j["hardcore"] = w.hardcore;
    j["allow_commands"] = w.allow_commands;
    ojson advancements = ojson::array();
    for (const std::string& a : w.advancements) advancements.push_back(capped(a));
    j["advancements"] = std::move(advancements);
    ojson effects = ojson::array();
    for (const SavedEffect& e : w.effects) {
        ojson o = ojson::object();
        o["id"] = capped(e.id);
        o["amplifier"] = e.amplifier;
        // An endless effect is stored as -1; a broken time lets the effect run out.
        o["remaining"] = f32(std::isfinite(e.remaining) ? e.remaining : e.remaining > 0.0f ? -1.0f : 0.0f);
        effects.push_back(std::move(o));
    }
    j["effects"] = std::move(effects);
    ojson dims = ojson::object();
    for (const auto& [name, d] : w.dims) dims[capped(name)] = dim_json(d);
    j["dims"] = std::move(dims);
    j["dim"] = capped(w.dim);
    j["warden_defeated"] = w.warden_defeated;
    return j;
}

save::Result<std::string> encode(const WorldData& record, int indent) {
    using R = save::Result<std::string>;
    // The id names the file, so it is refused rather than cut: a shortened id would name a
    // different world.
    if (record.id.size() > save::MAX_TEXT_BYTES) return R::failure("World too large to save: its id is too long");
    if (std::optional<std::string> why = over_limits(record)) return R::failure("World too large to save: " + *why);
    try {
        // The replace handler writes invalid UTF-8 inside strings as U+FFFD instead of throwing.
        // Other exceptions from building or dumping become a failure below.
        std::string bytes = world_json(record).dump(indent, ' ', false, ojson::error_handler_t::replace);
        // The size is known only after dumping, so this is the one limit over_limits cannot check
        // in advance.
        if (bytes.size() > storage::MAX_FILE_BYTES) return R::failure("World too large to save: the file would pass 256 MiB");
        return {std::move(bytes), {}};
    } catch (const std::exception& e) {
        return R::failure(e.what());
    }
}

ojson summary_json(const WorldSummary& s) {
    ojson j = ojson::object();
    j["id"] = capped(s.id);
    j["name"] = capped(s.name);
    j["mode"] = capped(s.mode);
    j["created_at"] = s.created_at;
    j["playtime"] = finite_or(s.playtime, 0.0);
    j["last_played"] = s.last_played;
    j["seed"] = s.seed;
    j["version"] = capped(s.version);
    return j;
}

// A saved stack is used only as a real stack of a known kind, no larger than its limit.
Slot usable(const Slot& entry) {
    // Empty slots, zero counts and unknown kinds all give an empty slot. A count above the kind's
    // stack limit is cut down to that limit.
    if (!entry || entry->count == 0 || !items::is_valid(entry->kind)) return std::nullopt;
    Item item = *entry;
    item.count = std::min(item.count, items::stack_limit(item.kind));
    return item;
}

// Dimension 1 is "underglow" and every other value is "skyreach"; dimension 0 is never looked up,
// since it uses the top-level lists.
std::string_view dim_name(std::uint8_t dimension) { return dimension == 1 ? "underglow" : "skyreach"; }

constexpr std::string_view INDEX_FILE = "saves/index.json";

std::string_view trimmed(std::string_view text) {
    // Also trims \v and \f, which JSON whitespace does not include.
    constexpr std::string_view WS = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(WS);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(WS) - first + 1);
}

// A file the player dropped into "imports": only a regular file, only up to the size cap.
save::Result<std::string> read_import(const std::filesystem::path& path) {
    using R = save::Result<std::string>;
    // O_NOFOLLOW refuses a symlink as the last path part, and O_NONBLOCK keeps opening a FIFO from
    // blocking. fstat on the open descriptor then confirms that what was opened is a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return R::failure(os_error(errno));
    std::string text;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    } else if (static_cast<std::uint64_t>(st.st_size) > storage::MAX_FILE_BYTES) {
        err = EFBIG;
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A read interrupted by a signal is retried; any other error stops the read with its
            // errno.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<std::size_t>(n));
            if (text.size() > storage::MAX_FILE_BYTES) {
                err = EFBIG;
                break;
            }
        }
    }
    ::close(fd);
    if (err != 0) return R::failure(os_error(err));
    if (!env::valid_utf8(text)) return R::failure("The file is not valid UTF-8 text");
    return {std::move(text), {}};
}

}  // namespace

// ---- The record ----

WorldData WorldData::make_new(std::string name, std::string_view mode, std::uint64_t seed) {
    WorldData w;
    // The process-wide counter makes ids differ even for two worlds made in the same millisecond.
    const std::uint64_t n = save::ID_COUNTER.fetch_add(1);
    w.id = "w_" + std::to_string(now_ms()) + "_" + std::to_string(n);
    w.version = "4.0";
    w.name = std::move(name);
    // Hardcore is stored as survival plus the flag, and it also turns commands off.
    w.hardcore = mode == "hardcore";
    w.mode = w.hardcore ? "survival" : std::string(mode);
    w.allow_commands = !w.hardcore;
    w.seed = seed;
    w.created_at = now_ms();
    w.playtime = 0.0;
    w.game_time = 36.0;
    w.hp = 20.0f;
    w.food = 20.0f;
    w.saturation = 5.0f;
    w.player = PlayerSave{};
    // Starts with Inventory::GENERAL empty slots.
    w.inventory.assign(Inventory::GENERAL, std::nullopt);
    return w;
}

// apply_to leaves the World untouched for records whose version starts with "2" or "R ".
bool WorldData::is_legacy() const { return version.starts_with("2") || version.starts_with("R "); }

void WorldData::capture_from(const World& world) {
    DimSave d;
    d.edits.reserve(world.edits.size());
    for (const auto& [pos, cells] : world.edits) {
        ChunkEdits& e = d.edits.emplace_back(ChunkEdits{pos.x, pos.z, {}});
        e.cells.reserve(cells.size());
        // Packs each cell as index << 8 | block. Index 300 with block 7 gives 76807, and apply_to
        // splits it back the same way. The sort makes the saved order independent of the map's
        // iteration order.
        for (const auto& [index, block] : cells) e.cells.push_back(std::uint32_t{index} << 8 | block);
        std::sort(e.cells.begin(), e.cells.end());
    }
    // Chunks are sorted by cx, then cz, for the same reason.
    std::sort(d.edits.begin(), d.edits.end(), [](const ChunkEdits& a, const ChunkEdits& b) {
        return a.cx != b.cx ? a.cx < b.cx : a.cz < b.cz;
    });
    d.meta.reserve(world.meta.size());
    for (const auto& [p, byte] : world.meta) d.meta.push_back({p.x, p.y, p.z, byte});
    d.containers.reserve(world.containers.size());
    for (const auto& [p, c] : world.containers) {
        ContainerSave& s = d.containers.emplace_back();
        s.pos = p;
        // A container that is neither a furnace nor a chest is saved with only its position set
        // here; apply_to turns any kind other than "furnace" into a chest.
        if (const Container::Furnace* f = c.furnace()) {
            s.kind = "furnace";
            s.slots = {f->input, f->fuel, f->output};
            s.burn_left = f->burn_left;
            s.burn_max = f->burn_max;
            s.cook = f->cook;
        } else if (const Container::Chest* chest = c.chest()) {
            s.kind = "chest";
            s.slots.assign(chest->slots.begin(), chest->slots.end());
        }
    }

    // Dimension 0 fills the top-level lists; any other dimension replaces its own dims entry
    // whole, leaving the other dimensions as they were.
    if (world.gen.dimension == 0) {
        edits = std::move(d.edits);
        meta = std::move(d.meta);
        containers = std::move(d.containers);
    } else {
        dims.insert_or_assign(std::string(dim_name(world.gen.dimension)), std::move(d));
    }
    stats.mined = world.mined;
    stats.placed = world.placed;
    version = "4.0";
}

void WorldData::apply_to(World& world) const {
    if (is_legacy()) return;
    // A dimension with no saved entry reads from this empty record, so nothing is applied for it.
    static const DimSave NONE;
    const std::vector<ChunkEdits>* e = &edits;
    const std::vector<MetaSave>* m = &meta;
    const std::vector<ContainerSave>* c = &containers;
    if (world.gen.dimension != 0) {
        const auto it = dims.find(std::string(dim_name(world.gen.dimension)));
        const DimSave& d = it == dims.end() ? NONE : it->second;
        e = &d.edits;
        m = &d.meta;
        c = &d.containers;
    }
    // Saved data is merged into the World's maps with insert_or_assign. Entries the record does
    // not name stay as they are.
    for (const ChunkEdits& chunk : *e) {
        CellEdits& cells = world.edits[{chunk.cx, chunk.cz}];
        for (const std::uint32_t v : chunk.cells) {
            // The high bits give the cell index and the low 8 bits the block, undoing the packing
            // in capture_from.
            cells.insert_or_assign(static_cast<std::uint16_t>(v >> 8), static_cast<std::uint8_t>(v));
        }
    }
    for (const MetaSave& entry : *m) {
        world.meta.insert_or_assign(BlockPos{entry[0], entry[1], entry[2]}, static_cast<std::uint8_t>(entry[3]));
    }
    for (const ContainerSave& s : *c) {
        // Slots past the end of the saved list are empty, and every saved stack passes through
        // usable.
        const auto slot = [&](std::size_t i) { return i < s.slots.size() ? usable(s.slots[i]) : std::nullopt; };
        Container made = Container::new_chest();
        if (s.kind == "furnace") {
            made = Container::new_furnace();
            Container::Furnace& f = *made.furnace();
            f.input = slot(0);
            f.fuel = slot(1);
            f.output = slot(2);
            f.burn_left = s.burn_left;
            f.burn_max = s.burn_max;
            f.cook = s.cook;
        } else {
            Container::Chest& chest = *made.chest();
            // A chest takes as many saved slots as it has; saved slots beyond its size are
            // ignored.
            for (std::size_t i = 0; i < chest.slots.size(); ++i) chest.slots[i] = slot(i);
        }
        world.containers.insert_or_assign(s.pos, std::move(made));
    }
    world.mined = stats.mined;
    world.placed = stats.placed;
}

WorldSummary WorldData::summary() const {
    WorldSummary s;
    s.id = id;
    s.name = name;
    // The flag is shown as the mode "hardcore", the form the index keeps.
    s.mode = hardcore ? "hardcore" : mode;
    s.created_at = created_at;
    s.playtime = playtime;
    // last_played is the moment the summary is made, so each save moves the world to the top of
    // list_worlds.
    s.last_played = now_ms();
    s.seed = seed;
    s.version = version;
    return s;
}

namespace save {

std::atomic<std::uint64_t> ID_COUNTER{0};

std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Keeps ASCII letters, digits, "-" and "_"; every other ASCII byte becomes "_", and each
    // non-ASCII character becomes a single "_". "Mój świat" gives "M_j__wiat".
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(static_cast<char>(c)) ||
                              c == '-' || c == '_';
            out.push_back(keep ? static_cast<char>(c) : '_');
            ++i;
            continue;
        }
        // One "_" per character: pass over the continuation bytes of this one.
        out.push_back('_');
        ++i;
        // A stray continuation byte, with no lead byte before it, is turned into its own "_".
        if (c >= 0xC0) {
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::optional<std::string> world_file(std::string_view id) {
    // The stem holds only letters, digits, "-" and "_", so it never leaves "saves"; it must not be
    // empty, nor the index's name, nor too long for a file name with ".json.tmp" added.
    std::string stem = sanitize(id);
    if (stem.empty() || stem == "index" || stem.size() > 200) return std::nullopt;
    return "saves/" + stem + ".json";
}

// Empty text seeds from a hash of the world name mixed with the clock. Decimal digits with an
// optional "+" are used as the number itself, so "+7" gives 7. Anything else is hashed, including
// "-5" and digits beyond the uint64 range.
std::uint64_t seed_from_text(std::string_view text, std::string_view name) {
    const auto fnv1a = [](std::string_view bytes) {
        // The 64-bit FNV-1a offset basis and prime.
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3ull;
        }
        return h;
    };
    text = trimmed(text);
    if (text.empty()) return fnv1a(name) ^ now_ms();
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit)) {
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc() && end == digits.data() + digits.size()) return v;
    }
    return fnv1a(text);
}

Result<WorldData> parse_world(std::string_view text) {
    return read_whole<WorldData>(text, [](Reader& r, WorldData& w) { return read_world(r, w); });
}

Result<std::string> world_to_json(const WorldData& record) { return encode(record, -1); }
Result<std::string> world_to_pretty_json(const WorldData& record) { return encode(record, 2); }

Result<std::vector<Slot>> slots_from_json(std::string_view text) {
    return read_whole<std::vector<Slot>>(text, [](Reader& r, std::vector<Slot>& s) { return read_slots(r, s); });
}

std::string slots_to_json(const std::vector<Slot>& slots) {
    return slots_json(slots).dump(-1, ' ', false, ojson::error_handler_t::replace);
}

storage::Status save_world(const WorldData& record) {
    const std::optional<std::string> file = world_file(record.id);
    if (!file) return storage::Status::failure("The world's id cannot name a file");
    // The record is encoded before anything is written, so a record that is too large leaves the
    // old file in place.
    Result<std::string> bytes = world_to_json(record);
    if (!bytes.ok()) return storage::Status::failure(bytes.error);
    if (storage::Status s = storage::write(*file, *bytes.value); !s.ok) return s;

    // The index is updated only after the world file is written. An existing entry with the same
    // id is replaced in place, keeping its position.
    std::vector<WorldSummary> list = read_index();
    WorldSummary entry = record.summary();
    const auto it = std::find_if(list.begin(), list.end(), [&](const WorldSummary& s) { return s.id == record.id; });
    if (it != list.end()) {
        *it = std::move(entry);
    } else {
        list.push_back(std::move(entry));
    }
    write_index(list);  // a stale index is rebuilt or rewritten later; the world itself is safe
    return {};
}

Result<WorldData> load_world(std::string_view id) {
    const std::optional<std::string> file = world_file(id);
    const std::optional<std::string> text = file ? storage::read(*file) : std::nullopt;
    // An id that cannot name a file and a missing file both give this same message.
    if (!text) return Result<WorldData>::failure("Could not open save: it no longer exists.");
    Result<WorldData> record = parse_world(*text);
    if (!record.ok()) return Result<WorldData>::failure("Corrupt world file: " + record.error);
    return record;
}

storage::Status delete_world(std::string_view id) {
    if (const std::optional<std::string> file = world_file(id)) {
        const std::filesystem::path path = data_dir() / *file;
        // A file that is already gone counts as deleted; any other unlink error stops before the
        // index is touched.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
            return storage::Status::failure(os_error(errno));
        }
    }
    // The index entry is removed even when the id cannot name a file.
    std::vector<WorldSummary> list = read_index();
    std::erase_if(list, [&](const WorldSummary& s) { return s.id == id; });
    write_index(list);
    return {};
}

std::vector<WorldSummary> read_index() {
    if (const std::optional<std::string> text = storage::read(INDEX_FILE)) {
        Result<std::vector<WorldSummary>> list =
            read_whole<std::vector<WorldSummary>>(*text, [](Reader& r, std::vector<WorldSummary>& out) {
                return r.elements("a list of struct WorldSummary", MAX_LIST,
                                  [&](std::size_t) { return read_summary(r, out.emplace_back()); });
            });
        // A whole, readable index is used as it is. Any failure, including one bad entry, falls
        // through to a rebuild.
        if (list.ok()) return std::move(*list.value);
    }
    std::vector<WorldSummary> rebuilt;
    for (const std::string& name : storage::list("saves")) {
        // Unreadable and unparseable world files are passed over silently.
        if (!name.ends_with(".json") || name == INDEX_FILE) continue;
        const std::optional<std::string> text = storage::read(name);
        if (!text) continue;
        const Result<WorldData> record = parse_world(*text);
        if (!record.ok()) continue;
        WorldSummary s = record.value->summary();
        // The last play time is not stored in a world file, so a rebuilt entry uses the creation
        // time instead. The rebuilt list is returned only; the next write_index stores it.
        s.last_played = record.value->created_at;
        rebuilt.push_back(std::move(s));
    }
    return rebuilt;
}

storage::Status write_index(const std::vector<WorldSummary>& list) {
    try {
        ojson j = ojson::array();
        for (const WorldSummary& s : list) j.push_back(summary_json(s));
        return storage::write(INDEX_FILE, j.dump(2, ' ', false, ojson::error_handler_t::replace));
    } catch (const std::exception& e) {
        return storage::Status::failure(e.what());
    }
}

std::vector<WorldSummary> list_worlds() {
    std::vector<WorldSummary> list = read_index();
    // Most recently played first; the stable sort keeps index order between equal times.
    std::stable_sort(list.begin(), list.end(),
                     [](const WorldSummary& a, const WorldSummary& b) { return a.last_played > b.last_played; });
    return list;
}

FileAction export_world(std::string_view id) {
    if (storage::Status s = ensure_dirs(); !s.ok) return {s.error};
    const Result<WorldData> record = load_world(id);
    if (!record.ok()) return {record.error};
    const std::string& name = record.value->name;
    // A blank name is exported as "world". A later export with the same cleaned name overwrites
    // the earlier file.
    const std::string file = "exports/" + sanitize(trimmed(name).empty() ? "world" : name) + ".qmw";
    const Result<std::string> bytes = world_to_pretty_json(*record.value);
    if (!bytes.ok()) return {bytes.error};
    // Through a temporary file like every other write, so a failure never leaves half a world behind.
    if (storage::Status s = storage::write(file, *bytes.value); !s.ok) return {s.error};
    return {"Exported to " + (data_dir() / file).string()};
}

FileAction import_worlds() {
    namespace fs = std::filesystem;
    if (storage::Status s = ensure_dirs(); !s.ok) return {s.error};
    std::error_code ec;
    fs::directory_iterator it(data_dir() / "imports", ec);
    if (ec) return {ec.message()};
    std::size_t count = 0;
    // An error while stepping through the folder ends the loop; worlds already imported stay
    // imported.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        const std::string file = path.filename().string();
        const std::size_t dot = file.rfind('.');
        const std::string_view ext = dot == std::string::npos ? std::string_view{} : std::string_view(file).substr(dot + 1);
        // Only the text after the last dot counts, and the comparison is case-sensitive.
        if (ext != "qmw" && ext != "json") continue;
        // Only files dropped there: links, pipes and folders are passed over one by one.
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;

        const Result<std::string> text = read_import(path);
        // The first file that fails to read, parse or save ends the import with its error, even if
        // some files were imported before it.
        if (!text.ok()) return {text.error};
        Result<WorldData> record = parse_world(*text.value);
        if (!record.ok()) return {path.string() + ": " + record.error};
        WorldData& w = *record.value;
        // Each import gets a fresh id and creation time, so importing the same file twice makes
        // two separate worlds.
        w.id = "w_" + std::to_string(now_ms()) + "_" + std::to_string(ID_COUNTER.fetch_add(1));
        w.name += " (Imported)";
        w.created_at = now_ms();
        if (storage::Status s = save_world(w); !s.ok) return {s.error};
        fs::path marked = path;
        marked += ".imported";
        fs::rename(path, marked, ec);  // a failed rename only means the file is offered again
        ec.clear();
        ++count;
    }
    // Reached both when no file matched and when the folder was empty.
    if (count == 0) return {"No .qmw files found in quillmere-data/imports"};
    return {"Imported " + std::to_string(count) + " world(s)", true};
}

std::optional<FileAction> rename_world(std::string_view id, std::string_view new_name) {
    const std::string_view name = trimmed(new_name);
    // A name that is blank after trimming does nothing and gives no message.
    if (name.empty()) return std::nullopt;
    Result<WorldData> record = load_world(id);
    if (!record.ok()) return FileAction{record.error, true};
    record.value->name = std::string(name);
    const Result<std::string> bytes = world_to_json(*record.value);
    if (!bytes.ok()) return FileAction{bytes.error, true};
    // load_world found the file, so the id names one.
    if (storage::Status s = storage::write(*world_file(id), *bytes.value); !s.ok) return FileAction{s.error, true};
    std::vector<WorldSummary> list = read_index();
    const auto entry = std::find_if(list.begin(), list.end(), [&](const WorldSummary& s) { return s.id == id; });
    // Only the index entry's name changes; its last-played time and the rest of the entry stay as
    // they were.
    if (entry != list.end()) entry->name = std::string(name);
    write_index(list);
    return FileAction{"World renamed", true};
}

}  // namespace save
}  // namespace qm
