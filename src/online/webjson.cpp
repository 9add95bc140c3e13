/*
 * Parses the web service's JSON strictly, reads typed fields with range checks, and trims,
 * lower-cases and serialises typed texts. parse runs the json_depth check before the nlohmann
 * parser and, with unique_keys, feeds that parser's callback to a KeyWatch that keeps one key list
 * per open object. The text helpers share next_char, which turns any broken UTF-8 byte into U+FFFD
 * and moves on by one byte, so their loops always make progress.
 */
#include "webjson.hpp"

#include "json_depth.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <vector>

namespace qm::webjson {

namespace {

// Marks a parse as failed when an object repeats one of its keys. An object's keys are sorted when it
// closes, so a reply with very many keys still costs only n log n.
struct KeyWatch {
    std::vector<std::vector<std::string>> objects;
    bool repeated = false;

    // Called by the parser for every event; it always returns true so nothing is dropped, and only
    // records a repeat for parse to reject afterwards.
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        switch (event) {
            case E::object_start: objects.emplace_back(); break;
            case E::object_end:
                if (!objects.empty()) {
                    auto& keys = objects.back();
                    std::sort(keys.begin(), keys.end());
                    // After sorting, equal keys sit side by side, so one adjacent scan finds any
                    // repeat: keys b, a, b sort to a, b, b.
                    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) repeated = true;
                    objects.pop_back();
                }
                break;
            case E::key:
                if (!objects.empty() && parsed.is_string()) objects.back().push_back(parsed.get_ref<const std::string&>());
                break;
            default: break;
        }
        return true;
    }
};

// Unsigned-stored values are compared with the maximum alone and signed ones with both bounds, so
// -1 read into uint32 fails for being below 0, and 3000000000 fails for int32.
template <class Int>
bool read_int(const Json& v, Int& out) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
        out = static_cast<Int>(u);
        return true;
    }
    const auto i = v.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
        return false;
    out = static_cast<Int>(i);
    return true;
}

// Decodes one character; a broken sequence counts as one byte that is no white space.
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Sequence length from the lead byte: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or any other lead gives 0.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        // A non-continuation byte inside the sequence marks only the lead byte as broken, so the
        // next call starts at the byte that interrupted it.
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

locale_t utf8_locale() {
    // Created once on first use; if newlocale fails it gives a null locale, and lower then folds
    // only ASCII.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::optional<Json> parse(std::string_view text, bool unique_keys) {
    if (!json_depth::within(text)) return std::nullopt;
    KeyWatch watch;
    Json v;
    if (unique_keys) {
        // The last argument turns off exceptions, so a syntax error yields a discarded value
        // instead of throwing.
        v = Json::parse(text.begin(), text.end(), std::ref(watch), false);
    } else {
        v = Json::parse(text.begin(), text.end(), nullptr, false);
    }
    if (v.is_discarded() || watch.repeated) return std::nullopt;
    return v;
}

bool read(const Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read(const Json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    // Finite doubles beyond the float range, such as 1e39, are refused rather than cast to
    // infinity.
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) return false;
    out = static_cast<float>(d);
    return true;
}

bool read(const Json& v, std::uint32_t& out) { return read_int(v, out); }
bool read(const Json& v, std::int32_t& out) { return read_int(v, out); }

bool read(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read_pos(const Json& v, float (&out)[3]) {
    if (!v.is_array() || v.size() != 3) return false;
    float p[3];
    for (int i = 0; i < 3; ++i)
        if (!read(v[i], p[i]) || std::fabs(p[i]) > MAX_COORD) return false;
    for (int i = 0; i < 3; ++i) out[i] = p[i];
    return true;
}

Json f32(float v) {
    if (!std::isfinite(v)) return nullptr;
    char buf[32];
    // to_chars without a precision gives the shortest text that reads back to the same float;
    // parsing it as a double makes the dump show 0.1f as 0.1 rather than 0.10000000149011612.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    return std::strtod(buf, nullptr);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim(std::string_view text) {
    // begin starts past the end and end at zero, so text with no non-space character gives begin
    // >= end and an empty result.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (!is_space(next_char(text, i))) {
            begin = std::min(begin, at);
            end = i;
        }
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool has_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (is_space(next_char(text, i))) return true;
    return false;
}

std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t loc = utf8_locale();
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = next_char(text, i);
        // A real U+FFFD in the input is three bytes long while a broken byte advances i by one, so
        // the length tells them apart.
        if (c == 0xFFFD && !(i - at == 3)) {  // a broken byte stays as it was
            out.append(text.substr(at, i - at));
            continue;
        }
        char32_t l = c;
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') l = c + 32;
        } else if (loc) {
            l = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
        }
        append_utf8(out, l);
    }
    return out;
}

// Indent -1 gives one line with no added spaces, and ensure_ascii false keeps non-ASCII characters
// as UTF-8 rather than escapes.
std::string compact(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace qm::webjson
