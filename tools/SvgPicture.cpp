/*
 * Builds an SVG picture as one string: each drawing call appends its elements to body_ at once,
 * and most also widen the drawn area and note their class for the legend. Text() then wraps that
 * body in a header, styles and side panel whose sizes depend on everything drawn so far, so it is
 * called after the drawing. Coordinates are pixels of the frame, with 0,0 at its top-left corner,
 * and later shapes paint over earlier ones. The free functions at the end turn a warp record and a
 * crop into captions and rectangles through the same public calls.
 */
#include "SvgPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "WarpDescription.h"

namespace zaniq {
namespace {

// Fixed two decimals, so 3.14159 becomes "3.14". snprintf cuts the text at 31 characters, so a
// huge double cannot overrun the buffer.
std::string num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

// Goes through the input once and appends to a separate string, so the ampersand of a replacement
// is not escaped again. Bytes of multi-byte characters pass through unchanged.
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

// cssClass must match both a style rule in Text() and the name given to noteLegend(). Text()
// writes `text` without escaping it, so it must hold no markup characters.
struct LegendEntry {
    const char* cssClass;
    const char* text;
};

// The order here is the order of the legend, whatever the order of drawing. A class that is not in
// this table is still drawn but gets no legend line.
const LegendEntry kLegend[] = {
    {"lattice", "warp lattice (node positions)"},
    {"move", "point: input to output"},
    {"unmapped", "point the warp cannot map"},
    {"crop", "crop"},
    {"adjusted", "adjusted crop (output aspect)"},
    {"kept", "region kept"},
    {"dropped", "region dropped"},
    {"output", "output position"},
};

}  // namespace

// The drawn area starts as the frame itself and include() only widens it, so the whole frame stays
// in view.
SvgPicture::SvgPicture(double width, double height, std::string title)
    : width_(width),
      height_(height),
      title_(std::move(title)),
      minX_(0),
      minY_(0),
      maxX_(width),
      maxY_(height) {}

// Grows the drawn area, within reason: a far-away point does not shrink the frame to a dot.
void SvgPicture::include(double x, double y) {
    // An infinite value would push an edge out to its full limit, and NaN has no position, so
    // neither counts.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    // Each edge may move out by at most half the longer side. For a 4000 x 3000 frame reach is
    // 2000: a point at x = -500 moves minX_ to -500, but one at x = 9000 moves maxX_ only to 6000.
    double reach = 0.5 * std::max(width_, height_);
    minX_ = std::max(std::min(minX_, x), -reach);
    minY_ = std::max(std::min(minY_, y), -reach);
    maxX_ = std::min(std::max(maxX_, x), width_ + reach);
    maxY_ = std::min(std::max(maxY_, y), height_ + reach);
}

void SvgPicture::noteLegend(const char* cssClass) {
    // Compares the stored strings by content, so the same class name from different literals is
    // kept once.
    if (std::find(legendClasses_.begin(), legendClasses_.end(), cssClass) == legendClasses_.end()) {
        legendClasses_.push_back(cssClass);
    }
}

void SvgPicture::Lattice(const OXAWarpsCropTransform& record) {
    unsigned rows = 0;
    unsigned columns = 0;
    // Without an enabled grid and a geometry that yields nodes nothing is drawn or added to the
    // legend. The domain test also keeps the scale factors below from dividing by zero.
    if (record.gridEnable != 1u || NodesForGeometry(record.geometry, &rows, &columns) == 0 ||
        record.gridDefinedOn.width == 0u || record.gridDefinedOn.height == 0u) {
        return;
    }
    // Node values are measured from the centre of the grid's domain.
    double gw = record.gridDefinedOn.width;
    double gh = record.gridDefinedOn.height;
    double sx = width_ / gw;
    double sy = height_ / gh;
    // Nodes are stored row by row. With a domain 640 wide and a frame 1280 wide, sx is 2: a node
    // at x = -320 lands on 0 and one at x = 0 lands on 640.
    auto at = [&](unsigned r, unsigned c) {
        const ZANPointF& n = record.gridNodes[r * columns + c];
        return num((n.x + gw / 2.0) * sx) + "," + num((n.y + gh / 2.0) * sy);
    };
    // Every second lattice line keeps a 67 x 51 grid legible.
    unsigned stride = columns > 40 ? 2u : 1u;
    std::string path;
    // The stride skips whole lines, while each line drawn still runs through all its nodes and
    // keeps its shape. On a 67 x 51 grid the steps of two end on row 50 and column 66, so the
    // outer edges are drawn.
    for (unsigned r = 0; r < rows; r += stride) {
        path += "M" + at(r, 0);
        for (unsigned c = 1; c < columns; ++c) {
            path += " L" + at(r, c);
        }
    }
    for (unsigned c = 0; c < columns; c += stride) {
        path += "M" + at(0, c);
        for (unsigned r = 1; r < rows; ++r) {
            path += " L" + at(r, c);
        }
    }
    // One path holds the whole lattice, each "M" starting a new line. Nodes that lie outside the
    // frame do not widen the drawn area, as include() is not called here.
    body_ += "<path class=\"lattice\" d=\"" + path + "\"/>\n";
    noteLegend("lattice");
}

void SvgPicture::Move(ZANPointF from, ZANPointF to) {
    // An infinite destination counts as unmapped too. The cross sits on the source point, the only
    // usable position, and its arms reach 1/150 of the longer side: 20 pixels for 3000.
    if (std::isnan(to.x) || std::isnan(to.y) || !std::isfinite(to.x) || !std::isfinite(to.y)) {
        double r = std::max(width_, height_) / 150.0;
        body_ += "<path class=\"unmapped\" d=\"M" + num(from.x - r) + "," + num(from.y - r) + " L" +
                 num(from.x + r) + "," + num(from.y + r) + " M" + num(from.x - r) + "," +
                 num(from.y + r) + " L" + num(from.x + r) + "," + num(from.y - r) + "\"/>\n";
        noteLegend("unmapped");
        return;
    }
    // Point() draws the dot at the start and brings it into the drawn area; the destination has to
    // be included separately.
    Point(from, "move");
    include(to.x, to.y);
    // The marker name must stay the same as the id that Text() defines.
    body_ += "<line class=\"move\" x1=\"" + num(from.x) + "\" y1=\"" + num(from.y) + "\" x2=\"" +
             num(to.x) + "\" y2=\"" + num(to.y) + "\" marker-end=\"url(#arrow)\"/>\n";
    noteLegend("move");
}

void SvgPicture::Point(ZANPointF at, const char* cssClass) {
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
        return;
    }
    // 1/300 of the longer side, so a 3000 pixel frame gets a radius of 10. cssClass is written as
    // it is and must be a plain class name.
    double r = std::max(width_, height_) / 300.0;
    include(at.x, at.y);
    body_ += "<circle class=\"" + std::string(cssClass) + "\" cx=\"" + num(at.x) + "\" cy=\"" +
             num(at.y) + "\" r=\"" + num(r) + "\"/>\n";
    noteLegend(cssClass);
}

void SvgPicture::Rectangle(double left, double top, double width, double height,
                           const char* cssClass, const std::string& label) {
    // Two opposite corners are enough to bring the whole rectangle into the drawn area.
    include(left, top);
    include(left + width, top + height);
    body_ += "<rect class=\"" + std::string(cssClass) + "\" x=\"" + num(left) + "\" y=\"" +
             num(top) + "\" width=\"" + num(width) + "\" height=\"" + num(height) + "\"/>\n";
    if (!label.empty()) {
        // Inside the rectangle's top-left corner, where neighbouring outlines do not cover it.
        double font = std::max(width_, height_) / 75.0;
        // y is the baseline of the text, hence the step down of more than one font height. The
        // size matches the .label style in Text(): 1/75 of the longer side is 0.8 times 1/60 of
        // it.
        body_ += "<text class=\"label\" x=\"" + num(left + font * 0.4) + "\" y=\"" +
                 num(top + font * 1.2) + "\">" + escape(label) + "</text>\n";
    }
    noteLegend(cssClass);
}

// Keeps the line as given; Text() escapes it, so callers must not.
void SvgPicture::Figure(const std::string& line) {
    figures_.push_back(line);
}

// Margins, fonts and strokes are fractions of the longer side, so pictures of small and large
// frames look alike once scaled to the fixed pixel width.
std::string SvgPicture::Text() const {
    // Room around the frame for labels, and a side panel for the legend and figures.
    double margin = std::max(width_, height_) * 0.06;
    double panel = std::max(width_, height_) * 0.45;
    double font = std::max(width_, height_) / 60.0;
    double originX = minX_ - margin;
    double originY = minY_ - margin;
    double totalWidth = (maxX_ - minX_) + 2 * margin + panel;
    double totalHeight = (maxY_ - minY_) + 2 * margin;
    double pixelWidth = 1200.0;
    // Keeps the aspect of the view box. A 4000 x 3000 frame with nothing outside it gives 6280 x
    // 3480 in all, so 1200 x 665 pixels.
    double pixelHeight = std::round(pixelWidth * totalHeight / totalWidth);
    double stroke = std::max(width_, height_) / 800.0;

    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(pixelWidth) +
         "\" height=\"" + num(pixelHeight) + "\" viewBox=\"" + num(originX) + " " + num(originY) +
         " " + num(totalWidth) + " " + num(totalHeight) + "\">\n";
    s += "<title>" + escape(title_) + "</title>\n";
    // refX 10 puts the tip of the arrow exactly on the end of the line. Marker sizes count in
    // stroke widths, so the head grows with the .move stroke.
    s += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
         "markerWidth=\"6\" markerHeight=\"6\" orient=\"auto-start-reverse\">"
         "<path d=\"M0,0 L10,5 L0,10 z\" fill=\"#d62728\"/></marker></defs>\n";
    s += "<style>\n";
    s += "text { font-family: sans-serif; font-size: " + num(font) + "px; fill: #222; }\n";
    s += ".frame { fill: #fbfbf8; stroke: #222; stroke-width: " + num(2 * stroke) + "; }\n";
    s += ".lattice { fill: none; stroke: #7f9fbf; stroke-width: " + num(stroke) + "; }\n";
    s += ".move { fill: #1f77b4; stroke: #d62728; stroke-width: " + num(2 * stroke) + "; }\n";
    s += ".unmapped { fill: none; stroke: #9400d3; stroke-width: " + num(3 * stroke) + "; }\n";
    s += ".crop { fill: none; stroke: #2ca02c; stroke-width: " + num(3 * stroke) +
         "; stroke-dasharray: " + num(12 * stroke) + "; }\n";
    s += ".adjusted { fill: none; stroke: #ff7f0e; stroke-width: " + num(3 * stroke) + "; }\n";
    s += ".kept { fill: #2ca02c; fill-opacity: 0.25; stroke: #2ca02c; stroke-width: " +
         num(2 * stroke) + "; }\n";
    s += ".dropped { fill: #d62728; fill-opacity: 0.25; stroke: #d62728; stroke-width: " +
         num(2 * stroke) + "; }\n";
    s += ".output { fill: #ff7f0e; stroke: none; }\n";
    s += ".label { font-size: " + num(font * 0.8) + "px; }\n";
    s += "</style>\n";
    // SVG paints in document order: this white sheet comes first, then the filled frame, then
    // body_. Any other order would hide shapes.
    s += "<rect x=\"" + num(originX) + "\" y=\"" + num(originY) + "\" width=\"" + num(totalWidth) +
         "\" height=\"" + num(totalHeight) + "\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + num(minX_) + "\" y=\"" + num(originY + margin / 2) + "\" font-size=\"" +
         num(font * 1.4) + "\">" + escape(title_) + "</text>\n";
    s += "<rect class=\"frame\" x=\"0\" y=\"0\" width=\"" + num(width_) + "\" height=\"" +
         num(height_) + "\"/>\n";
    s += body_;

    // The panel starts one margin to the right of the drawn area, which leaves exactly `panel` of
    // width for it.
    double x = maxX_ + margin;
    double y = minY_ + font * 1.5;
    s += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-weight=\"bold\">Legend</text>\n";
    for (const LegendEntry& entry : kLegend) {
        if (std::find(legendClasses_.begin(), legendClasses_.end(), std::string(entry.cssClass)) ==
            legendClasses_.end()) {
            continue;
        }
        y += font * 1.6;
        // The swatch uses the class of the shape it explains, so its colours follow the styles
        // above. It stands on the text baseline y and is one font height tall.
        s += "<rect class=\"" + std::string(entry.cssClass) + "\" x=\"" + num(x) + "\" y=\"" +
             num(y - font) + "\" width=\"" + num(font * 1.6) + "\" height=\"" + num(font) +
             "\"/>\n";
        s += "<text x=\"" + num(x + font * 2.2) + "\" y=\"" + num(y) + "\">" + entry.text +
             "</text>\n";
    }
    y += font * 2.5;
    s += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-weight=\"bold\">Figures</text>\n";
    for (const std::string& line : figures_) {
        y += font * 1.5;
        s += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\">" + escape(line) + "</text>\n";
    }
    s += "</svg>\n";
    return s;
}

// Gives columns before rows, and "none" under the same grid and geometry conditions that make
// Lattice() draw nothing.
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

void WarpFigures(SvgPicture& picture, const OXAWarpsCropTransform& record) {
    picture.Figure("frame: " + std::to_string(record.pointDomain.width) + " x " +
                   std::to_string(record.pointDomain.height));
    picture.Figure("grid: " + GridText(record));
    picture.Figure("tiling: " + TilingText(record));
}

// The adjusted crop is drawn second, so it stays visible where both outlines coincide. A null
// `adjusted` leaves just the crop.
void CropShapes(SvgPicture& picture, const ZANRectangle& crop, const ZANRectangle* adjusted) {
    picture.Rectangle(crop.left, crop.top, crop.width, crop.height, "crop", "crop");
    if (adjusted != nullptr) {
        picture.Rectangle(adjusted->left, adjusted->top, adjusted->width, adjusted->height,
                          "adjusted", "adjusted crop");
    }
}

}  // namespace zaniq
