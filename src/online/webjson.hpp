#pragma once
// Reading and writing the web service's JSON records: strict parsing, typed and validated field
// reads, 32-bit floats in their shortest form, and the Unicode trimming and lower-casing of the
// typed texts that go into requests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::webjson {

using Json = nlohmann::json;

// One JSON value with white space around it and nothing else. With `unique_keys`, a key given
// twice in any object fails the parse (the document model would silently keep the last one).
std::optional<Json> parse(std::string_view text, bool unique_keys);

// Positions from the network must lie within this distance of the origin on every axis.
inline constexpr float MAX_COORD = 30'000'000.0f;

// Each read leaves `out` alone and answers false on a wrong type or a value out of range.
bool read(const Json& v, bool& out);
bool read(const Json& v, float& out);  // any number, finite as a 32-bit float
bool read(const Json& v, std::uint32_t& out);
bool read(const Json& v, std::int32_t& out);
bool read(const Json& v, std::string& out);
bool read_pos(const Json& v, float (&out)[3]);  // [x, y, z], finite and within MAX_COORD

// A key that may be missing (keeping `out`) or must be present.
template <class T>
bool optional_key(const Json& obj, const char* key, T& out) {
    const auto it = obj.find(key);
    return it == obj.end() || read(*it, out);
}
template <class T>
bool required_key(const Json& obj, const char* key, T& out) {
    const auto it = obj.find(key);
    return it != obj.end() && read(*it, out);
}

// A 32-bit float as the number whose shortest text reads back to the same float; null when not finite.
Json f32(float v);

// Unicode white space at both ends removed; full lower-casing of every character.
bool is_space(char32_t c);
std::string trim(std::string_view text);
std::string lower(std::string_view text);
bool has_space(std::string_view text);

// Compact text of a request body; invalid UTF-8 in a typed text is replaced, never thrown.
std::string compact(const Json& body);

}  // namespace qm::webjson
