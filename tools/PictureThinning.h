// Keeps a picture's marks few enough to draw, however many points arrive: memory and the
// picture's size stay bounded while points are streamed in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zaniq {

// At most this many marks of one kind (moves, points, regions) are drawn. Up to it every
// item is kept; beyond it the area is cut into at most this many square-ish cells and each
// cell keeps the item of the largest weight that fell into it (the first on a tie).
constexpr std::size_t kPictureMaxMarks = 2500;

template <typename T>
class Thinned {
  public:
    // The area the cells cover; items beyond it count for the nearest border cell.
    Thinned(double left, double top, double width, double height)
        : left_(left), top_(top), width_(std::max(width, 1.0)), height_(std::max(height, 1.0)) {
        double side = std::sqrt(width_ * height_ / static_cast<double>(kPictureMaxMarks));
        columns_ = std::max<std::size_t>(1, wholePart(width_ / side, kPictureMaxMarks));
        rows_ = std::max<std::size_t>(1, kPictureMaxMarks / columns_);
    }

    void Add(const T& item, double x, double y, double weight) {
        ++seen_;
        if (cells_.empty()) {
            if (items_.size() < kPictureMaxMarks) {
                items_.push_back(Entry{item, x, y, weight});
                return;
            }
            cells_.resize(columns_ * rows_);
            for (const Entry& e : items_) {
                toCell(e);
            }
            items_.clear();
            items_.shrink_to_fit();
        }
        toCell(Entry{item, x, y, weight});
    }

    // Calls f(item) for every item kept, in the order they came or cell by cell.
    template <typename F>
    void ForEach(F f) const {
        for (const Entry& e : items_) {
            f(e.item);
        }
        for (const Cell& c : cells_) {
            if (c.used) {
                f(c.entry.item);
            }
        }
    }

    std::size_t Seen() const { return seen_; }
    std::size_t Kept() const {
        if (cells_.empty()) {
            return items_.size();
        }
        return static_cast<std::size_t>(
            std::count_if(cells_.begin(), cells_.end(), [](const Cell& c) { return c.used; }));
    }
    bool IsThinned() const { return !cells_.empty(); }
    // The cells' size in the area's units, for the picture's note.
    double CellWidth() const { return width_ / static_cast<double>(columns_); }
    double CellHeight() const { return height_ / static_cast<double>(rows_); }

  private:
    struct Entry {
        T item;
        double x;
        double y;
        double weight;
    };
    struct Cell {
        bool used = false;
        Entry entry{};
    };

    // The whole part of v, within 0 .. most; NaN gives 0.
    static std::size_t wholePart(double v, std::size_t most) {
        if (!(v > 0.0)) {
            return 0;
        }
        if (v >= static_cast<double>(most)) {
            return most;
        }
        return static_cast<std::size_t>(v);
    }

    // Far-away positions go to a border cell.
    static std::size_t index(double v, double origin, double size, std::size_t count) {
        return wholePart((v - origin) / size * static_cast<double>(count), count - 1);
    }

    void toCell(const Entry& e) {
        Cell& c = cells_[index(e.y, top_, height_, rows_) * columns_ +
                         index(e.x, left_, width_, columns_)];
        if (!c.used || e.weight > c.entry.weight) {
            c.used = true;
            c.entry = e;
        }
    }

    double left_;
    double top_;
    double width_;
    double height_;
    std::size_t columns_ = 1;
    std::size_t rows_ = 1;
    std::size_t seen_ = 0;
    std::vector<Entry> items_;
    std::vector<Cell> cells_;
};

}  // namespace zaniq
