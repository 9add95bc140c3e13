#pragma once
// The cells of one chunk kept by 16-row section. A section whose cells all hold one value keeps only
// that value, so the open sky above the ground and every chunk not lit yet cost next to nothing.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace qm {

template <typename T>
class SectionCells {
public:
    static constexpr std::size_t SECTION = 4096;  // 16 rows of 16 × 16, index y·256 + z·16 + x
    static constexpr std::size_t SECTIONS = 8;
    static constexpr std::size_t CELLS = SECTION * SECTIONS;

    SectionCells() = default;
    explicit SectionCells(T value) { fill(value); }
    SectionCells(const SectionCells& other) { *this = other; }
    SectionCells& operator=(const SectionCells& other) {
        if (this == &other) return *this;
        fill_ = other.fill_;
        for (std::size_t s = 0; s < SECTIONS; ++s) {
            cells_[s].reset();
            if (other.cells_[s]) {
                cells_[s] = std::make_unique_for_overwrite<T[]>(SECTION);
                std::copy_n(other.cells_[s].get(), SECTION, cells_[s].get());
            }
        }
        return *this;
    }
    SectionCells(SectionCells&&) noexcept = default;
    SectionCells& operator=(SectionCells&&) noexcept = default;

    T operator[](std::size_t i) const {
        const std::size_t s = i / SECTION;
        return cells_[s] ? cells_[s][i % SECTION] : fill_[s];
    }

    // A section gets cells of its own the first time one of them differs from the rest.
    void set(std::size_t i, T value) {
        const std::size_t s = i / SECTION;
        if (!cells_[s]) {
            if (value == fill_[s]) return;
            cells_[s] = std::make_unique_for_overwrite<T[]>(SECTION);
            std::fill_n(cells_[s].get(), SECTION, fill_[s]);
        }
        cells_[s][i % SECTION] = value;
    }

    void fill(T value) {
        fill_.fill(value);
        for (auto& c : cells_) c.reset();
    }

    // One section's cells from `values`, kept as a single value when they are all alike.
    void assign_section(std::size_t s, std::span<const T, SECTION> values) {
        const T first = values[0];
        if (std::all_of(values.begin(), values.end(), [first](T v) { return v == first; })) {
            cells_[s].reset();
            fill_[s] = first;
            return;
        }
        if (!cells_[s]) cells_[s] = std::make_unique_for_overwrite<T[]>(SECTION);
        std::copy(values.begin(), values.end(), cells_[s].get());
    }

    void assign(std::span<const T, CELLS> values) {
        for (std::size_t s = 0; s < SECTIONS; ++s) assign_section(s, values.subspan(s * SECTION).template first<SECTION>());
    }

    void copy_to(std::span<T, CELLS> out) const {
        for (std::size_t s = 0; s < SECTIONS; ++s) {
            T* to = out.data() + s * SECTION;
            if (cells_[s]) {
                std::copy_n(cells_[s].get(), SECTION, to);
            } else {
                std::fill_n(to, SECTION, fill_[s]);
            }
        }
    }

    // The cells of section s, or nullptr when all of them hold `value_of(s)`.
    const T* section(std::size_t s) const { return cells_[s].get(); }
    T value_of(std::size_t s) const { return fill_[s]; }

    // Sections holding cells of their own.
    std::size_t owned_sections() const {
        return std::size_t(std::count_if(cells_.begin(), cells_.end(), [](const auto& c) { return c != nullptr; }));
    }

    // Equal when every cell holds the same value, however each side keeps it.
    friend bool operator==(const SectionCells& a, const SectionCells& b) {
        for (std::size_t i = 0; i < CELLS; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }

private:
    std::array<T, SECTIONS> fill_{};
    std::array<std::unique_ptr<T[]>, SECTIONS> cells_;
};

}  // namespace qm
