/*
 * Collects the marks of a warp or crop (moves, points, regions, rectangles, a node lattice) and
 * writes them as one self-contained SVG text. OfFrame or OfCrop fixes the input area, the adding
 * methods store marks and running totals, and Text turns the whole state into a picture without
 * changing it. Crop has to come before the output points, because it replaces their collection.
 * Text computes its layout in input pixels and leaves shifting, scaling and cutting to Pen, which
 * is why Pen must be placed before the first element is written.
 */
#include "SvgPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "WarpRecord.h"

namespace zaniq {
namespace {

std::string num(double v) {
    // Far beyond any panel, where the clip hides it anyway; keeps every number short.
    v = std::max(-1e12, std::min(v, 1e12));
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

// Works in one pass over the input, so the ampersand of an entity it has just written is not
// escaped again: a<b becomes a&lt;b.
std::string escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// A fixed number of decimals; snprintf cuts the text at 63 characters rather than overrun the
// buffer.
std::string fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// Counts significant digits instead of decimals, so small values keep their leading figures:
// 0.00456 with two digits gives 0.0046.
std::string general(double v, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    return buffer;
}

// "63.3 px", "0.26 px": enough digits to tell the labelled moves apart.
std::string pixels(double v) {
    // Below 0.01 two decimals would read 0.00, so the number of significant digits is fixed
    // instead: 0.00456 becomes "0.0046 px".
    return (v >= 10.0 ? fixed(v, 1) : v >= 0.01 ? fixed(v, 2) : general(v, 2)) + " px";
}

std::string count(std::size_t n) {
    return std::to_string(n);
}

std::string rectangleText(const ZANRectangle& r) {
    return "[" + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.width) + " " + std::to_string(r.height) + "]";
}

// Euclid's algorithm; the result is positive for the positive sides aspectText passes, so it can
// be divided by.
long long gcd(long long a, long long b) {
    while (b != 0) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// "16:9" when the sides reduce to small whole numbers, "1.779:1" otherwise.
std::string aspectText(long long w, long long h) {
    // 1920 x 1080 has the common divisor 120 and reads 16:9. 1366 x 768 only reduces to 683:384,
    // beyond the limit of 64, and reads 1.779:1. A side of zero or less gives "none", which also
    // keeps the division below away from zero.
    if (w > 0 && h > 0) {
        long long g = gcd(w, h);
        if (w / g <= 64 && h / g <= 64) {
            return std::to_string(w / g) + ":" + std::to_string(h / g);
        }
        return fixed(static_cast<double>(w) / static_cast<double>(h), 3) + ":1";
    }
    return "none";
}

// Arrows are drawn this many times longer than the moves: 1, 2 or 5 times a power of ten,
// so that the largest move reaches about `target`. Never shorter than the move, and at
// most 1000 times, so rounding noise does not become a picture of its own.
double moveScale(double largest, double target) {
    // The negated test covers a largest move of 0 and NaN, neither of which can be divided by
    // usefully. Past this line target / largest is above 1, so k is above 1 and the result cannot
    // fall below 1.
    if (!(largest > 0.0) || largest >= target) {
        return 1.0;
    }
    // The largest such number up to half as much again as the exact factor.
    double k = std::min(1.5 * target / largest, 1000.0);
    // Splits k into a power of ten and a leading figure from 1 up to 10. For a largest move of 4
    // and a target of 100, k is 37.5, the power 10 and the lead 3.75, so the factor is 20 and the
    // arrow is drawn 80 long.
    double power = std::pow(10.0, std::floor(std::log10(k)));
    double lead = k / power;
    return (lead >= 5.0 ? 5.0 : lead >= 2.0 ? 2.0 : 1.0) * power;
}

std::string scaleText(double k) {
    return k >= 1.0 ? fixed(k, 0) : general(k, 6);
}

bool finite(ZANPointF p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The drawn extent of a panel: its area, grown by the marks within `reach` of it, so one
// far-away point does not shrink the frame to a dot (it is cut off at the panel's edge).
struct Extent {
    Box area;
    Box box;
    // Distance beyond the area up to which a mark may still enlarge the box.
    double reach;
    void Grow(double x, double y) {
        // Written as a negated range test so that a NaN coordinate is dropped as well; taken into
        // the box it could spoil the panel's size.
        if (!(x >= area.left - reach && x <= area.right + reach && y >= area.top - reach &&
              y <= area.bottom + reach)) {
            return;
        }
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
    }
    // Offers two opposite corners, each tested by itself, so a rectangle with one far corner can
    // still grow the box by its near one. The sums are made in doubles because integer ones could
    // overflow.
    void Grow(const ZANRectangle& r) {
        Grow(r.left, r.top);
        Grow(static_cast<double>(r.left) + r.width, static_cast<double>(r.top) + r.height);
    }
};

// Elements of the picture, with the sizes every mark shares so the legend's marks are the
// marks drawn. Browsers lose marks whose coordinates reach about 1e7, so a picture of
// far-off coordinates is written shifted and scaled (Place), and marks far outside the
// picture are cut to it or left out.
struct Pen {
    // The sizes are in input pixels, like the layout; scaling happens only when an element is
    // written. Before Place the window is infinite and the scale 1, so nothing is cut or moved.
    double font;
    double stroke;
    double dot;
    double originX = 0.0;
    double originY = 0.0;
    double scale = 1.0;
    Box window{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};

    // The window is the picture with a margin of its own size on each side. When a window edge
    // lies beyond 1e6, the picture's corner becomes the origin and its longer side 4000 units. For
    // a picture 8000 wide and less high that starts at x = 2000000, the scale is 0.5 and x =
    // 2004000 is written as 2000.
    void Place(const Box& picture) {
        double w = picture.right - picture.left;
        double h = picture.bottom - picture.top;
        window = Box{picture.left - w, picture.top - h, picture.right + w, picture.bottom + h};
        double reach = std::max({std::fabs(window.left), std::fabs(window.top),
                                 std::fabs(window.right), std::fabs(window.bottom)});
        if (reach > 1e6) {
            originX = picture.left;
            originY = picture.top;
            scale = 4000.0 / std::max(w, h);
        }
    }
    // Cuts to the window first, then shifts and scales. Y does the same for the other axis, so a
    // written coordinate stays near the picture however far off the mark is.
    double X(double x) const {
        return (std::max(window.left, std::min(x, window.right)) - originX) * scale;
    }
    double Y(double y) const {
        return (std::max(window.top, std::min(y, window.bottom)) - originY) * scale;
    }
    // For sizes such as radii, line widths and font sizes: scaled but not shifted, unlike X and Y.
    std::string Length(double v) const { return num(v * scale); }
    // False for NaN too, which is how Circle and Cross come to leave out marks without a position.
    // They ask first because cutting the centre to the window would show the mark in a wrong
    // place.
    bool Inside(double x, double y) const {
        return x >= window.left && x <= window.right && y >= window.top && y <= window.bottom;
    }
    std::string At(double x, double y) const { return num(X(x)) + "," + num(Y(y)); }

    std::string Circle(const char* cssClass, double x, double y) const {
        if (!Inside(x, y)) {
            return std::string();
        }
        return "<circle class=\"" + std::string(cssClass) + "\" cx=\"" + num(X(x)) + "\" cy=\"" +
               num(Y(y)) + "\" r=\"" + Length(dot) + "\"/>\n";
    }
    std::string Cross(double x, double y) const {
        if (!Inside(x, y)) {
            return std::string();
        }
        double r = 1.6 * dot;
        return "<path class=\"unmapped\" d=\"M" + At(x - r, y - r) + " L" + At(x + r, y + r) +
               " M" + At(x - r, y + r) + " L" + At(x + r, y - r) + "\"/>\n";
    }
    // Has no Inside test: an end beyond the window is moved onto its edge. The arrow head is
    // attached through the marker defined in Text under the id arrow.
    std::string Arrow(double x1, double y1, double x2, double y2) const {
        return "<line class=\"move\" x1=\"" + num(X(x1)) + "\" y1=\"" + num(Y(y1)) + "\" x2=\"" +
               num(X(x2)) + "\" y2=\"" + num(Y(y2)) + "\" marker-end=\"url(#arrow)\"/>\n";
    }
    // Cuts each edge to the window by itself and takes the size as the difference, so a huge
    // rectangle keeps its visible part. A negative width or height is written as 0. An empty class
    // or a null id leaves the attribute out.
    std::string Rect(const char* cssClass, double x, double y, double w, double h,
                     const char* id = nullptr) const {
        std::string idText = id != nullptr ? " id=\"" + std::string(id) + "\"" : "";
        std::string classText =
            *cssClass != '\0' ? " class=\"" + std::string(cssClass) + "\"" : std::string();
        double left = X(x);
        double top = Y(y);
        return "<rect" + idText + classText + " x=\"" + num(left) + "\" y=\"" + num(top) +
               "\" width=\"" + num(std::max(X(x + w) - left, 0.0)) + "\" height=\"" +
               num(std::max(Y(y + h) - top, 0.0)) + "\"/>\n";
    }
    // A label on a white backing, so a mark or a line beneath it does not hide it.
    std::string Label(const char* cssClass, const Box& box, double baseline,
                      const std::string& text) const {
        return Rect("backing", box.left, box.top, box.right - box.left, box.bottom - box.top) +
               Text(cssClass, box.left, baseline, text);
    }
    // Escapes the text itself, so callers pass it raw. Class names go in unescaped and must be
    // plain names.
    std::string Text(const char* cssClass, double x, double y, const std::string& text) const {
        std::string classText =
            *cssClass != '\0' ? " class=\"" + std::string(cssClass) + "\"" : std::string();
        return "<text" + classText + " x=\"" + num(X(x)) + "\" y=\"" + num(Y(y)) + "\">" +
               escape(text) + "</text>\n";
    }
};

// The arrow head (4 widths of a move's line, twice the base stroke) covers this many base
// strokes of the line's end.
constexpr double kHeadStrokes = 8.0;
// How many of the largest moves carry their length.
constexpr std::size_t kLabelledMoves = 5;
// Up to this many points and regions carry their number.
constexpr std::size_t kNumberedMarks = 12;

}  // namespace

// The size is raised to at least 1, so that Text can divide by it and take ratios. The mark
// collections are built from left_, top_, width_ and height_, so the class has to declare those
// four ahead of them. outputPoints_ starts as a 1 x 1 placeholder until Crop gives the output's
// size.
SvgPicture::SvgPicture(std::string title, double left, double top, double width, double height,
                       bool isFrame)
    : title_(std::move(title)),
      left_(left),
      top_(top),
      width_(std::max(width, 1.0)),
      height_(std::max(height, 1.0)),
      isFrame_(isFrame),
      moves_(left_, top_, width_, height_, kPictureReach),
      unmapped_(left_, top_, width_, height_, kPictureReach),
      points_(left_, top_, width_, height_, kPictureReach),
      outputPoints_(0, 0, 1, 1, 0.0),
      regions_(left_, top_, width_, height_, kPictureReach) {}

// The area is the full frame from (0, 0), and Text draws its outline.
SvgPicture SvgPicture::OfFrame(std::string title, double width, double height) {
    return SvgPicture(std::move(title), 0, 0, width, height, true);
}

// Used when the frame's size is not known: the crop itself becomes the area, and Text draws no
// frame outline.
SvgPicture SvgPicture::OfCrop(std::string title, const ZANRectangle& crop) {
    return SvgPicture(std::move(title), crop.left, crop.top, crop.width, crop.height, false);
}

// Adds nothing when the grid is off, its geometry is unknown or its domain has a zero side, which
// the scaling below divides by. A second call replaces the lattice of the first.
void SvgPicture::Lattice(const OXAWarpsCropTransform& record) {
    unsigned rows = 0;
    unsigned columns = 0;
    if (record.gridEnable != 1u || NodesForGeometry(record.geometry, &rows, &columns) == 0 ||
        record.gridDefinedOn.width == 0u || record.gridDefinedOn.height == 0u) {
        return;
    }
    // Node values are measured from the centre of the grid's domain.
    double gw = record.gridDefinedOn.width;
    double gh = record.gridDefinedOn.height;
    // Scales from the grid's domain to the picture's area. With a domain 2000 wide and an area
    // 4000 wide, sx is 2, and a node value of 500 lands at (500 + 1000) * 2 = 3000.
    double sx = width_ / gw;
    double sy = height_ / gh;
    latticeBounds_ = Box{left_, top_, left_ + width_, top_ + height_};
    latticeRows_ = rows;
    latticeColumns_ = columns;
    latticeNodes_.clear();
    for (unsigned i = 0; i < rows * columns; ++i) {
        const ZANPointF& n = record.gridNodes[i];
        double x = (n.x + gw / 2.0) * sx;
        double y = (n.y + gh / 2.0) * sy;
        if (std::isfinite(x) && std::isfinite(y)) {
            latticeBounds_.left = std::min(latticeBounds_.left, x);
            latticeBounds_.top = std::min(latticeBounds_.top, y);
            latticeBounds_.right = std::max(latticeBounds_.right, x);
            latticeBounds_.bottom = std::max(latticeBounds_.bottom, y);
        }
        // Stored even when it is not finite, because Text finds a node by row * columns + column.
        // Such a node only stays out of the bounds.
        latticeNodes_.push_back(Box{x, y, x, y});
    }
    haveLattice_ = true;
}

// Sorts a move by which end is usable: without a start it is merely counted, without an end its
// start is kept as an unmapped point, and otherwise it is stored with its length, which also ranks
// it when marks are thinned.
void SvgPicture::Move(ZANPointF from, ZANPointF to) {
    if (!finite(from)) {
        ++unplaced_;
        return;
    }
    if (!finite(to)) {
        unmapped_.Add(from, from.x, from.y, 0.0);
        return;
    }
    double length =
        std::hypot(static_cast<double>(to.x) - from.x, static_cast<double>(to.y) - from.y);
    // Taken over every drawable move, including those thinned out later, so the arrow scale and
    // the reported largest move do not depend on the thinning.
    largestMove_ = std::max(largestMove_, length);
    moves_.Add(MoveMark{from, to, length}, from.x, from.y, length);
}

void SvgPicture::Point(ZANPointF at) {
    unplaced_ += finite(at) ? 0 : 1;
    // A point that cannot be drawn still counts, so input and output numbers agree.
    points_.Add(PointMark{at, points_.Seen()}, at.x, at.y, 0.0);
}

// Throws away output points added so far, as the collection is rebuilt for the new output size.
// Call it before OutputPoint.
void SvgPicture::Crop(const ZANRectangle& crop, ZANDimension output) {
    haveCrop_ = true;
    crop_ = crop;
    output_ = output;
    // The output panel shows only the output frame.
    outputPoints_ = Thinned<OutputMark>(0, 0, output.width, output.height, 0.0);
}

// Shows up in the picture only if Crop was called as well.
void SvgPicture::AdjustedCrop(const ZANRectangle& adjusted) {
    haveAdjusted_ = true;
    adjusted_ = adjusted;
}

// The index is read before the point is added, so the first point has index 0 and is labelled #1,
// matching the numbering done in Point.
void SvgPicture::OutputPoint(ZANPoint at) {
    outputPoints_.Add(OutputMark{at, outputPoints_.Seen()}, at.x, at.y, 0.0);
}

// Placed by the centre of its input rectangle. With an empty label the region may be numbered
// instead, see regionLabel in Text.
void SvgPicture::Region(const ZANRectangle& in, const ZANRectangle& out, bool kept,
                        const std::string& label) {
    // Counted apart from the stored marks, so the totals in the figures include regions that
    // thinning leaves out.
    regionsDropped_ += kept ? 0 : 1;
    // A dropped region wins its cell: it is the one worth seeing.
    regions_.Add(RegionMark{in, out, kept, label, regions_.Seen()}, in.left + 0.5 * in.width,
                 in.top + 0.5 * in.height, kept ? 0.0 : 1.0);
}

// The lines appear in the order given, ahead of the counts that Text adds.
void SvgPicture::Figure(const std::string& line) {
    figures_.push_back(line);
}

// Runs in stages that build on one another: sizes from the area and the number of marks, then the
// two panels' boxes, then the words of the text columns and their estimated widths, then the
// outline of the whole picture. Only after that is anything written. The state is not changed, so
// it can be called again after more marks were added.
std::string SvgPicture::Text() const {
    // The longer side sets the sizes. For 4000 it gives a font of about 89, a base stroke of 5 and
    // dots of at most about 22 input pixels.
    const double unit = std::max(width_, height_);
    // Many marks share the area: dots shrink and arrows stay within a few neighbours.
    const double marks = static_cast<double>(std::max<std::size_t>(
        1, std::max(moves_.Kept() + unmapped_.Kept() + points_.Kept(), outputPoints_.Kept())));
    // The side of the square that one mark would have if they were spread evenly; marks is at
    // least 1, so the division holds for an empty picture. With 1200 marks on 4000 x 3000 it is
    // 100, which limits dots to 20 and aims the largest arrow at 200.
    const double spacing = std::sqrt(width_ * height_ / marks);
    Pen pen{unit / 45.0, unit / 800.0, std::min(unit / 180.0, 0.2 * spacing)};
    const double font = pen.font;
    const double labelFont = 0.8 * font;
    const double pad = 0.8 * font;
    const double scale = moveScale(largestMove_, std::min(0.08 * unit, 2.0 * spacing));
    // Shorter drawn moves show no arrow: its head would point anywhere.
    const double shortest = kHeadStrokes * pen.stroke;

    // The marks kept, in drawing order.
    std::vector<MoveMark> moves;
    moves_.ForEach([&](const MoveMark& m) { moves.push_back(m); });
    std::vector<ZANPointF> unmapped;
    unmapped_.ForEach([&](const ZANPointF& p) { unmapped.push_back(p); });
    std::vector<PointMark> points;
    points_.ForEach([&](const PointMark& p) { points.push_back(p); });
    std::vector<OutputMark> outputPoints;
    outputPoints_.ForEach([&](const OutputMark& p) { outputPoints.push_back(p); });
    // Few points and regions are numbered in input order, in both panels.
    bool numberPoints = !points_.IsThinned() && points_.Seen() <= kNumberedMarks &&
                        points_.Seen() == outputPoints_.Seen();
    bool numberRegions = !regions_.IsThinned() && regions_.Seen() <= kNumberedMarks;
    // A label given by the caller wins; a number is used only while few regions are shown, and
    // otherwise the text is empty and no label is drawn.
    auto regionLabel = [&](const RegionMark& r) {
        return !r.label.empty() ? r.label
               : numberRegions  ? "#" + count(r.index + 1)
                                : std::string();
    };
    std::vector<RegionMark> regionMarks;
    regions_.ForEach([&](const RegionMark& r) { regionMarks.push_back(r); });
    // Points into regionMarks, which must not grow or be reordered from here on.
    std::vector<const RegionMark*> regions;
    for (const RegionMark& r : regionMarks) {
        regions.push_back(&r);
    }
    // The far end of the arrow after enlarging, before it is cut to the panel. A move from 100 to
    // 103 at scale 20 ends at 160.
    auto farTip = [&](const MoveMark& m) {
        return std::make_pair(m.from.x + scale * (static_cast<double>(m.to.x) - m.from.x),
                              m.from.y + scale * (static_cast<double>(m.to.y) - m.from.y));
    };

    // The input panel.
    Box area{left_, top_, left_ + width_, top_ + height_};
    Extent in{area, area, kPictureReach * unit};
    if (haveLattice_) {
        in.Grow(latticeBounds_.left, latticeBounds_.top);
        in.Grow(latticeBounds_.right, latticeBounds_.bottom);
    }
    for (const MoveMark& m : moves) {
        in.Grow(m.from.x, m.from.y);
        // A tip beyond the panel's reach does not enlarge the panel; tip below shortens that arrow
        // instead.
        auto [x, y] = farTip(m);
        in.Grow(x, y);
    }
    for (const ZANPointF& p : unmapped) {
        in.Grow(p.x, p.y);
    }
    for (const PointMark& p : points) {
        in.Grow(p.at.x, p.at.y);
    }
    if (haveCrop_) {
        in.Grow(crop_);
        if (haveAdjusted_) {
            in.Grow(adjusted_);
        }
    }
    for (const RegionMark* r : regions) {
        in.Grow(r->in);
    }
    // in.box holds the marks and inBox adds the margin around them. Arrows are cut to the first,
    // while the panel and its clip path use the second, so a head at the edge stays visible.
    Box inBox{in.box.left - pad, in.box.top - pad, in.box.right + pad, in.box.bottom + pad};
    // An arrow that leaves the panel ends at its edge, where its head and length still show.
    auto tip = [&](const MoveMark& m) {
        auto [x, y] = farTip(m);
        double t = 1.0;
        // Lowers t, the share of the arrow that is kept, for one axis. From 90 to 190 with the
        // edge at 100, t is 10 / 100 = 0.1 and the arrow ends at 100. The smaller t of both axes
        // applies, so the direction is unchanged.
        auto limit = [&](double from, double to, double low, double high) {
            if (to < low) {
                t = std::min(t, (low - from) / (to - from));
            } else if (to > high) {
                t = std::min(t, (high - from) / (to - from));
            }
        };
        limit(m.from.x, x, in.box.left, in.box.right);
        limit(m.from.y, y, in.box.top, in.box.bottom);
        // A start that itself lies outside can make t negative, which would turn the arrow round;
        // at 0 it has no length and is not drawn.
        t = std::max(t, 0.0);
        return std::make_pair(m.from.x + t * (x - m.from.x), m.from.y + t * (y - m.from.y));
    };

    // The output panel: the output frame as large as fits the input area, beside it.
    bool haveOutput = haveCrop_ && output_.width > 0u && output_.height > 0u;
    double outScale = 1.0;
    double ox = 0.0;
    double oy = 0.0;
    Box outBox = inBox;
    if (haveOutput) {
        // The smaller ratio keeps the output's shape and fits both sides: an output of 1000 x 1000
        // beside an area of 4000 x 3000 is drawn 3 times larger.
        outScale = std::min(width_ / output_.width, height_ / output_.height);
        // (ox, oy) is the corner of the output frame, not of its panel. Subtracting the margin
        // leaves a gap of 3 font sizes between the panels and puts their upper edges level.
        ox = inBox.right + 3.0 * font + pad;
        oy = in.box.top;
        outBox = Box{ox - pad, oy - pad, ox + output_.width * outScale + pad,
                     oy + output_.height * outScale + pad};
    }

    // The text column: the legend and the figures, below two panels or beside one.
    struct Entry {
        // The kind also serves as the CSS class when the legend is drawn, so for points and
        // rectangles it has to match a class in the style sheet below.
        const char* mark;  // a legend mark's kind, or nullptr for a heading or a figure
        std::string text;
        bool heading;
    };
    // An entry is added only for a kind of mark that the picture holds, so the tests here have to
    // follow the ones that decide what is drawn.
    std::vector<Entry> legend;
    auto legendEntry = [&](const char* mark, const std::string& text) {
        legend.push_back(Entry{mark, text, false});
    };
    legend.push_back(Entry{nullptr, "Legend", true});
    if (haveLattice_) {
        legendEntry("lattice", "warp lattice (node positions)");
    }
    if (!moves.empty()) {
        legendEntry("move", scale == 1.0 ? "point and its move (true length)"
                                         : "point and its move, drawn " + scaleText(scale) +
                                               " times longer");
        // Moves of length zero get no length label, so there would be nothing to explain.
        if (largestMove_ > 0.0) {
            legendEntry("measure", "length of one of the largest moves");
        }
    }
    if (!unmapped.empty()) {
        legendEntry("unmapped", "point the warp cannot map");
    }
    if (!points.empty()) {
        legendEntry("point", "point as the crop takes it");
    }
    if (haveCrop_) {
        legendEntry("crop", "crop asked for");
        if (haveAdjusted_) {
            legendEntry("adjusted", "adjusted crop (output aspect)");
        }
    }
    bool anyKept =
        std::any_of(regions.begin(), regions.end(), [](const RegionMark* r) { return r->kept; });
    bool anyDropped =
        std::any_of(regions.begin(), regions.end(), [](const RegionMark* r) { return !r->kept; });
    if (anyKept) {
        legendEntry("kept", "region kept");
    }
    if (anyDropped) {
        legendEntry("dropped", "region dropped");
    }
    if (!outputPoints.empty()) {
        legendEntry("output", "point in the output");
    }

    std::vector<Entry> figures;
    auto figure = [&](const std::string& text) { figures.push_back(Entry{nullptr, text, false}); };
    figures.push_back(Entry{nullptr, "Figures", true});
    for (const std::string& line : figures_) {
        figure(line);
    }
    // Takes any of the thinned collections. If marks were left out, it states how many remain, the
    // rule that chose them, the cell size and how many lay too far out, so a thinned picture is
    // not mistaken for the complete one.
    auto shown = [&](const char* what, const auto& kind, const char* rule) {
        if (!kind.IsThinned()) {
            figure(std::string(what) + ": " + count(kind.Seen()) + ", all shown");
            return;
        }
        figure(std::string(what) + ": " + count(kind.Kept()) + " of " + count(kind.Seen()) +
               " shown, " + rule);
        figure("  one per " + fixed(kind.CellWidth(), 0) + " x " + fixed(kind.CellHeight(), 0) +
               " px cell (at most " + count(kPictureMaxMarks) + ")");
        if (kind.Beyond() > 0) {
            figure("  " + count(kind.Beyond()) + " too far out to draw");
        }
    };
    if (moves_.Seen() > 0) {
        shown("moves", moves_, "the largest");
        figure("largest move: " + pixels(largestMove_));
        if (scale != 1.0) {
            figure("arrows " + scaleText(scale) + " times the move;");
            // Translates the shortest drawable arrow back into a true move: with a shortest arrow
            // of 40 and a scale of 20, the limit is 2.00 px.
            figure("  a dot without arrow moved under " + pixels(shortest / scale));
        }
    }
    if (unmapped_.Seen() > 0) {
        shown("points not mapped", unmapped_, "the first");
    }
    if (unplaced_ > 0) {
        figure("points with no position (NaN): " + count(unplaced_) + ", not drawn");
    }
    if (points_.Seen() > 0) {
        shown("points", points_, "the first");
    }
    if (outputPoints_.Seen() > 0) {
        shown("points in the output", outputPoints_, "the first");
    }
    if (regions_.Seen() > 0) {
        shown("regions", regions_, "dropped first");
        figure("  " + count(regions_.Seen() - regionsDropped_) + " kept, " +
               count(regionsDropped_) + " dropped");
    }
    std::vector<Entry> notes;
    auto note = [&](const std::string& text) { notes.push_back(Entry{nullptr, text, false}); };
    if (haveCrop_) {
        notes.push_back(Entry{nullptr, "Crop", true});
        std::string out = std::to_string(output_.width) + " x " + std::to_string(output_.height);
        note("crop " + rectangleText(crop_) + ", aspect " + aspectText(crop_.width, crop_.height));
        note("output " + out + ", aspect " + aspectText(output_.width, output_.height));
        if (!haveAdjusted_) {
            note("the library reported no adjusted crop");
        } else {
            // The sentence follows from which sides grew. A crop of 400 x 400 adjusted to 711 x
            // 400 counts as widened. If neither side grew, the rectangles are compared in full to
            // tell an unchanged crop from one that was moved or made smaller.
            bool wider = adjusted_.width > crop_.width;
            bool taller = adjusted_.height > crop_.height;
            note(wider && !taller   ? "the crop is widened to the output's aspect:"
                 : taller && !wider ? "the crop is made taller to the output's aspect:"
                 : wider || taller  ? "the crop is grown to the output's aspect:"
                 : adjusted_.left == crop_.left && adjusted_.top == crop_.top &&
                         adjusted_.width == crop_.width && adjusted_.height == crop_.height
                     ? "the crop has the output's aspect already:"
                     : "the crop is changed to the output's aspect:");
            note("  adjusted crop " + rectangleText(adjusted_));
        }
    }

    // The legend's marks, then its words; the sample length label may be the widest mark.
    std::string sampleLength = pixels(largestMove_);
    double markColumn = std::max(
        3.6 * font, 0.62 * labelFont * static_cast<double>(sampleLength.size()) + 0.8 * font);
    // No font metrics are available, so a character is taken as 0.6 of the font size: 20
    // characters need 12 font sizes. Entries with a mark also need the mark's column.
    auto columnWidth = [&](const std::vector<Entry>& entries) {
        double w = 0.0;
        for (const Entry& e : entries) {
            double text = 0.6 * font * static_cast<double>(e.text.size());
            w = std::max(w, e.mark != nullptr ? markColumn + text : text);
        }
        return w;
    };
    const double line = 1.7 * font;
    // Columns side by side below two panels; one column beside a single panel.
    double legendX;
    double legendY;
    double figuresX;
    double figuresY;
    double notesX;
    double notesY;
    double textRight;
    double textBottom;
    auto height = [&](const std::vector<Entry>& entries) {
        return line * static_cast<double>(entries.size());
    };
    if (haveOutput) {
        legendX = inBox.left;
        legendY = std::max(inBox.bottom, outBox.bottom) + 2.5 * font;
        figuresX = legendX + columnWidth(legend) + 3.0 * font;
        figuresY = legendY;
        notesX = figuresX + columnWidth(figures) + 3.0 * font;
        notesY = legendY;
        textRight = notesX + columnWidth(notes);
        textBottom = legendY + std::max({height(legend), height(figures), height(notes)});
    } else {
        legendX = inBox.right + 3.0 * font;
        legendY = inBox.top + font;
        figuresX = legendX;
        // The extra line separates the legend from the figures stacked beneath it; the notes are
        // set apart in the same way.
        figuresY = legendY + height(legend) + line;
        notesX = legendX;
        notesY = figuresY + height(figures) + line;
        textRight =
            legendX + std::max({columnWidth(legend), columnWidth(figures), columnWidth(notes)});
        textBottom = notesY + height(notes);
    }

    // The whole picture.
    double titleFont = 1.3 * font;
    // Leaves room above the panel for the title and for the panel's own heading, whose baseline
    // lies 0.6 of a font size above it.
    double top = inBox.top - 1.8 * font - 2.2 * titleFont;
    double left = inBox.left - pad;
    double right =
        std::max({inBox.right, haveOutput ? outBox.right : inBox.right, textRight}) + pad;
    double bottom =
        std::max({inBox.bottom, haveOutput ? outBox.bottom : inBox.bottom, textBottom}) + pad;
    double totalWidth = right - left;
    double totalHeight = bottom - top;
    // The extent has to be final here and nothing may be written earlier: the view box, the styles
    // and the elements below must share one shift and scale.
    pen.Place(Box{left, top, right, bottom});

    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Width and height of 100 % let the viewBox scale the picture to the window.
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"100%\" "
         "height=\"100%\" viewBox=\"" +
         num(pen.X(left)) + " " + num(pen.Y(top)) + " " + pen.Length(totalWidth) + " " +
         pen.Length(totalHeight) + "\" preserveAspectRatio=\"xMidYMid meet\">\n";
    s += "<title>" + escape(title_) + "</title>\n";
    // The reference point (10, 5) puts the head's tip on the end of the line. A marker width of 4
    // is in line widths, and a move's line is two base strokes wide, so the head covers the 8
    // strokes of kHeadStrokes; these numbers have to change together.
    s += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
         "markerWidth=\"4\" markerHeight=\"4\" orient=\"auto\">"
         "<path d=\"M0,0 L10,5 L0,10 z\" fill=\"#d62728\"/></marker>\n";
    // An empty class leaves a bare rectangle, which is enough for a clip path. Marks that stick
    // out of the panel are hidden by it and do not run into the other panel or the text.
    s += "<clipPath id=\"input-clip\">" +
         pen.Rect("", inBox.left, inBox.top, inBox.right - inBox.left, inBox.bottom - inBox.top) +
         "</clipPath>\n";
    if (haveOutput) {
        s += "<clipPath id=\"output-clip\">" +
             pen.Rect("", outBox.left, outBox.top, outBox.right - outBox.left,
                      outBox.bottom - outBox.top) +
             "</clipPath>\n";
    }
    s += "</defs>\n";
    double stroke = pen.stroke;
    // Sizes go through Length, so that line widths and fonts shrink or grow together with the
    // coordinates when the picture is rescaled.
    s += "<style>\n";
    s += "text { font-family: sans-serif; font-size: " + pen.Length(font) + "px; fill: #222; }\n";
    s += ".title { font-size: " + pen.Length(titleFont) + "px; font-weight: bold; }\n";
    s += ".heading { font-weight: bold; }\n";
    s += ".background { fill: #ffffff; stroke: none; }\n";
    s += ".panel { fill: #ffffff; stroke: #bbbbbb; stroke-width: " + pen.Length(stroke) + "; }\n";
    s += ".frame { fill: #f4f4ef; stroke: #222; stroke-width: " + pen.Length(2 * stroke) + "; }\n";
    s += ".lattice { fill: none; stroke: #7f9fbf; stroke-width: " + pen.Length(stroke) + "; }\n";
    s += ".start { fill: #1f77b4; stroke: none; }\n";
    s += ".move { fill: none; stroke: #d62728; stroke-width: " + pen.Length(2 * stroke) + "; }\n";
    s += ".measure { font-size: " + pen.Length(labelFont) + "px; fill: #a01010; }\n";
    s += ".unmapped { fill: none; stroke: #9400d3; stroke-width: " + pen.Length(3 * stroke) +
         "; }\n";
    s += ".point { fill: #1f77b4; stroke: none; }\n";
    s += ".crop { fill: none; stroke: #2ca02c; stroke-width: " + pen.Length(3 * stroke) +
         "; stroke-dasharray: " + pen.Length(10 * stroke) + "," + pen.Length(6 * stroke) + "; }\n";
    s += ".adjusted { fill: #ff7f0e; fill-opacity: 0.07; stroke: #ff7f0e; stroke-width: " +
         pen.Length(6 * stroke) + "; }\n";
    s += ".kept { fill: #2ca02c; fill-opacity: 0.25; stroke: #2ca02c; stroke-width: " +
         pen.Length(2 * stroke) + "; }\n";
    s += ".dropped { fill: #d62728; fill-opacity: 0.25; stroke: #d62728; stroke-width: " +
         pen.Length(2 * stroke) + "; }\n";
    s += ".output { fill: #ff7f0e; stroke: #8a4000; stroke-width: " + pen.Length(stroke) + "; }\n";
    s += ".backing { fill: #ffffff; fill-opacity: 0.8; stroke: none; }\n";
    s += ".label { font-size: " + pen.Length(labelFont) + "px; }\n";
    s += "</style>\n";
    // SVG paints in document order, so the background comes first, and later elements lie on top
    // of earlier ones throughout.
    s += pen.Rect("background", left, top, totalWidth, totalHeight);
    s += pen.Text("title", inBox.left, top + 1.5 * titleFont, title_);

    // Input panel.
    std::string inTitle =
        isFrame_ ? "input: frame of " + fixed(width_, 0) + " x " + fixed(height_, 0) + " px"
                 : "input: positions around the crop (frame unknown)";
    s += pen.Text("heading", inBox.left, inBox.top - 0.6 * font, inTitle);
    s += "<g id=\"input-panel\">\n";
    s += pen.Rect("panel", inBox.left, inBox.top, inBox.right - inBox.left,
                  inBox.bottom - inBox.top);
    s += "<g clip-path=\"url(#input-clip)\">\n";
    if (isFrame_) {
        s += pen.Rect("frame", left_, top_, width_, height_, "input-frame");
    }
    if (haveLattice_) {
        // Every second lattice line keeps a 67 x 51 grid legible.
        unsigned stride = latticeColumns_ > 40 ? 2u : 1u;
        // A line breaks at a node with no position (NaN) or one far beyond the picture.
        bool drawing = false;
        // Starts a new stroke with M at the beginning of a line or after a gap, and continues with
        // L otherwise. With nodes known, unknown, known, known it writes M, nothing, M, L, so no
        // line is drawn across the gap.
        auto visit = [&](unsigned r, unsigned c, bool first) {
            const Box& n = latticeNodes_[r * latticeColumns_ + c];
            bool known = pen.Inside(n.left, n.top);
            if (known) {
                s += (first || !drawing ? " M" : " L") + pen.At(n.left, n.top);
            }
            drawing = known;
        };
        s += "<path class=\"lattice\" d=\"";
        // The stride skips whole lines, while a line that is drawn visits each of its nodes. With
        // 67 columns and 51 rows this leaves 26 row lines and 34 column lines, and the outermost
        // ones, with index 50 and 66, are among them.
        for (unsigned r = 0; r < latticeRows_; r += stride) {
            for (unsigned c = 0; c < latticeColumns_; ++c) {
                visit(r, c, c == 0);
            }
        }
        for (unsigned c = 0; c < latticeColumns_; c += stride) {
            for (unsigned r = 0; r < latticeRows_; ++r) {
                visit(r, c, r == 0);
            }
        }
        s += "\"/>\n";
    }
    // Learns of the marks through Mark as they are drawn. The labels are placed after those loops,
    // so that the marks are known by then.
    LabelPlacer inLabels(inBox, labelFont);
    if (haveCrop_) {
        if (haveAdjusted_) {
            // The filled rectangle goes beneath the dashed outline of the crop, which would
            // otherwise be tinted over.
            s += pen.Rect("adjusted", adjusted_.left, adjusted_.top, adjusted_.width,
                          adjusted_.height, "adjusted-crop");
        }
        s += pen.Rect("crop", crop_.left, crop_.top, crop_.width, crop_.height, "crop");
    }
    for (const RegionMark* r : regions) {
        s += pen.Rect(r->kept ? "kept" : "dropped", r->in.left, r->in.top, r->in.width,
                      r->in.height);
    }
    double headReach = kHeadStrokes * pen.stroke;
    for (const MoveMark& m : moves) {
        auto [x, y] = tip(m);
        // Tests the length after cutting, so a long arrow of which little is left inside the panel
        // is dropped as well. Its start dot remains.
        if (std::hypot(x - m.from.x, y - m.from.y) >= shortest) {
            s += pen.Arrow(m.from.x, m.from.y, x, y);
            inLabels.Mark(x, y, headReach);
        }
        inLabels.Mark(m.from.x, m.from.y, pen.dot);
    }
    // A loop of its own, so that the start dots lie above all the arrows and not only above their
    // own.
    for (const MoveMark& m : moves) {
        s += pen.Circle("start", m.from.x, m.from.y);
    }
    for (const ZANPointF& p : unmapped) {
        s += pen.Cross(p.x, p.y);
        inLabels.Mark(p.x, p.y, 1.6 * pen.dot);
    }
    for (const PointMark& p : points) {
        // Point also stores points without a position, to keep the numbering, and they have to be
        // passed over here.
        if (!finite(p.at)) {
            continue;
        }
        s += pen.Circle("point", p.at.x, p.at.y);
        inLabels.Mark(p.at.x, p.at.y, pen.dot);
    }
    // Converts a rectangle to the picture's coordinates: scale 1 and no offset for the input
    // panel, outScale with (ox, oy) for the output panel.
    auto box = [](const ZANRectangle& r, double scaleBy, double x0, double y0) {
        return Box{x0 + r.left * scaleBy, y0 + r.top * scaleBy,
                   x0 + (static_cast<double>(r.left) + r.width) * scaleBy,
                   y0 + (static_cast<double>(r.top) + r.height) * scaleBy};
    };
    // Labels tied to one mark first, then those with many places, then move lengths.
    if (numberPoints) {
        for (const PointMark& p : points) {
            // The negated test also skips points with a NaN coordinate.
            if (!(p.at.x >= in.box.left && p.at.x <= in.box.right && p.at.y >= in.box.top &&
                  p.at.y <= in.box.bottom)) {
                continue;  // cut off at the panel's edge, and its number with it
            }
            std::string text = "#" + count(p.index + 1);
            Box b = inLabels.NearPoint(text, p.at.x, p.at.y, 1.0, -1.0, pen.dot);
            s += pen.Label("label", b, inLabels.Baseline(b), text);
        }
    }
    if (haveCrop_) {
        if (haveAdjusted_) {
            std::string text = "adjusted crop";
            Box b = inLabels.NearRectangle(text, box(adjusted_, 1.0, 0.0, 0.0));
            s += pen.Label("label", b, inLabels.Baseline(b), text);
        }
        std::string text = "crop";
        Box b = inLabels.NearRectangle(text, box(crop_, 1.0, 0.0, 0.0));
        s += pen.Label("label", b, inLabels.Baseline(b), text);
    }
    for (const RegionMark* r : regions) {
        std::string text = regionLabel(*r);
        if (!text.empty()) {
            Box b = inLabels.NearRectangle(text, box(r->in, 1.0, 0.0, 0.0));
            s += pen.Label("label", b, inLabels.Baseline(b), text);
        }
    }
    // Lengths of the largest moves, at their arrows' heads.
    std::vector<const MoveMark*> largest;
    // Moves of length zero are left out, and the list holds pointers into moves, which stays
    // unchanged from here on.
    for (const MoveMark& m : moves) {
        if (m.length > 0.0) {
            largest.push_back(&m);
        }
    }
    std::size_t labelled = std::min(largest.size(), kLabelledMoves);
    // Only the first few places need sorting. With fewer moves than kLabelledMoves the list is
    // simply sorted in full.
    std::partial_sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(labelled),
                      largest.end(),
                      [](const MoveMark* a, const MoveMark* b) { return a->length > b->length; });
    for (std::size_t i = 0; i < labelled; ++i) {
        const MoveMark& m = *largest[i];
        auto [x, y] = tip(m);
        // The true length of the move, not the enlarged length of its arrow.
        std::string text = pixels(m.length);
        Box b = inLabels.NearPoint(text, x, y, x - m.from.x, y - m.from.y, headReach);
        s += pen.Label("measure", b, inLabels.Baseline(b), text);
    }
    s += "</g>\n</g>\n";

    // Output panel.
    if (haveOutput) {
        std::string outTitle = "output: " + std::to_string(output_.width) + " x " +
                               std::to_string(output_.height) + " px";
        // The test keeps the division away from zero. An output 640 wide from an adjusted crop
        // 1280 wide reads "scaled by 0.5".
        if (haveAdjusted_ && adjusted_.width > 0) {
            outTitle += ", the adjusted crop scaled by " +
                        general(static_cast<double>(output_.width) / adjusted_.width, 4);
        }
        s += pen.Text("heading", outBox.left, outBox.top - 0.6 * font, outTitle);
        s += "<g id=\"output-panel\">\n";
        s += pen.Rect("panel", outBox.left, outBox.top, outBox.right - outBox.left,
                      outBox.bottom - outBox.top);
        s += "<g clip-path=\"url(#output-clip)\">\n";
        s += pen.Rect("frame", ox, oy, output_.width * outScale, output_.height * outScale,
                      "output-frame");
        LabelPlacer outLabels(outBox, labelFont);
        for (const RegionMark* r : regions) {
            // Dropped regions have no place in the output; they appear only as a count below the
            // panel.
            if (r->kept) {
                Box b = box(r->out, outScale, ox, oy);
                s += pen.Rect("kept", b.left, b.top, b.right - b.left, b.bottom - b.top);
            }
        }
        // From output pixels to the picture: at outScale 3 the point (100, 50) lies 300 right of
        // and 150 below the frame's corner.
        auto outputAt = [&](const OutputMark& p) {
            return std::make_pair(ox + p.at.x * outScale, oy + p.at.y * outScale);
        };
        for (const OutputMark& p : outputPoints) {
            auto [x, y] = outputAt(p);
            s += pen.Circle("output", x, y);
            outLabels.Mark(x, y, pen.dot);
        }
        for (const RegionMark* r : regions) {
            std::string text = regionLabel(*r);
            if (r->kept && !text.empty()) {
                Box b = outLabels.NearRectangle(text, box(r->out, outScale, ox, oy));
                s += pen.Label("label", b, outLabels.Baseline(b), text);
            }
        }
        // Both panels number by index plus one, so the same number marks a point and its image.
        // numberPoints makes sure that both sides saw equally many points.
        if (numberPoints) {
            for (const OutputMark& p : outputPoints) {
                auto [x, y] = outputAt(p);
                std::string text = "#" + count(p.index + 1);
                Box b = outLabels.NearPoint(text, x, y, 1.0, -1.0, pen.dot);
                s += pen.Label("label", b, outLabels.Baseline(b), text);
            }
        }
        s += "</g>\n</g>\n";
        // Written after the clipped group is closed, as it lies below the panel and would be cut
        // off inside it.
        if (regionsDropped_ > 0) {
            std::string text = count(regionsDropped_) + " region" +
                               (regionsDropped_ == 1 ? "" : "s") + " dropped: not in the output";
            s += pen.Text("label", outBox.left, outBox.bottom + 1.3 * labelFont, text);
        }
    }

    // Legend: each entry's mark is drawn as the marks in the panels are.
    s += "<g id=\"legend\">\n";
    double y = legendY;
    for (const Entry& e : legend) {
        // Handled first because a heading has a null mark, from which the string below must not be
        // built.
        if (e.heading) {
            s += pen.Text("heading", legendX, y, e.text);
            y += line;
            continue;
        }
        std::string mark = e.mark;
        double mx = legendX;
        double my = y - 0.35 * font;  // the text's middle
        double w = 2.8 * font;
        if (mark == "lattice") {
            double h = 0.9 * font;
            s += "<path class=\"lattice\" d=\"M" + pen.At(mx, my - h / 2) + " L" +
                 pen.At(mx + w, my - h / 2) + " M" + pen.At(mx, my + h / 2) + " L" +
                 pen.At(mx + w, my + h / 2) + " M" + pen.At(mx + w / 6, my - h) + " L" +
                 pen.At(mx + w / 6, my + h) + " M" + pen.At(mx + w / 2, my - h) + " L" +
                 pen.At(mx + w / 2, my + h) + " M" + pen.At(mx + 5 * w / 6, my - h) + " L" +
                 pen.At(mx + 5 * w / 6, my + h) + "\"/>\n";
        } else if (mark == "move") {
            s += pen.Arrow(mx + pen.dot, my, mx + w, my);
            s += pen.Circle("start", mx + pen.dot, my);
        } else if (mark == "measure") {
            s += pen.Text("measure", mx, y, sampleLength);
        } else if (mark == "unmapped") {
            s += pen.Cross(mx + w / 2, my);
        } else if (mark == "point" || mark == "output") {
            s += pen.Circle(e.mark, mx + w / 2, my);
        } else {
            // The remaining kinds, crop, adjusted, kept and dropped, are rectangles that differ
            // only in their class.
            s += pen.Rect(e.mark, mx, my - 0.5 * font, w, font);
        }
        s += pen.Text("", legendX + markColumn, y, e.text);
        y += line;
    }
    s += "</g>\n";
    // Writes one text column as a group. Without entries, as for the notes of a picture without a
    // crop, the group is simply empty.
    auto column = [&](const char* id, const std::vector<Entry>& entries, double x, double y0) {
        std::string text = "<g id=\"" + std::string(id) + "\">\n";
        double at = y0;
        for (const Entry& e : entries) {
            text += pen.Text(e.heading ? "heading" : "", x, at, e.text);
            at += line;
        }
        return text + "</g>\n";
    };
    s += column("figures", figures, figuresX, figuresY);
    s += column("notes", notes, notesX, notesY);
    s += "</svg>\n";
    return s;
}

// Columns come before rows, like width before height. A grid that is off and one of unknown
// geometry both read "none", in line with Lattice, which draws neither.
std::string GridText(const OXAWarpsCropTransform& record) {
    unsigned rows = 0;
    unsigned columns = 0;
    if (record.gridEnable != 1u || NodesForGeometry(record.geometry, &rows, &columns) == 0) {
        return "none";
    }
    return std::to_string(columns) + " x " + std::to_string(rows) + " nodes";
}

std::string TilingText(const OXAWarpsCropTransform& record) {
    if (record.perspectiveEnable != 1u) {
        return "none";
    }
    return std::to_string(record.perspectiveColumns) + " x " +
           std::to_string(record.perspectiveRows);
}

// Adds three lines to the picture's figures, so calling it twice would list them twice.
void WarpFigures(SvgPicture& picture, const OXAWarpsCropTransform& record) {
    picture.Figure("frame: " + std::to_string(record.pointDomain.width) + " x " +
                   std::to_string(record.pointDomain.height));
    picture.Figure("grid: " + GridText(record));
    picture.Figure("tiling: " + TilingText(record));
}

}  // namespace zaniq
