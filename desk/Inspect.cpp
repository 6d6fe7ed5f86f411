/*
 * Samples a warp on a lattice of frame positions and turns the samples into named figures,
 * printable text or an SVG picture. SampleWarp does the measuring: it maps the lattice to-output,
 * maps the answers back to-sensor, derives an error bound for each sample, traces the output
 * frame's edge and lets findFolds test the grid cells. InspectWarp and WriteInspectSvg each run
 * SampleWarp afresh and reduce or draw its InspectSamples, whose per-sample vectors share one
 * row-major index. InspectText works on InspectWarp's figures alone and matches them by name, so
 * the names passed to add and those in kFigureTexts must stay equal. NaN stands for "no answer"
 * from the samples through to the printed text.
 */
#include "Inspect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "InspectSampling.h"
#include "SensorMap.h"
#include "ToolSupport.h"
#include "WarpRecord.h"

namespace zaniq {

namespace {

// Marks a missing value in the samples and figures. Loops that sum, sort or compare have to test
// for it first, since a comparison with NaN is false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Cells of each kind listed by position in the figures.
constexpr size_t kListedCells = 3;
// Points along each side of the output frame when its edge is mapped to the sensor.
constexpr unsigned kEdgePoints = 256;
// The inverse grid stops once the forward image of its estimate is within half a virtual
// unit of the point; float rounding of the scalings on the way adds a little more.
constexpr double kStopRuleVirtual = 0.5;
// In sensor pixels, unlike the stop rule, so it is added after the conversion from virtual units
// and is not scaled by the tiles.
constexpr double kRoundingSlackPx = 1e-3;

// A point counts as answered when both coordinates are finite; one NaN or infinite coordinate is
// enough to treat the whole point as missing.
bool finite(ZANPointF p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Widens to double before subtracting, so the difference of two close float coordinates is not
// rounded again. A NaN coordinate gives a NaN distance.
double distance(ZANPointF a, ZANPointF b) {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// Largest singular value of [[a, b], [c, d]].
double spectralNorm(double a, double b, double c, double d) {
    // With singular values s1 >= s2, s is s1² + s2² and det is plus or minus s1·s2, so s² - 4·det²
    // is (s1² - s2²)² and (s + root) / 2 is s1². For the diagonal matrix 3, 4: s = 25, det = 12,
    // root = 7, and the result is sqrt(16) = 4.
    const double s = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    // Rounding can push the difference slightly below zero when both singular values are nearly
    // equal; the clamp keeps the square root from giving NaN.
    const double root = std::sqrt(std::max(0.0, s * s - 4.0 * det * det));
    return std::sqrt((s + root) * 0.5);
}

// The grid's lattice step in virtual units: 256 for geometry 1, 128 for geometry 2.
double latticeStep(uint32_t geometry) {
    // Callers scale this to pixels by width / 8192 or height / 6144: in a frame 4096 wide,
    // geometry 1 gives a step of 128 px and geometry 2 one of 64 px.
    return geometry == 1u ? 256.0 : 128.0;
}

// `what` names the mapping direction that failed, "to-output" or "to-sensor", and starts the
// message.
std::string codeError(const char* what, int32_t code) {
    return std::string(what) + ": the library refused the record: " + ResultText(code);
}

// Cells whose bilinear map folds (its Jacobian is zero or of the other orientation at a
// corner; the Jacobian of a bilinear cell is affine, so it keeps its sign over the cell
// exactly when it does at the four corners) and cells whose node columns or rows do not
// increase. Node values are read as the record holds them.
void findFolds(const OXAWarpsCropTransform& record, double width, double height,
               InspectSamples* samples) {
    // Without an enabled grid, or with a geometry that has no nodes, both cell lists stay as
    // SampleWarp cleared them, which reads as no findings.
    unsigned rows = 0;
    unsigned columns = 0;
    if (record.gridEnable != 1u || NodesForGeometry(record.geometry, &rows, &columns) == 0u) {
        return;
    }
    // Size of one lattice cell in output frame pixels, used to place a cell's centre.
    const double stepX = latticeStep(record.geometry) * width / 8192.0;
    const double stepY = latticeStep(record.geometry) * height / 6144.0;
    // Nodes are stored row by row with the geometry's own column count, outer ring included.
    auto node = [&](unsigned r, unsigned c) { return record.gridNodes[r * columns + c]; };
    // Twice the signed area of the triangle o, a, b. At a cell corner, with a and b its two
    // neighbours, its sign is that of the bilinear Jacobian there.
    auto cross = [](ZANPointF o, ZANPointF a, ZANPointF b) {
        const double ax = static_cast<double>(a.x) - static_cast<double>(o.x);
        const double ay = static_cast<double>(a.y) - static_cast<double>(o.y);
        const double bx = static_cast<double>(b.x) - static_cast<double>(o.x);
        const double by = static_cast<double>(b.y) - static_cast<double>(o.y);
        return ax * by - ay * bx;
    };
    // A cell is named by its top-left node, so the last row and column of nodes start no cell. The
    // walk goes row by row, which fixes which cells come first in the lists.
    for (unsigned r = 0; r + 1 < rows; ++r) {
        for (unsigned c = 0; c + 1 < columns; ++c) {
            const ZANPointF p00 = node(r, c);
            const ZANPointF p01 = node(r, c + 1);
            const ZANPointF p10 = node(r + 1, c);
            const ZANPointF p11 = node(r + 1, c + 1);
            // x to the right, y downwards: the lattice's own orientation gives positive
            // crosses at every corner taken counter-clockwise in that frame.
            const bool folds = !(cross(p00, p01, p10) > 0.0) || !(cross(p01, p11, p00) > 0.0) ||
                               !(cross(p11, p10, p01) > 0.0) || !(cross(p10, p00, p11) > 0.0);
            // Stricter than the fold test in one way: a grid turned by a quarter keeps its
            // orientation, so no cell folds, yet node x no longer increases along a row. Equal
            // neighbours count as not increasing, and so do NaN nodes, which the negated tests
            // above also report as folds.
            const bool monotone = p01.x > p00.x && p11.x > p10.x && p10.y > p00.y && p11.y > p01.y;
            const double gw = record.gridDefinedOn.width;
            const double gh = record.gridDefinedOn.height;
            // Mean of the four nodes, the value of the bilinear map at the cell's middle, in
            // gridDefinedOn units.
            const double nx =
                ((static_cast<double>(p00.x) + p01.x) + (static_cast<double>(p10.x) + p11.x)) *
                0.25;
            const double ny =
                ((static_cast<double>(p00.y) + p01.y) + (static_cast<double>(p10.y) + p11.y)) *
                0.25;
            // Node 1 lies on the frame's edge because node 0 belongs to the outer ring, so node c
            // sits at (c - 1) steps and the cell's centre at (c - 0.5): column 0 gives half a step
            // outside the frame. The last two values convert the node mean to pixels; node values
            // are measured from the centre, so 0 lands on width / 2.
            const InspectCell cell{c,
                                   r,
                                   (static_cast<double>(c) - 0.5) * stepX,
                                   (static_cast<double>(r) - 0.5) * stepY,
                                   nx * width / gw + width * 0.5,
                                   ny * height / gh + height * 0.5};
            // Folding and non-monotone are independent findings; one cell can enter both lists.
            if (folds) {
                samples->folded.push_back(cell);
            }
            if (!monotone) {
                samples->nonMonotone.push_back(cell);
            }
        }
    }
}

// A rectangle's edge, clockwise from its top-left corner, kEdgePoints points a side.
std::vector<ZANPointF> rectangleEdge(double left, double top, double right, double bottom) {
    // Each side leaves out its end point, which the next side supplies as its start, so the loop
    // closes without duplicates in 4 x 256 = 1024 points. SampleWarp depends on the order top,
    // right, bottom, left and on the equal count per side.
    std::vector<ZANPointF> edge;
    edge.reserve(4 * kEdgePoints);
    auto point = [&](double x, double y) {
        edge.push_back(ZANPointF{static_cast<float>(x), static_cast<float>(y)});
    };
    const double w = right - left;
    const double h = bottom - top;
    for (unsigned k = 0; k < kEdgePoints; ++k) {
        point(left + w * k / kEdgePoints, top);
    }
    for (unsigned k = 0; k < kEdgePoints; ++k) {
        point(right, top + h * k / kEdgePoints);
    }
    for (unsigned k = 0; k < kEdgePoints; ++k) {
        point(right - w * k / kEdgePoints, bottom);
    }
    for (unsigned k = 0; k < kEdgePoints; ++k) {
        point(left, bottom - h * k / kEdgePoints);
    }
    return edge;
}

}  // namespace

// Zero-based index of the 99 % nearest rank in a sorted list, in integer arithmetic: the rank is
// 0.99 · count rounded up. 100 values give 9999 / 100 - 1 = 98, a single value gives 198 / 100 - 1
// = 0. The count must not be zero, or the unsigned subtraction wraps; InspectWarp checks that
// before calling.
size_t NearestRank99(size_t count) {
    return (99u * count + 99u) / 100u - 1u;
}

// Fills the samples in dependent steps: positions, to-output answers, the way back, the tiles'
// local scale, then distances and bounds, the edge rectangle and the folds. On false `error` is
// set and the samples may be partly filled, so callers must not use them.
bool SampleWarp(const OXAWarpsCropTransform& record, const InspectOptions& options,
                InspectSamples* samples, std::string* error) {
    *samples = InspectSamples{};
    const double width = record.pointDomain.width;
    const double height = record.pointDomain.height;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(width > 0.0) || !(height > 0.0)) {
        *error = "the record's point domain is empty";
        return false;
    }
    // The positions run from edge to edge and are divided by the count minus one, which would be
    // zero for a single column or row.
    if (options.sampleColumns < 2u || options.sampleRows < 2u) {
        *error = "the sample lattice needs at least 2 columns and 2 rows";
        return false;
    }
    samples->width = width;
    samples->height = height;
    samples->columns = options.sampleColumns;
    samples->rows = options.sampleRows;
    const size_t n = static_cast<size_t>(options.sampleColumns) * options.sampleRows;

    // Frame positions from edge to edge, the corners included.
    samples->at.resize(n);
    for (unsigned j = 0; j < options.sampleRows; ++j) {
        for (unsigned i = 0; i < options.sampleColumns; ++i) {
            // With 81 columns over a width of 4000, i runs from 0 to 80 in steps of 50 px and the
            // last position is the right edge itself.
            const double x = width * i / (options.sampleColumns - 1u);
            const double y = height * j / (options.sampleRows - 1u);
            samples->at[static_cast<size_t>(j) * options.sampleColumns + i] =
                ZANPointF{static_cast<float>(x), static_cast<float>(y)};
        }
    }

    // One call for the whole lattice, in row order, because on a folding warp an answer may depend
    // on the points mapped before it.
    int32_t code = MapPoints(record, samples->at, &samples->output);
    if (code != IQ_RESULT_SUCCESS) {
        *error = codeError("to-output", code);
        return false;
    }
    std::vector<ZANPointF> back;
    SensorMapper sensor;
    // Sized beforehand since Map writes through a bare pointer.
    back.resize(n);
    // Unmapped answers are passed along too, which keeps back[k] aligned with at[k]; the loop
    // further down drops them.
    code = sensor.Map(record, samples->output.data(), n, back.data());
    if (code != IQ_RESULT_SUCCESS) {
        *error = codeError("to-sensor", code);
        return false;
    }

    // The stop rule bounds the grid's residual in its node space; the tiles, applied after
    // the grid, scale it by their local scale before it reaches the sensor.
    const double pxPerVirtual = std::max(width / 8192.0, height / 6144.0);
    // A scale of 1 leaves the bound unchanged when the tiles are off.
    std::vector<double> tileScale(n, 1.0);
    if (record.perspectiveEnable == 1u) {
        // Two copies of the record with one part switched off each let the grid and the tiles be
        // mapped separately; the caller's record stays untouched.
        OXAWarpsCropTransform gridOnly = record;
        gridOnly.perspectiveEnable = 0u;
        OXAWarpsCropTransform tilesOnly = record;
        tilesOnly.gridEnable = 0u;
        // The tiles' Jacobian where the grid hands them each sample, by central differences
        // of one pixel.
        std::vector<ZANPointF> mid(n);
        // To-sensor applies the grid before the tiles, so the grid alone gives the points at which
        // the tiles receive the samples.
        code = sensor.Map(gridOnly, samples->output.data(), n, mid.data());
        std::vector<ZANPointF> probes(4 * n);
        const float h = 1.0f;
        // Four probes per sample in the order left, right, above, below; the differences below
        // index them by that order. A failed grid mapping skips the loop, so its output is not
        // read.
        for (size_t k = 0; k < n && code == IQ_RESULT_SUCCESS; ++k) {
            probes[4 * k + 0] = ZANPointF{mid[k].x - h, mid[k].y};
            probes[4 * k + 1] = ZANPointF{mid[k].x + h, mid[k].y};
            probes[4 * k + 2] = ZANPointF{mid[k].x, mid[k].y - h};
            probes[4 * k + 3] = ZANPointF{mid[k].x, mid[k].y + h};
        }
        if (code == IQ_RESULT_SUCCESS) {
            // Mapped in place: once the answers are known, the probe positions are no longer
            // needed.
            code = sensor.Map(tilesOnly, probes.data(), probes.size(), probes.data());
        }
        if (code != IQ_RESULT_SUCCESS) {
            *error = codeError("to-sensor", code);
            return false;
        }
        // The Jacobian in virtual units: pixels scale the axes by width / 8192 and
        // height / 6144.
        const double ax = width / 8192.0;
        // The diagonal terms need no conversion because the pixel size cancels. The mixed terms
        // have one axis on top and the other below, so they take the ratio ay / ax or ax / ay.
        const double ay = height / 6144.0;
        for (size_t k = 0; k < n; ++k) {
            const ZANPointF* p = &probes[4 * k];
            const double a = (static_cast<double>(p[1].x) - p[0].x) / (2.0 * h);
            const double b = (static_cast<double>(p[3].x) - p[2].x) / (2.0 * h) * ay / ax;
            const double c = (static_cast<double>(p[1].y) - p[0].y) / (2.0 * h) * ax / ay;
            const double d = (static_cast<double>(p[3].y) - p[2].y) / (2.0 * h);
            const double s = spectralNorm(a, b, c, d);
            // A probe without an answer makes the scale NaN and with it the sample's bound;
            // InspectWarp then counts the sample as not converged.
            tileScale[k] = std::isfinite(s) ? s : kNaN;
        }
    }

    // Width of the outer ring in pixels, one lattice step on each axis, and zero without a grid.
    const double ringX =
        record.gridEnable == 1u ? latticeStep(record.geometry) * width / 8192.0 : 0.0;
    const double ringY =
        record.gridEnable == 1u ? latticeStep(record.geometry) * height / 6144.0 : 0.0;
    samples->move.resize(n);
    samples->roundTrip.resize(n);
    samples->bound.resize(n);
    samples->outside.resize(n);
    samples->beyondRing.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const ZANPointF q = samples->output[k];
        const bool mapped = finite(q);
        samples->move[k] = mapped ? distance(q, samples->at[k]) : kNaN;
        // Needs an answer in both directions; a failure in either leaves NaN.
        samples->roundTrip[k] =
            mapped && finite(back[k]) ? distance(back[k], samples->at[k]) : kNaN;
        // For a 4096 x 3072 frame one virtual unit is 0.5 px, so without tiles the bound is 0.5 ·
        // 0.5 · 1 + 0.001 = 0.251 px; a local tile scale of 2 raises it to 0.501 px.
        samples->bound[k] = kStopRuleVirtual * pxPerVirtual * tileScale[k] + kRoundingSlackPx;
        const double qx = q.x;
        const double qy = q.y;
        // An answer exactly on the frame's edge is still inside. Unmapped samples set neither this
        // flag nor the next and are counted separately.
        samples->outside[k] = mapped && (qx < 0.0 || qx > width || qy < 0.0 || qy > height);
        // A subset of the outside flag. With a ring of 128 px, an answer at x = -100 is outside
        // but within the ring, one at x = -130 is beyond it.
        samples->beyondRing[k] =
            mapped && record.gridEnable == 1u &&
            (qx < -ringX || qx > width + ringX || qy < -ringY || qy > height + ringY);
    }

    // The output frame's edge, which is the edge of the grid's inner lattice, seen on the
    // sensor; the rectangle inside it bounds the frame positions answered within the lattice.
    // The outer ring's edge, one lattice step further out, likewise.
    samples->rect[0] = 0.0;
    // The order is left, top, right, bottom. The whole frame is the answer when there is no grid.
    samples->rect[1] = 0.0;
    samples->rect[2] = width;
    samples->rect[3] = height;
    if (record.gridEnable == 1u) {
        std::vector<ZANPointF> edges = rectangleEdge(0.0, 0.0, width, height);
        const std::vector<ZANPointF> ring =
            rectangleEdge(-ringX, -ringY, width + ringX, height + ringY);
        // Both outlines go through one call and are parted again at index 4 · kEdgePoints, so the
        // frame's edge has to come first.
        edges.insert(edges.end(), ring.begin(), ring.end());
        code = sensor.Map(record, edges.data(), edges.size(), edges.data());
        if (code != IQ_RESULT_SUCCESS) {
            *error = codeError("to-sensor", code);
            return false;
        }
        samples->latticeEdge.assign(edges.begin(), edges.begin() + 4 * kEdgePoints);
        samples->ringEdge.assign(edges.begin() + 4 * kEdgePoints, edges.end());
        // Each side moved in to the innermost point of its image, corners included.
        const std::vector<ZANPointF>& e = samples->latticeEdge;
        // Sides count as in rectangleEdge: 0 top, 1 right, 2 bottom, 3 left. An index of
        // kEdgePoints reaches the next side's first point, the shared corner, and the modulo leads
        // from side 3 back to point 0.
        auto at = [&](unsigned side, unsigned k) { return e[(side * kEdgePoints + k) % e.size()]; };
        // Starting from the frame and moving sides inwards keeps the rectangle within the frame,
        // even where the edge's image lies outside it.
        double left = 0.0;
        double top = 0.0;
        double right = width;
        double bottom = height;
        for (unsigned k = 0; k <= kEdgePoints; ++k) {
            const ZANPointF t = at(0, k);
            const ZANPointF r = at(1, k);
            const ZANPointF b = at(2, k);
            const ZANPointF l = at(3, k);
            // Points without an answer are passed over, so they do not move a side.
            top = finite(t) ? std::max(top, static_cast<double>(t.y)) : top;
            right = finite(r) ? std::min(right, static_cast<double>(r.x)) : right;
            bottom = finite(b) ? std::min(bottom, static_cast<double>(b.y)) : bottom;
            left = finite(l) ? std::max(left, static_cast<double>(l.x)) : left;
        }
        samples->rect[0] = left;
        samples->rect[1] = top;
        // If opposite sides cross, the rectangle collapses to zero width or height instead of
        // turning inside out.
        samples->rect[2] = std::max(left, right);
        samples->rect[3] = std::max(top, bottom);
    }

    findFolds(record, width, height, samples);
    return true;
}

// The caller's figures are cleared after sampling has succeeded, so a refusal leaves them as they
// were. The order of the add calls is the order in which the figures are reported.
bool InspectWarp(const OXAWarpsCropTransform& record, const InspectOptions& options,
                 std::vector<InspectFigure>* figures, std::string* error) {
    InspectSamples s;
    if (!SampleWarp(record, options, &s, error)) {
        return false;
    }
    figures->clear();
    auto add = [&](const char* name, double value) { figures->emplace_back(name, value); };
    unsigned gridRows = 0;
    unsigned gridColumns = 0;
    const bool grid = record.gridEnable == 1u;
    if (grid) {
        NodesForGeometry(record.geometry, &gridRows, &gridColumns);
    }
    const bool tiles = record.perspectiveEnable == 1u;
    add("frame_width_px", s.width);
    add("frame_height_px", s.height);
    add("grid_enabled", grid ? 1.0 : 0.0);
    add("grid_columns", gridColumns);
    add("grid_rows", gridRows);
    add("tiles_enabled", tiles ? 1.0 : 0.0);
    // Reported as 0 while the tiles are off, whatever counts the record holds.
    add("tile_columns", tiles ? record.perspectiveColumns : 0u);
    add("tile_rows", tiles ? record.perspectiveRows : 0u);
    add("sample_columns", s.columns);
    add("sample_rows", s.rows);

    // Sums in double, in sample order: the same figures on every build.
    const size_t n = s.at.size();
    double moveSum = 0.0;
    size_t mapped = 0;
    // An index of n means no mapped sample has been met yet; it is tested before move[largest] is
    // read.
    size_t largest = n;
    size_t outside = 0;
    size_t beyondRing = 0;
    for (size_t k = 0; k < n; ++k) {
        // A NaN move marks a sample without a to-output answer. Skipping it keeps the sum and the
        // maximum usable, and n - mapped later gives the unmapped share.
        if (std::isnan(s.move[k])) {
            continue;
        }
        ++mapped;
        moveSum += s.move[k];
        // The strict comparison keeps the first sample in row order when several share the largest
        // move.
        if (largest == n || s.move[k] > s.move[largest]) {
            largest = k;
        }
        outside += s.outside[k];
        beyondRing += s.beyondRing[k];
    }
    const double count = static_cast<double>(n);
    add("largest_move_px", largest < n ? s.move[largest] : kNaN);
    add("largest_move_x_px", largest < n ? s.at[largest].x : kNaN);
    add("largest_move_y_px", largest < n ? s.at[largest].y : kNaN);
    add("mean_move_px", mapped != 0u ? moveSum / static_cast<double>(mapped) : kNaN);
    // The shares divide by the full sample count, whereas the mean above divides by the mapped
    // samples.
    add("unmapped_share", static_cast<double>(n - mapped) / count);
    add("outside_output_share", static_cast<double>(outside) / count);
    add("beyond_ring_share", static_cast<double>(beyondRing) / count);
    add("lattice_rect_left_px", s.rect[0]);
    add("lattice_rect_top_px", s.rect[1]);
    add("lattice_rect_right_px", s.rect[2]);
    add("lattice_rect_bottom_px", s.rect[3]);

    add("folded_cells", static_cast<double>(s.folded.size()));
    // The count covers the whole list, but positions are given for no more than kListedCells
    // cells, so the number of figures varies with the record.
    for (size_t k = 0; k < s.folded.size() && k < kListedCells; ++k) {
        // Numbered from 1; InspectText looks for "_cell_1_" to attach its explanations to the
        // first cell of each kind.
        const std::string prefix = "folded_cell_" + std::to_string(k + 1);
        figures->emplace_back(prefix + "_column", s.folded[k].column);
        figures->emplace_back(prefix + "_row", s.folded[k].row);
        figures->emplace_back(prefix + "_x_px", s.folded[k].x);
        figures->emplace_back(prefix + "_y_px", s.folded[k].y);
    }
    add("non_monotone_cells", static_cast<double>(s.nonMonotone.size()));
    for (size_t k = 0; k < s.nonMonotone.size() && k < kListedCells; ++k) {
        const std::string prefix = "non_monotone_cell_" + std::to_string(k + 1);
        figures->emplace_back(prefix + "_column", s.nonMonotone[k].column);
        figures->emplace_back(prefix + "_row", s.nonMonotone[k].row);
        figures->emplace_back(prefix + "_x_px", s.nonMonotone[k].x);
        figures->emplace_back(prefix + "_y_px", s.nonMonotone[k].y);
    }

    std::vector<double> errors;
    errors.reserve(n);
    double errorSum = 0.0;
    size_t notConverged = 0;
    double largestBound = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double e = s.roundTrip[k];
        // A round trip without an answer counts as not converged but stays out of the mean,
        // percentile and maximum.
        if (std::isnan(e)) {
            ++notConverged;
            continue;
        }
        errors.push_back(e);
        errorSum += e;
        // The negated comparison also counts samples whose bound is NaN. With a bound of 0.251 px,
        // an error of 0.3 px is counted and one of 0.2 px is not.
        if (!(e <= s.bound[k])) {
            ++notConverged;
        }
        // A NaN bound fails this comparison and cannot become the largest.
        if (s.bound[k] > largestBound) {
            largestBound = s.bound[k];
        }
    }
    // Ordering is needed for the percentile and puts the maximum last. NaN values were left out
    // above because they would break the ordering std::sort requires. The error sum was already
    // taken in sample order, so sorting does not affect the mean.
    std::sort(errors.begin(), errors.end());
    const size_t m = errors.size();
    add("round_trip_mean_px", m != 0u ? errorSum / static_cast<double>(m) : kNaN);
    add("round_trip_p99_px", m != 0u ? errors[NearestRank99(m)] : kNaN);
    add("round_trip_max_px", m != 0u ? errors[m - 1u] : kNaN);
    add("round_trip_bound_px", largestBound);
    add("round_trip_not_converged_share", static_cast<double>(notConverged) / count);
    return true;
}

namespace {

struct FigureText {
    // Must equal the name given to add; a figure without an entry is handled by its suffix
    // instead.
    const char* name;
    // Empty where the figure is a bare switch; the printed column is then blank.
    const char* unit;
    const char* explanation;
};

// Units and short explanations; names not listed (the cells) take their unit from their
// suffix.
constexpr FigureText kFigureTexts[] = {
    {"frame_width_px", "px", "the record's point domain"},
    {"frame_height_px", "px", ""},
    {"grid_enabled", "", "1: the grid part is on"},
    {"grid_columns", "nodes", "with the outer ring"},
    {"grid_rows", "nodes", ""},
    {"tiles_enabled", "", "1: the tiles (homographies) are on"},
    {"tile_columns", "tiles", ""},
    {"tile_rows", "tiles", ""},
    {"sample_columns", "positions", "frame positions the figures are taken over, edge to edge"},
    {"sample_rows", "positions", ""},
    {"largest_move_px", "px", "largest distance to-output moves a frame position"},
    {"largest_move_x_px", "px", "where it is, on the sensor"},
    {"largest_move_y_px", "px", ""},
    {"mean_move_px", "px", "over the positions to-output maps"},
    {"unmapped_share", "of the frame", "to-output gives NaN"},
    {"outside_output_share", "of the frame",
     "answer outside the output frame, which is beyond the grid's inner lattice: extrapolated"},
    {"beyond_ring_share", "of the frame",
     "answer beyond the outer ring too, more than one lattice step outside: no node near"},
    {"lattice_rect_left_px", "px",
     "rectangle of the sensor frame answered within the lattice: each side moved in to "
     "the innermost point of that side's edge"},
    {"lattice_rect_top_px", "px", ""},
    {"lattice_rect_right_px", "px", ""},
    {"lattice_rect_bottom_px", "px", ""},
    {"folded_cells", "cells",
     "grid cells whose map folds: zero or reversed orientation at a corner"},
    {"non_monotone_cells", "cells", "grid cells whose node columns or rows do not increase"},
    {"round_trip_mean_px", "px", "to-output then to-sensor, distance from the start"},
    {"round_trip_p99_px", "px", "99 % of the round trips end at most this far"},
    {"round_trip_max_px", "px", ""},
    {"round_trip_bound_px", "px",
     "the inverse's stop rule, 0.5 virtual units times the tiles' local scale, at most"},
    {"round_trip_not_converged_share", "of the frame", "NaN answers or beyond the stop rule"},
};

bool endsWith(const std::string& s, const char* suffix) {
    // The length test comes first so that the start position cannot wrap for a string shorter than
    // the suffix.
    const std::string t(suffix);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

// Builds one line per figure in the order given: name, value and unit in fixed-width columns, then
// the explanation where there is one.
std::string InspectText(const std::vector<InspectFigure>& figures) {
    std::string text;
    for (const InspectFigure& figure : figures) {
        const FigureText* known = nullptr;
        for (const FigureText& t : kFigureTexts) {
            if (figure.first == t.name) {
                known = &t;
            }
        }
        std::string unit = known != nullptr ? known->unit : "";
        std::string explanation = known != nullptr ? known->explanation : "";
        if (known == nullptr) {
            // The listed cells: the first of each kind says what its lines hold.
            const bool cell = figure.first.find("_cell_") != std::string::npos;
            // Cell figures end in _px for a centre position or in _column and _row for a node
            // index; an unknown name of another form gets no unit.
            unit = endsWith(figure.first, "_px") ? "px" : cell ? "node" : "";
            if (endsWith(figure.first, "_cell_1_column")) {
                explanation = "the cell's top-left node, counted from 0 with the outer ring";
            } else if (endsWith(figure.first, "_cell_1_x_px")) {
                explanation = "the cell's centre in the output frame";
            }
        }
        char value[64];
        const double v = figure.second;
        if (std::isnan(v)) {
            // Spelled out because the C library's own text for NaN differs between platforms and
            // may carry a sign.
            std::snprintf(value, sizeof value, "nan");
        } else if (endsWith(figure.first, "_share")) {
            // Tested before the whole-number case so that a share of 0 or 1 prints as 0.0000 or
            // 1.0000 like its neighbours.
            std::snprintf(value, sizeof value, "%.4f", v);
        } else if (v == std::floor(v) && std::fabs(v) < 1e15 &&
                   (!endsWith(figure.first, "_px") || figure.first.rfind("frame_", 0) == 0)) {
            // Counts, switches and the frame size print without decimals, such as 81 or 4096.
            // Other pixel figures keep four decimals even when whole, so a move of 12 px reads
            // 12.0000.
            std::snprintf(value, sizeof value, "%.0f", v);
        } else {
            std::snprintf(value, sizeof value, "%.4f", v);
        }
        char line[512];
        std::snprintf(line, sizeof line, "%-32s %12s %-12s", figure.first.c_str(), value,
                      unit.c_str());
        std::string out = line;
        if (!explanation.empty()) {
            out += "  " + explanation;
        }
        // The padded columns leave blanks at the end when the explanation is missing.
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        text += out + "\n";
    }
    return text;
}

// Takes its own samples, so it can be called without InspectWarp; equal options give the same
// sample positions as the figures.
bool WriteInspectSvg(const OXAWarpsCropTransform& record, const InspectOptions& options,
                     const std::string& path, std::string* error) {
    InspectSamples samples;
    if (!SampleWarp(record, options, &samples, error)) {
        return false;
    }
    try {
        // The picture's text is complete before the file is written. A Failure from either step
        // becomes the error text and a false return; other exceptions pass through to the caller.
        WriteWholeFile(path, InspectSvgText(record, samples));
    } catch (const Failure& failure) {
        *error = failure.message;
        return false;
    }
    return true;
}

}  // namespace zaniq
