// A picture of what a conversion did, in one self-contained SVG 1.1 file: the input panel
// with the frame, the warp's deformed lattice, each point's move, the crop and the adjusted
// crop and the regions; and, once a crop is given, the output panel with the output frame
// and the points and regions mapped into it. A legend names every kind of mark with the
// same mark, and the figures say what the picture shows.
//
// Points are taken one at a time and only a bounded number of marks is kept (see
// kPictureMaxMarks), so a picture of any number of points has a bounded size and is made in
// bounded memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "PictureLabels.h"
#include "PictureThinning.h"
#include "ZanIQUtils.h"

namespace zaniq {

class SvgPicture {
  public:
    // Input positions in a frame of width x height pixels.
    static SvgPicture OfFrame(std::string title, double width, double height);
    // Input positions of a crop whose frame is unknown: the panel is drawn around the crop.
    static SvgPicture OfCrop(std::string title, const ZANRectangle& crop);

    // Grid lines through the record's node positions, drawn in the frame's pixels.
    void Lattice(const OXAWarpsCropTransform& record);
    // A point's move from where it was to where the warp put it (NaN: it cannot be mapped).
    void Move(ZANPointF from, ZANPointF to);
    // A point as the crop takes it.
    void Point(ZANPointF at);
    // The crop asked for and the output size: adds the output panel. Before OutputPoint
    // and Region.
    void Crop(const ZANRectangle& crop, ZANDimension output);
    // The adjusted crop the library reported (the picture says when it reported none).
    void AdjustedCrop(const ZANRectangle& adjusted);
    // A point in the output frame.
    void OutputPoint(ZANPoint at);
    // A region, where the crop put it and whether the library kept it; `label` may be empty.
    void Region(const ZANRectangle& in, const ZANRectangle& out, bool kept,
                const std::string& label);
    // A line of the figures column.
    void Figure(const std::string& line);

    std::string Text() const;

  private:
    struct MoveMark {
        ZANPointF from;
        ZANPointF to;
        double length;
    };
    struct RegionMark {
        ZANRectangle in;
        ZANRectangle out;
        bool kept;
        std::string label;
        std::size_t index;
    };
    struct PointMark {
        ZANPointF at;
        std::size_t index;
    };
    struct OutputMark {
        ZANPoint at;
        std::size_t index;
    };

    SvgPicture(std::string title, double left, double top, double width, double height,
               bool isFrame);

    std::string title_;
    // The input panel's area: the frame, or the crop when the frame is unknown.
    double left_;
    double top_;
    double width_;
    double height_;
    bool isFrame_;
    // Node positions in the frame's pixels (as boxes of no size), row by row.
    std::vector<Box> latticeNodes_;
    unsigned latticeRows_ = 0;
    unsigned latticeColumns_ = 0;
    bool haveLattice_ = false;
    Box latticeBounds_{};
    Thinned<MoveMark> moves_;
    Thinned<ZANPointF> unmapped_;
    Thinned<PointMark> points_;
    double largestMove_ = 0.0;
    std::size_t unplaced_ = 0;
    bool haveCrop_ = false;
    ZANRectangle crop_{};
    bool haveAdjusted_ = false;
    ZANRectangle adjusted_{};
    ZANDimension output_{};
    Thinned<OutputMark> outputPoints_;
    Thinned<RegionMark> regions_;
    std::size_t regionsDropped_ = 0;
    std::vector<std::string> figures_;
};

// Figures of a record for captions: "67 x 51 nodes" / "3 x 3" / "none".
std::string GridText(const OXAWarpsCropTransform& record);
std::string TilingText(const OXAWarpsCropTransform& record);
// Frame, grid and tiling lines of a picture.
void WarpFigures(SvgPicture& picture, const OXAWarpsCropTransform& record);

}  // namespace zaniq
