// A picture of what a conversion did: the frame, the warp's deformed lattice, points and
// where they land, crop rectangles and regions. Plain SVG 1.1, one self-contained file.
#pragma once

#include <string>
#include <vector>

#include "ZanIQUtils.h"

namespace zaniq {

class SvgPicture {
  public:
    // A frame of width x height pixels; `title` heads the picture.
    SvgPicture(double width, double height, std::string title);

    // Grid lines through the record's node positions, drawn in the frame's pixels.
    void Lattice(const OXAWarpsCropTransform& record);
    // An arrow from where a point was to where it landed; NaN destinations are marked.
    void Move(ZANPointF from, ZANPointF to);
    void Point(ZANPointF at, const char* cssClass);
    // A rectangle of the frame; `cssClass` is one of crop, adjusted, kept, dropped, output.
    void Rectangle(double left, double top, double width, double height, const char* cssClass,
                   const std::string& label);
    void Figure(const std::string& line);

    std::string Text() const;

  private:
    double width_;
    double height_;
    std::string title_;
    std::string body_;
    std::vector<std::string> figures_;
    std::vector<std::string> legendClasses_;
    double minX_;
    double minY_;
    double maxX_;
    double maxY_;
    void noteLegend(const char* cssClass);
    void include(double x, double y);
};

// Figures of a record for captions: "67 x 51 nodes" / "3 x 3" / "none".
std::string GridText(const OXAWarpsCropTransform& record);
std::string TilingText(const OXAWarpsCropTransform& record);
// Frame, grid and tiling lines of a picture.
void WarpFigures(SvgPicture& picture, const OXAWarpsCropTransform& record);
// The crop and, when known, the adjusted crop, in the frame's pixels.
void CropShapes(SvgPicture& picture, const ZANRectangle& crop, const ZANRectangle* adjusted);

}  // namespace zaniq
