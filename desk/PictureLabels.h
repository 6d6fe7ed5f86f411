// Places a picture's text labels where they cover no mark and no other label.
#pragma once

#include <string>
#include <vector>

namespace zaniq {

struct Box {
    double left;
    double top;
    double right;
    double bottom;
};

class LabelPlacer {
  public:
    // Labels stay inside `bounds`; `fontSize` in the picture's units.
    LabelPlacer(Box bounds, double fontSize);

    // A mark labels must not cover: a dot, an arrow head, a cross.
    void Mark(double x, double y, double radius);

    // Where a label of `text` goes near a mark of `radius` at (x, y), trying the side
    // (dx, dy) points to first and then the others around it. Returns the box; the text's
    // baseline is at Baseline(box). The box becomes an obstacle for later labels.
    Box NearPoint(const std::string& text, double x, double y, double dx, double dy, double radius);
    // Outside a rectangle's top or bottom edge first, then inside its corners.
    Box NearRectangle(const std::string& text, const Box& rectangle);

    double Baseline(const Box& box) const;
    double TextWidth(const std::string& text) const;

  private:
    Box best(const std::vector<Box>& candidates);
    int overlaps(const Box& box) const;

    Box bounds_;
    double font_;
    std::vector<Box> marks_;
    std::vector<Box> labels_;
};

}  // namespace zaniq
