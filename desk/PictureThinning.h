// Keeps a picture's marks few enough to draw, however many points arrive: memory and the
// picture's size stay bounded while points are streamed in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zaniq {

// At most this many marks of one kind (moves, points, regions) are drawn. Up to it every
// item is kept; beyond it the extent the items reach is cut into at most this many
// square-ish cells and each cell keeps the item of the largest weight that fell into it
// (the first on a tie).
constexpr std::size_t kPictureMaxMarks = 2500;

// A panel is drawn around its area grown by the marks up to this many times the area's
// longer side beyond it; marks farther out are cut off at the panel's edge.
constexpr double kPictureReach = 0.5;

template <typename T>
class Thinned {
    // Fine cells over the first items' extent, per mark shown.
    static constexpr double kFineCells = 3.6;

  public:
    // `reach`: how far beyond the area, in its longer side, items are still drawn. Once
    // thinning starts, items farther out are counted (Beyond) and items without a position
    // only seen: neither is kept.
    Thinned(double left, double top, double width, double height, double reach)
        : areaLeft_(left),
          areaTop_(top),
          areaWidth_(std::max(width, 1.0)),
          areaHeight_(std::max(height, 1.0)) {
        double margin = reach * std::max(areaWidth_, areaHeight_);
        limitLeft_ = areaLeft_ - margin;
        limitTop_ = areaTop_ - margin;
        limitRight_ = areaLeft_ + areaWidth_ + margin;
        limitBottom_ = areaTop_ + areaHeight_ + margin;
    }

    void Add(const T& item, double x, double y, double weight) {
        Entry e{item, x, y, weight, seen_};
        ++seen_;
        if (cells_.empty()) {
            if (items_.size() < kPictureMaxMarks) {
                items_.push_back(e);
                return;
            }
            startCells();
        }
        toCell(e);
    }

    // Calls f(item) for every item kept, in the order they came or cell by cell. The item
    // lives only for the call: keep a copy, not its address.
    template <typename F>
    void ForEach(F f) const {
        for (const Entry& e : items_) {
            f(e.item);
        }
        for (const Cell& c : shownCells().cells) {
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
        return used(shownCells().cells);
    }
    bool IsThinned() const { return !cells_.empty(); }
    // Items left out, once thinned, because they lie beyond the reach.
    std::size_t Beyond() const { return beyond_; }
    // The cells' size in the area's units, for the picture's note.
    double CellWidth() const { return cellWidth_ * shownCells().scale; }
    double CellHeight() const { return cellHeight_ * shownCells().scale; }

  private:
    struct Entry {
        T item;
        double x;
        double y;
        double weight;
        std::size_t order;
    };
    struct Cell {
        bool used = false;
        Entry entry{};
    };

    bool drawable(double x, double y) const {
        return x >= limitLeft_ && x <= limitRight_ && y >= limitTop_ && y <= limitBottom_;
    }

    // The cells are sized from the extent the items kept so far reach (never less than the
    // area, which is drawn anyway); an item beyond them later coarsens the cells (grow).
    void startCells() {
        double left = areaLeft_;
        double top = areaTop_;
        double right = areaLeft_ + areaWidth_;
        double bottom = areaTop_ + areaHeight_;
        for (const Entry& e : items_) {
            if (drawable(e.x, e.y)) {
                left = std::min(left, e.x);
                top = std::min(top, e.y);
                right = std::max(right, e.x);
                bottom = std::max(bottom, e.y);
            }
        }
        double width = right - left;
        double height = bottom - top;
        // Cells a few times finer than shown, so that the picture can merge them to about
        // kPictureMaxMarks in use (shownCells), with room for a few items a little beyond.
        double fine = kFineCells * static_cast<double>(kPictureMaxMarks);
        double side = std::sqrt(width * height / fine);
        std::size_t most = wholePart(fine, kPictureMaxMarks * 4);
        std::size_t columns = std::max<std::size_t>(1, wholePart(width / side, most));
        std::size_t rows = std::max<std::size_t>(1, most / columns);
        cellWidth_ = width / static_cast<double>(columns);
        cellHeight_ = height / static_cast<double>(rows);
        // The extent in the middle of cells as wide again each way; items beyond them
        // coarsen the cells (grow), so that the memory stays bounded.
        columns_ = 2 * columns;
        rows_ = 2 * rows;
        left_ = left - static_cast<double>(columns / 2) * cellWidth_;
        top_ = top - static_cast<double>(rows / 2) * cellHeight_;
        cells_.resize(columns_ * rows_);
        for (const Entry& e : items_) {
            toCell(e);
        }
        items_.clear();
        items_.shrink_to_fit();
    }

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

    // The cell column (row) of v, or false when v lies before or after the cells. The far
    // edge belongs to the last cell.
    static bool index(double v, double origin, double size, std::size_t count, std::size_t* i) {
        double at = (v - origin) / size;
        if (!(at >= 0.0) || at > static_cast<double>(count)) {
            return false;
        }
        *i = wholePart(at, count - 1);
        return true;
    }

    // The cells merged m x m, m as small as keeps kPictureMaxMarks of them or fewer in use.
    struct Shown {
        std::vector<Cell> cells;
        double scale;
    };
    Shown shownCells() const {
        Shown shown{cells_, 1.0};
        for (std::size_t m = 2; used(shown.cells) > kPictureMaxMarks; ++m) {
            shown.cells = merged(cells_, columns_, rows_, m, 0, 0, (columns_ + m - 1) / m,
                                 (rows_ + m - 1) / m);
            shown.scale = static_cast<double>(m);
        }
        return shown;
    }

    static std::size_t used(const std::vector<Cell>& cells) {
        return static_cast<std::size_t>(
            std::count_if(cells.begin(), cells.end(), [](const Cell& c) { return c.used; }));
    }

    // Cells `factor` times the size, the old ones shifted by a multiple of `factor` of them
    // so that their edges stay on the new ones': each new cell keeps what one cell of its
    // size would have kept.
    static std::vector<Cell> merged(const std::vector<Cell>& cells, std::size_t columns,
                                    std::size_t rows, std::size_t factor, std::size_t shiftX,
                                    std::size_t shiftY, std::size_t newColumns,
                                    std::size_t newRows) {
        std::vector<Cell> out(newColumns * newRows);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < columns; ++c) {
                const Cell& old = cells[r * columns + c];
                if (old.used) {
                    keep(out[(r + shiftY) / factor * newColumns + (c + shiftX) / factor],
                         old.entry);
                }
            }
        }
        return out;
    }

    // Doubles the cells' size, the old cells in the middle of the new ones, or at their
    // far side when the item lies before them.
    void grow(double x, double y) {
        auto shift = [](std::size_t count, bool before) {
            std::size_t middle = count / 2 - count / 2 % 2;
            return before ? std::max<std::size_t>(2, middle) : middle;
        };
        std::size_t shiftX = shift(columns_, x < left_);
        std::size_t shiftY = shift(rows_, y < top_);
        cells_ = merged(cells_, columns_, rows_, 2, shiftX, shiftY, columns_, rows_);
        left_ -= static_cast<double>(shiftX) * cellWidth_;
        top_ -= static_cast<double>(shiftY) * cellHeight_;
        cellWidth_ *= 2.0;
        cellHeight_ *= 2.0;
    }

    static void keep(Cell& c, const Entry& e) {
        if (!c.used || e.weight > c.entry.weight ||
            (e.weight == c.entry.weight && e.order < c.entry.order)) {
            c.used = true;
            c.entry = e;
        }
    }

    void toCell(const Entry& e) {
        if (!drawable(e.x, e.y)) {
            beyond_ += std::isfinite(e.x) && std::isfinite(e.y) ? 1 : 0;
            return;
        }
        std::size_t c = 0;
        std::size_t r = 0;
        while (!index(e.x, left_, cellWidth_, columns_, &c) ||
               !index(e.y, top_, cellHeight_, rows_, &r)) {
            grow(e.x, e.y);
        }
        keep(cells_[r * columns_ + c], e);
    }

    double areaLeft_;
    double areaTop_;
    double areaWidth_;
    double areaHeight_;
    double limitLeft_;
    double limitTop_;
    double limitRight_;
    double limitBottom_;
    // The cells: columns_ x rows_ of them from (left_, top_).
    double left_ = 0.0;
    double top_ = 0.0;
    double cellWidth_ = 1.0;
    double cellHeight_ = 1.0;
    std::size_t columns_ = 1;
    std::size_t rows_ = 1;
    std::size_t seen_ = 0;
    std::size_t beyond_ = 0;
    std::vector<Entry> items_;
    std::vector<Cell> cells_;
};

}  // namespace zaniq
