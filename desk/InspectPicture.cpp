// The inspector's picture: two heat maps of the sensor frame side by side, how far to-output
// moves each position and how far the round trip to-output then to-sensor ends from it,
// each with its colour scale, the edge of the grid's inner lattice, the band beyond it and
// the folded cells.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "InspectSampling.h"
#include "SvgPicture.h"

namespace zaniq {

namespace {

constexpr double kPanelWidth = 560.0;
constexpr double kMargin = 30.0;
constexpr double kTitleHeight = 56.0;
constexpr double kScaleHeight = 64.0;
constexpr double kFont = 13.0;
// Lengths here are in units of the SVG viewBox, not sensor pixels. The level count also sizes the
// list of paths in heatMap and the number of steps in the colour bar.
constexpr int kLevels = 32;  // colours of a scale: cells of one colour merge along a row

std::string fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// Limits what goes into the SVG to plain numbers with one decimal. Infinity becomes 1e9, and NaN
// becomes -1e9: std::min hands it on because its comparison is false, and std::max then keeps its
// first argument for the same reason.
std::string num(double v) {
    return fixed(std::max(-1e9, std::min(v, 1e9)), 1);
}

std::string whole(double v) {
    return fixed(v, 0);
}

// "12.3 px", "0.241 px", "0.0031 px".
std::string pixels(double v) {
    if (!std::isfinite(v)) {
        return "none";
    }
    if (v == 0.0) {
        return "0 px";
    }
    return fixed(v, v >= 10.0 ? 1 : v >= 1.0 ? 2 : v >= 0.01 ? 3 : 5) + " px";
}

// A perceptually even ramp from dark blue through green to yellow.
std::string colour(int level) {
    static const double stops[][3] = {
        {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    // Spreads levels 0 to 31 over the four intervals between the five stops. Level 8 gives t =
    // 1.032, so k = 1 and f = 0.032: just past the second stop, #3a548b.
    const double t = static_cast<double>(level) / (kLevels - 1) * 4.0;
    // The last level gives t = 4, and k = 4 would read a stop past the table. Held at 3, it leaves
    // f = 1, which lands exactly on the last stop.
    const int k = std::min(3, static_cast<int>(t));
    const double f = t - k;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x",
                  static_cast<int>(std::lround(stops[k][0] + f * (stops[k + 1][0] - stops[k][0]))),
                  static_cast<int>(std::lround(stops[k][1] + f * (stops[k + 1][1] - stops[k][1]))),
                  static_cast<int>(std::lround(stops[k][2] + f * (stops[k + 1][2] - stops[k][2]))));
    return buffer;
}

constexpr const char* kNoAnswer = "#9a9a9a";

// Places one panel in the picture: frame position (x, y) is drawn at left + x * scale, top + y *
// scale. The heat map, hatching, outlines and crosses share this mapping, which keeps them
// aligned.
struct Panel {
    double left;
    double top;
    double scale;  // picture units per pixel
};

// Returns -1 for NaN, otherwise a level from 0 to kLevels - 1, with values beyond the top sharing
// the last colour. With top 10, a value of 3 gives 0.3 * 32 = 9.6 and so level 9.
int levelOf(double v, double top) {
    if (std::isnan(v)) {
        return -1;
    }
    // A zero top would make the division 0 / 0 for a zero value; the negated test catches a NaN
    // top as well.
    if (!(top > 0.0)) {
        return 0;
    }
    const double t = std::min(1.0, std::max(0.0, v / top));
    // A value equal to the top gives t = 1 and index 32, one past the last colour, hence the cap.
    return std::min(kLevels - 1, static_cast<int>(t * kLevels));
}

// Cells around each sample, merged along a row where they share a colour, one path per
// colour: the picture stays small whatever the sampling.
void heatMap(std::string& svg, const InspectSamples& s, const std::vector<double>& values,
             double top, const Panel& p) {
    // Samples run from edge to edge, so n columns span n - 1 steps: 101 columns over 4000 px lie
    // 40 px apart. At least two columns and two rows are needed, or the divisor is zero or wraps
    // around.
    const double dx = s.width / (s.columns - 1u);
    const double dy = s.height / (s.rows - 1u);
    std::vector<std::string> paths(kLevels + 1);  // the last: no answer
    for (unsigned j = 0; j < s.rows; ++j) {
        // A cell reaches half a step to each side of its sample. At the frame's edge it is cut to
        // half size: with dy = 40, row 0 covers 0 to 20 and row 1 covers 20 to 60.
        const double y0 = p.top + std::max(0.0, (j - 0.5) * dy) * p.scale;
        const double y1 = p.top + std::min(s.height, (j + 0.5) * dy) * p.scale;
        unsigned i = 0;
        while (i < s.columns) {
            const int level = levelOf(values[static_cast<size_t>(j) * s.columns + i], top);
            unsigned end = i + 1;
            while (end < s.columns &&
                   levelOf(values[static_cast<size_t>(j) * s.columns + end], top) == level) {
                ++end;
            }
            // The run holds samples i to end - 1, so it stretches from i - 0.5 to end - 0.5 steps:
            // samples 2 to 4 cover 1.5 to 4.5.
            const double x0 = p.left + std::max(0.0, (i - 0.5) * dx) * p.scale;
            const double x1 = p.left + std::min(s.width, (end - 0.5) * dx) * p.scale;
            // Level -1 cannot index the vector, so cells without an answer go to the extra slot at
            // kLevels.
            paths[level < 0 ? kLevels : level] +=
                "M" + num(x0) + " " + num(y0) + "H" + num(x1) + "V" + num(y1) + "H" + num(x0) + "z";
            i = end;
        }
    }
    for (int k = 0; k <= kLevels; ++k) {
        if (!paths[k].empty()) {
            svg += "<path d=\"" + paths[k] + "\" fill=\"" +
                   (k == kLevels ? std::string(kNoAnswer) : colour(k)) + "\"/>\n";
        }
    }
}

// Hatching over the cells whose answer lies beyond the lattice, merged along rows.
void beyondBand(std::string& svg, const InspectSamples& s, const Panel& p) {
    const double dx = s.width / (s.columns - 1u);
    const double dy = s.height / (s.rows - 1u);
    std::string path;
    for (unsigned j = 0; j < s.rows; ++j) {
        const double y0 = std::max(0.0, (j - 0.5) * dy);
        const double y1 = std::min(s.height, (j + 0.5) * dy);
        unsigned i = 0;
        while (i < s.columns) {
            if (!s.outside[static_cast<size_t>(j) * s.columns + i]) {
                ++i;
                continue;
            }
            unsigned end = i + 1;
            while (end < s.columns && s.outside[static_cast<size_t>(j) * s.columns + end]) {
                ++end;
            }
            const double x0 = std::max(0.0, (i - 0.5) * dx);
            const double x1 = std::min(s.width, (end - 0.5) * dx);
            path += "M" + num(p.left + x0 * p.scale) + " " + num(p.top + y0 * p.scale) + "h" +
                    num((x1 - x0) * p.scale) + "v" + num((y1 - y0) * p.scale) + "h" +
                    num(-(x1 - x0) * p.scale) + "z";
            i = end;
        }
    }
    if (!path.empty()) {
        // The fill refers to the pattern with id beyond, which InspectSvgText writes into the defs
        // of the same picture.
        svg += "<path d=\"" + path + "\" fill=\"url(#beyond)\" stroke=\"none\"/>\n";
    }
}

// Points that are not finite are dropped, and their neighbours are then joined by a straight line.
// The polygon element closes the outline itself, so the first point need not be repeated. The
// style is inserted as raw attributes.
std::string polygon(const std::vector<ZANPointF>& edge, const Panel& p, const char* style) {
    std::string points;
    for (const ZANPointF& e : edge) {
        if (std::isfinite(e.x) && std::isfinite(e.y)) {
            points += num(p.left + e.x * p.scale) + "," + num(p.top + e.y * p.scale) + " ";
        }
    }
    return "<polygon points=\"" + points + "\" fill=\"none\" stroke=\"#ffffff\" " + style + "/>\n";
}

void latticeZone(std::string& svg, const InspectSamples& s, const Panel& p) {
    if (s.latticeEdge.empty()) {
        return;
    }
    svg += polygon(s.latticeEdge, p, "stroke-width=\"1.5\"");
    svg += polygon(s.ringEdge, p, "stroke-width=\"1.5\" stroke-dasharray=\"1.5 3\"");
    svg += "<rect x=\"" + num(p.left + s.rect[0] * p.scale) + "\" y=\"" +
           num(p.top + s.rect[1] * p.scale) + "\" width=\"" +
           num((s.rect[2] - s.rect[0]) * p.scale) + "\" height=\"" +
           num((s.rect[3] - s.rect[1]) * p.scale) +
           "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\" stroke-dasharray=\"6 4\"/>\n";
}

void foldMarks(std::string& svg, const InspectSamples& s, const Panel& p) {
    for (const InspectCell& cell : s.folded) {
        const double x = p.left + cell.sensorX * p.scale;
        const double y = p.top + cell.sensorY * p.scale;
        svg += "<path d=\"M" + num(x - 4) + " " + num(y - 4) + "l8 8M" + num(x - 4) + " " +
               num(y + 4) + "l8 -8\" class=\"fold\" stroke=\"#ff2020\" stroke-width=\"2\"/>\n";
    }
}

// Each character of the input is looked at once, so the ampersand of an inserted entity is not
// escaped again. Quotes stay as they are, which suits element content but not attribute values.
std::string escape(const std::string& body) {
    std::string out;
    for (char ch : body) {
        out += ch == '&'   ? std::string("&amp;")
               : ch == '<' ? std::string("&lt;")
               : ch == '>' ? std::string("&gt;")
                           : std::string(1, ch);
    }
    return out;
}

// y is the text's baseline, not its top. Just the body is escaped; anchor and weight go into
// attributes unchanged and must be plain SVG keywords.
std::string text(double x, double y, const std::string& body, const char* anchor = "start",
                 double size = kFont, const char* weight = "normal") {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" + num(size) +
           "\" text-anchor=\"" + anchor + "\" font-weight=\"" + weight + "\">" + escape(body) +
           "</text>\n";
}

// The colour bar under a panel, with its values and unit.
void colourScale(std::string& svg, const char* id, const Panel& p, double panelWidth,
                 double panelHeight, double top, const std::string& caption,
                 const std::string& overflow) {
    svg += std::string("<g id=\"") + id + "\">\n";
    // Below the panel come a gap of 14, the bar, the ticks and labels, and the caption at y + 44.
    // Its baseline is thus 58 units down, within the 64 of kScaleHeight; a further line would run
    // into the legend.
    const double y = p.top + panelHeight + 14.0;
    const double w = panelWidth * 0.7;
    for (int k = 0; k < kLevels; ++k) {
        svg += "<rect x=\"" + num(p.left + w * k / kLevels) + "\" y=\"" + num(y) + "\" width=\"" +
               num(w / kLevels + 0.3) + "\" height=\"12\" fill=\"" + colour(k) + "\"/>\n";
    }
    svg += "<rect x=\"" + num(p.left) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
           "\" height=\"12\" fill=\"none\" stroke=\"#333\" stroke-width=\"0.5\"/>\n";
    for (int k = 0; k <= 4; ++k) {
        const double x = p.left + w * k / 4.0;
        svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(y + 12) + "\" x2=\"" + num(x) +
               "\" y2=\"" + num(y + 16) + "\" stroke=\"#333\"/>\n";
        svg += text(x, y + 28, pixels(top * k / 4.0),
                    k == 0   ? "start"
                    : k == 4 ? "end"
                             : "middle",
                    11.0);
    }
    const double sx = p.left + w + 12.0;
    svg += "<rect x=\"" + num(sx) + "\" y=\"" + num(y) + "\" width=\"12\" height=\"12\" fill=\"" +
           std::string(kNoAnswer) + "\"/>\n";
    svg += text(sx + 16, y + 10, "no answer (NaN)", "start", 11.0);
    svg += text(p.left, y + 44, caption + overflow, "start", 11.0);
    svg += "</g>\n";
}

}  // namespace

// Everything drawn comes from the samples; the record supplies just the grid and tile texts of the
// title. The scale tops are settled first, because both the heat maps and the colour bars need
// them. The frame's width must be above zero.
std::string InspectSvgText(const OXAWarpsCropTransform& record, const InspectSamples& s) {
    const double scale = kPanelWidth / s.width;
    const double panelHeight = s.height * scale;
    const double pictureWidth = 2.0 * kPanelWidth + 3.0 * kMargin;
    const double legendTop = kTitleHeight + panelHeight + kScaleHeight + 10.0;
    // The legend has seven rows of 18 units: the band, three lines, the fold mark and two lines of
    // figures. A row added below needs this count raised, or it runs into the margin and off the
    // picture.
    const double pictureHeight = legendTop + 7.0 * 18.0 + kMargin;
    const Panel left{kMargin, kTitleHeight, scale};
    const Panel right{2.0 * kMargin + kPanelWidth, kTitleHeight, scale};

    double largestMove = 0.0;
    double largestMoveWithin = 0.0;  // of the positions answered within the lattice
    double largestError = 0.0;
    std::vector<double> errors;
    double bound = 0.0;
    for (size_t k = 0; k < s.at.size(); ++k) {
        // Index k must be valid in move, roundTrip, bound and outside alike, as the loop runs over
        // at alone. Positions without a finite answer do not count towards the maxima.
        if (std::isfinite(s.move[k])) {
            largestMove = std::max(largestMove, s.move[k]);
            if (!s.outside[k]) {
                largestMoveWithin = std::max(largestMoveWithin, s.move[k]);
            }
        }
        if (std::isfinite(s.roundTrip[k])) {
            largestError = std::max(largestError, s.roundTrip[k]);
            // Keeping NaN out also matters to std::sort below, which needs values that can be
            // ordered.
            errors.push_back(s.roundTrip[k]);
        }
        bound = std::max(bound, s.bound[k]);
    }
    std::sort(errors.begin(), errors.end());
    // The move scale spans the moves within the lattice: extrapolated answers beyond it can
    // be far larger and would flatten the rest. The round-trip scale reaches the stop rule's
    // bound at least and stops at the 99th percentile, for the same reason.
    const double moveTop = largestMoveWithin > 0.0 ? largestMoveWithin
                           : largestMove > 0.0     ? largestMove
                                                   : 1.0;
    double errorTop = bound;
    // Without finite errors the bound alone sets the scale. With a bound of 0.5, a percentile of
    // 0.8 and a largest error of 40, the scale ends at 0.8 and the 40 gets the top colour.
    if (!errors.empty()) {
        errorTop = std::max(bound, errors[NearestRank99(errors.size())]);
    }

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Scaled to whatever shows it, as the other pictures are.
    svg +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"100%\" "
        "height=\"100%\" viewBox=\"0 0 " +
        num(pictureWidth) + " " + num(pictureHeight) +
        "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
    svg +=
        "<defs><pattern id=\"beyond\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"#ffffff\" "
        "fill-opacity=\"0.25\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"8\" stroke=\"#ffffff\" "
        "stroke-width=\"2.5\"/></pattern></defs>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += text(kMargin, 24,
                "What the warp does over the sensor frame (" + whole(s.width) + " x " +
                    whole(s.height) + " px, grid " + GridText(record) + ", tiles " +
                    TilingText(record) + ")",
                "start", 16.0, "bold");
    svg += text(kMargin, 44,
                "Left: how far to-output moves each sensor position. Right: how far to-output "
                "then to-sensor ends from where it started.",
                "start", kFont);

    const Panel panels[2] = {left, right};
    const std::vector<double>* values[2] = {&s.move, &s.roundTrip};
    const double tops[2] = {moveTop, errorTop};
    for (int k = 0; k < 2; ++k) {
        const Panel& p = panels[k];
        svg += std::string("<g id=\"") + (k == 0 ? "move-panel" : "round-trip-panel") + "\">\n";
        // Each panel needs its own clip, with an id unique in the picture. Outlines and crosses
        // can lie outside the frame and would otherwise spill into the margins and the other
        // panel.
        svg += "<clipPath id=\"panel" + std::to_string(k) + "\"><rect x=\"" + num(p.left) +
               "\" y=\"" + num(p.top) + "\" width=\"" + num(kPanelWidth) + "\" height=\"" +
               num(panelHeight) + "\"/></clipPath>\n";
        svg += "<g clip-path=\"url(#panel" + std::to_string(k) + ")\">\n";
        // Turning off edge smoothing keeps light seams from showing between touching cells. The
        // group ends after the heat map, so slanted outlines and crosses stay smooth.
        svg += "<g shape-rendering=\"crispEdges\">\n";
        heatMap(svg, s, *values[k], tops[k], p);
        svg += "</g>\n";
        // SVG paints in document order: the hatching, outlines and crosses have to follow the heat
        // map or it would hide them.
        beyondBand(svg, s, p);
        latticeZone(svg, s, p);
        foldMarks(svg, s, p);
        svg += "</g>\n";
        svg += "<rect x=\"" + num(p.left) + "\" y=\"" + num(p.top) + "\" width=\"" +
               num(kPanelWidth) + "\" height=\"" + num(panelHeight) +
               "\" fill=\"none\" stroke=\"#333\"/>\n";
        svg += "</g>\n";
    }
    colourScale(svg, "move-scale", left, kPanelWidth, panelHeight, moveTop,
                "move length, to-output (sensor to output), px",
                largestMove > moveTop
                    ? "; above " + pixels(moveTop) + " drawn in the top colour (largest " +
                          pixels(largestMove) + ")"
                    : "");
    colourScale(svg, "round-trip-scale", right, kPanelWidth, panelHeight, errorTop,
                "round-trip error, to-output then to-sensor, px",
                largestError > errorTop
                    ? "; above " + pixels(errorTop) + " drawn in the top colour (largest " +
                          pixels(largestError) + ")"
                    : "; the scale ends at the stop rule's bound");

    // Legend of the marks.
    double y = legendTop;
    svg += "<rect x=\"" + num(kMargin) + "\" y=\"" + num(y - 11) +
           "\" width=\"28\" height=\"14\" fill=\"#5e7fa0\"/>\n";
    svg += "<rect x=\"" + num(kMargin) + "\" y=\"" + num(y - 11) +
           "\" width=\"28\" height=\"14\" fill=\"url(#beyond)\"/>\n";
    svg += text(kMargin + 36, y,
                "beyond the lattice: extrapolated (the answer lands outside the output frame, "
                "beyond the grid's inner lattice)");
    y += 18.0;
    // A white line on a mid-tone swatch, as the lines show on the heat maps.
    auto lineSwatch = [&](const char* style, const std::string& caption) {
        svg += "<rect x=\"" + num(kMargin) + "\" y=\"" + num(y - 11) +
               "\" width=\"28\" height=\"14\" fill=\"#5e7fa0\"/><line x1=\"" + num(kMargin + 2) +
               "\" y1=\"" + num(y - 4) + "\" x2=\"" + num(kMargin + 26) + "\" y2=\"" + num(y - 4) +
               "\" stroke=\"#ffffff\" " + style + "/>\n";
        svg += text(kMargin + 36, y, caption);
        // y is captured by reference: each call draws at the current row and then moves down one,
        // so the order of calls is the order of the legend.
        y += 18.0;
    };
    lineSwatch("stroke-width=\"1.5\"",
               "edge of the inner lattice: the output frame's edge, seen on the sensor");
    lineSwatch("stroke-width=\"1.5\" stroke-dasharray=\"1.5 3\"",
               "edge of the outer ring, one lattice step further out: beyond it no node is near");
    lineSwatch("stroke-width=\"1\" stroke-dasharray=\"6 4\"",
               "rectangle inside the inner lattice's edge (lattice_rect)");
    svg += "<path d=\"M" + num(kMargin + 10) + " " + num(y - 8) + "l8 8M" + num(kMargin + 10) +
           " " + num(y) + "l8 -8\" stroke=\"#ff2020\" stroke-width=\"2\"/>\n";
    // Cells that are not monotone are counted here without a mark on the panels, unless they are
    // folded too.
    svg += text(kMargin + 36, y,
                "folded grid cell: " + std::to_string(s.folded.size()) + " folded, " +
                    std::to_string(s.nonMonotone.size()) + " not monotone");
    y += 18.0;
    svg += text(kMargin, y,
                "Largest move " + pixels(largestMove) + "; largest round-trip error " +
                    pixels(largestError) + "; the inverse's stop rule allows " + pixels(bound) +
                    " (0.5 virtual units times the tiles' local scale).");
    y += 18.0;
    svg += text(kMargin, y,
                "Sampled at " + std::to_string(s.columns) + " x " + std::to_string(s.rows) +
                    " frame positions, edge to edge.");
    svg += "</svg>\n";
    return svg;
}

}  // namespace zaniq
