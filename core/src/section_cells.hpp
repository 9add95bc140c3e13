#pragma once
// The cells of one chunk kept by 16-row section. A section whose cells all hold one value keeps only
// that value, so the open sky above the ground and every chunk not lit yet cost next to nothing. A
// section of at most 16 values keeps a list of them and half a byte a cell, as nearly every section of
// blocks does (dirt, stone, ores, water and air under the surface).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace qm {

template <typename T>
class SectionCells {
    static_assert(sizeof(T) == 1, "cells are kept as bytes");

public:
    static constexpr std::size_t SECTION = 4096;  // 16 rows of 16 × 16, index y·256 + z·16 + x
    static constexpr std::size_t SECTIONS = 8;
    static constexpr std::size_t CELLS = SECTION * SECTIONS;

    SectionCells() = default;
    explicit SectionCells(T value) { fill(value); }
    SectionCells(const SectionCells& other) { *this = other; }
    SectionCells& operator=(const SectionCells& other) {
        if (this == &other) return *this;
        // Copying into cells of the same shape reuses their room: meshing copies chunks this way.
        for (std::size_t s = 0; s < SECTIONS; ++s) {
            Section& to = sections_[s];
            const Section& from = other.sections_[s];
            const std::size_t had = to.bytes ? to.byte_count() : 0;
            to.values = from.values;
            to.count = from.count;
            if (!from.bytes) {
                to.bytes.reset();
                continue;
            }
            const std::size_t n = from.byte_count();
            if (had != n) to.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            std::copy_n(from.bytes.get(), n, to.bytes.get());
        }
        return *this;
    }
    SectionCells(SectionCells&&) noexcept = default;
    SectionCells& operator=(SectionCells&&) noexcept = default;

    T operator[](std::size_t i) const { return sections_[i / SECTION].get(i % SECTION); }

    // A section gets cells of its own the first time one of them differs from the rest, and a byte a
    // cell once it holds more than 16 values.
    void set(std::size_t i, T value) {
        Section& sec = sections_[i / SECTION];
        const std::size_t j = i % SECTION;
        if (!sec.bytes) {
            if (value == sec.values[0]) return;
            sec.bytes = std::make_unique<std::uint8_t[]>(SECTION / 2);  // every cell the first value
            sec.count = 1;
        }
        if (sec.count == 0) {
            sec.bytes[j] = byte_of(value);
            return;
        }
        std::size_t k = sec.find(value);
        if (k == sec.count) {
            if (sec.count == PALETTE) {
                sec.widen();
                sec.bytes[j] = byte_of(value);
                return;
            }
            sec.values[sec.count++] = value;
        }
        sec.put(j, k);
    }

    void fill(T value) {
        for (Section& sec : sections_) sec = Section{{value}, 1, nullptr};
    }

    // One section's cells from `values`, kept as compactly as they allow.
    void assign_section(std::size_t s, std::span<const T, SECTION> values) {
        Section& sec = sections_[s];
        const std::size_t had = sec.bytes ? sec.byte_count() : 0;
        const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(values.data());
        // Sections of one value throughout are the common case (open sky, solid rock): a word compare
        // settles them without the palette.
        if (all_same(data)) {
            sec.values[0] = values[0];
            sec.count = 1;
            sec.bytes.reset();
            return;
        }
        std::array<std::uint8_t, 256> place;  // of each byte among sec.values; 0xFF: not there yet
        place.fill(0xFF);
        sec.count = 0;
        bool wide = false;
        // A word like the one before it brings no new value.
        std::uint64_t previous = ~word_at(data, 0);
        for (std::size_t i = 0; i < SECTION && !wide; i += 8) {
            const std::uint64_t w = word_at(data, i);
            if (w == previous) continue;
            previous = w;
            for (std::size_t j = i; j < i + 8; ++j) {
                std::uint8_t& p = place[data[j]];
                if (p != 0xFF) continue;
                if (sec.count == PALETTE) {
                    wide = true;
                    break;
                }
                p = sec.count;
                sec.values[sec.count++] = values[j];
            }
        }
        // Cells of the same size as before keep their room.
        if (wide) {
            sec.count = 0;
            if (had != SECTION) sec.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(SECTION);
            std::memcpy(sec.bytes.get(), data, SECTION);
        } else {
            if (had != SECTION / 2) sec.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(SECTION / 2);
            for (std::size_t j = 0; j < SECTION; j += 2)
                sec.bytes[j / 2] = std::uint8_t(place[data[j]] | place[data[j + 1]] << 4);
        }
    }

    void assign(std::span<const T, CELLS> values) {
        for (std::size_t s = 0; s < SECTIONS; ++s) assign_section(s, values.subspan(s * SECTION).template first<SECTION>());
    }

    // The cells of section s as bytes, one per place of `out`.
    void copy_section(std::size_t s, std::uint8_t* out) const { copy_rows(s, out, 16, 256); }

    // The cells of section s a row of 16 at a time, row (y, z) to out + y·y_step + z·z_step: meshing
    // unpacks straight into its wider grid without a pass through a section-sized buffer.
    void copy_rows(std::size_t s, std::uint8_t* out, std::ptrdiff_t z_step, std::ptrdiff_t y_step) const {
        const Section& sec = sections_[s];
        // Calls `row(r, dst)` for the 256 rows in order.
        auto each_row = [&](auto&& row) {
            for (std::size_t y = 0; y < 16; ++y, out += y_step) {
                std::uint8_t* dst = out;
                for (std::size_t z = 0; z < 16; ++z, dst += z_step) row(y * 16 + z, dst);
            }
        };
        if (!sec.bytes) {
            const std::uint64_t w = 0x0101010101010101ULL * byte_of(sec.values[0]);
            each_row([&](std::size_t, std::uint8_t* dst) {
                std::memcpy(dst, &w, 8);
                std::memcpy(dst + 8, &w, 8);
            });
        } else if (sec.count == 0) {
            each_row([&](std::size_t r, std::uint8_t* dst) { std::memcpy(dst, sec.bytes.get() + r * 16, 16); });
        } else {
            // Each packed byte stands for two cells: look both up at once. Only the places below `count`
            // occur, so the pairs of the others are left unset.
            std::array<std::array<std::uint8_t, 2>, 256> pairs;
            for (std::size_t hi = 0; hi < sec.count; ++hi)
                for (std::size_t lo = 0; lo < 16; ++lo) pairs[hi * 16 + lo] = {byte_of(sec.values[lo]), byte_of(sec.values[hi])};
            each_row([&](std::size_t r, std::uint8_t* dst) {
                const std::uint8_t* src = sec.bytes.get() + r * 8;
                for (std::size_t j = 0; j < 8; ++j) std::memcpy(dst + 2 * j, pairs[src[j]].data(), 2);
            });
        }
    }

    void copy_to(std::span<T, CELLS> out) const {
        for (std::size_t s = 0; s < SECTIONS; ++s)
            copy_section(s, reinterpret_cast<std::uint8_t*>(out.data() + s * SECTION));
    }

    // Sections holding cells of their own.
    std::size_t owned_sections() const {
        return std::size_t(std::count_if(sections_.begin(), sections_.end(), [](const Section& s) { return s.bytes != nullptr; }));
    }
    // Bytes the sections' own cells take.
    std::size_t cell_bytes() const {
        std::size_t n = 0;
        for (const Section& s : sections_) n += s.bytes ? s.byte_count() : 0;
        return n;
    }

    // Equal when every cell holds the same value, however each side keeps it.
    friend bool operator==(const SectionCells& a, const SectionCells& b) {
        for (std::size_t i = 0; i < CELLS; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t PALETTE = 16;

    static std::uint8_t byte_of(T v) {
        std::uint8_t b;
        std::memcpy(&b, &v, 1);
        return b;
    }
    static std::uint64_t word_at(const std::uint8_t* p, std::size_t i) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        return w;
    }
    static bool all_same(const std::uint8_t* p) {
        const std::uint64_t first = 0x0101010101010101ULL * p[0];
        std::uint64_t differ = 0;
        for (std::size_t i = 0; i < SECTION; i += 8) differ |= word_at(p, i) ^ first;
        return differ == 0;
    }
    static T from_byte(std::uint8_t b) {
        T v;
        std::memcpy(&v, &b, 1);
        return v;
    }

    // No cells: every cell is values[0]. count 0: a byte a cell. Otherwise half a byte a cell, the
    // place of its value among the first `count` of values.
    struct Section {
        std::array<T, PALETTE> values{};
        std::uint8_t count = 1;
        std::unique_ptr<std::uint8_t[]> bytes;

        std::size_t byte_count() const { return count == 0 ? SECTION : SECTION / 2; }
        std::size_t find(T v) const {
            std::size_t k = 0;
            while (k < count && values[k] != v) ++k;
            return k;
        }
        T get(std::size_t j) const {
            if (!bytes) return values[0];
            if (count == 0) return from_byte(bytes[j]);
            return values[bytes[j / 2] >> (j % 2 * 4) & 15];
        }
        void put(std::size_t j, std::size_t k) {
            std::uint8_t& b = bytes[j / 2];
            const unsigned shift = unsigned(j % 2 * 4);
            b = std::uint8_t((b & ~(15u << shift)) | k << shift);
        }
        void widen() {
            auto wide = std::make_unique_for_overwrite<std::uint8_t[]>(SECTION);
            for (std::size_t j = 0; j < SECTION; ++j) wide[j] = byte_of(get(j));
            bytes = std::move(wide);
            count = 0;
        }
    };
    std::array<Section, SECTIONS> sections_;
};

}  // namespace qm
