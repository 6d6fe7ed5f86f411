#include "PictureLabels.h"

#include <algorithm>
#include <cmath>

namespace zaniq {
namespace {

bool intersect(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const Box& inner, const Box& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// A text's drawn box, as browsers measure it: 1.3 em high, 0.37 em of it below the
// baseline; a little more keeps labels clear.
constexpr double kLineHeight = 1.35;

}  // namespace

LabelPlacer::LabelPlacer(Box bounds, double fontSize) : bounds_(bounds), font_(fontSize) {}

void LabelPlacer::Mark(double x, double y, double radius) {
    if (std::isfinite(x) && std::isfinite(y)) {
        marks_.push_back(Box{x - radius, y - radius, x + radius, y + radius});
    }
}

// Sans-serif digits and lower case letters are about 0.55 em wide; a little more keeps
// labels clear of marks in any font the viewer picks.
double LabelPlacer::TextWidth(const std::string& text) const {
    return 0.62 * font_ * static_cast<double>(text.size());
}

double LabelPlacer::Baseline(const Box& box) const {
    return box.bottom - 0.4 * font_;
}

int LabelPlacer::overlaps(const Box& box) const {
    // Text over text reads as neither; a label over a mark hides only the mark.
    constexpr int kLabelCost = 1000;
    int n = 0;
    for (const Box& t : marks_) {
        n += intersect(box, t) ? 1 : 0;
    }
    for (const Box& t : labels_) {
        n += intersect(box, t) ? kLabelCost : 0;
    }
    return n;
}

Box LabelPlacer::best(const std::vector<Box>& candidates) {
    const Box* chosen = nullptr;
    int fewest = 0;
    for (const Box& c : candidates) {
        if (!inside(c, bounds_)) {
            continue;
        }
        int n = overlaps(c);
        if (chosen == nullptr || n < fewest) {
            chosen = &c;
            fewest = n;
        }
        if (n == 0) {
            break;
        }
    }
    Box box = chosen != nullptr ? *chosen : candidates.front();
    labels_.push_back(box);
    return box;
}

Box LabelPlacer::NearPoint(const std::string& text, double x, double y, double dx, double dy,
                           double radius) {
    double w = TextWidth(text);
    double h = kLineHeight * font_;
    double start = std::atan2(dy, dx);
    if (!std::isfinite(start)) {
        start = 0.0;
    }
    // Sixteen directions, nearest to the preferred one first, at three distances.
    std::vector<Box> candidates;
    for (double clear : {radius + 0.4 * font_, radius + 1.5 * font_, radius + 3.0 * font_}) {
        for (int k = 0; k < 16; ++k) {
            double turn = (k % 2 == 0 ? 1 : -1) * ((k + 1) / 2) * (M_PI / 8.0);
            double ux = std::cos(start + turn);
            double uy = std::sin(start + turn);
            // Out along the direction until the box is `clear` beyond the point on one axis.
            double tx = std::fabs(ux) > 1e-9 ? (0.5 * w + clear) / std::fabs(ux) : HUGE_VAL;
            double ty = std::fabs(uy) > 1e-9 ? (0.5 * h + clear) / std::fabs(uy) : HUGE_VAL;
            double t = std::min(tx, ty);
            double cx = x + ux * t;
            double cy = y + uy * t;
            candidates.push_back(Box{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
        }
    }
    return best(candidates);
}

Box LabelPlacer::NearRectangle(const std::string& text, const Box& r) {
    double w = TextWidth(text);
    double h = kLineHeight * font_;
    // Clear of a dot on the rectangle's corner.
    double gap = 0.5 * font_;
    std::vector<Box> candidates;
    // Along the top and bottom edges, outside then inside, from the left corner on.
    const double rows[] = {r.top - gap - h, r.bottom + gap, r.top + gap, r.bottom - gap - h};
    for (double top : rows) {
        double first = r.left + gap;
        double room = r.right - gap - w - first;
        if (room <= 0.0) {
            // A label wider than the rectangle: flush with its left or its right edge.
            candidates.push_back(Box{r.left, top, r.left + w, top + h});
            candidates.push_back(Box{r.right - w, top, r.right, top + h});
            continue;
        }
        for (int step = 0; step <= 4; ++step) {
            double left = first + room * step / 4.0;
            candidates.push_back(Box{left, top, left + w, top + h});
        }
    }
    candidates.push_back(Box{r.right + gap, r.top, r.right + gap + w, r.top + h});
    candidates.push_back(Box{r.left - gap - w, r.top, r.left - gap, r.top + h});
    return best(candidates);
}

}  // namespace zaniq
