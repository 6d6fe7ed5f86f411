// zaniq inspect: what a warp does over its frame, in figures and heat maps.
#include "Inspect.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CommandSupport.h"
#include "Commands.h"
#include "InputRules.h"
#include "ToolSupport.h"

namespace zaniq {
namespace {

// Loads a warp, has its figures computed by InspectWarp, can write heat maps, and prints the
// figures as text or JSON. Parsing fills one InspectCommandOptions and the callback then calls
// runInspect. The picture is written before the figures are printed, and notes go to stderr, so
// stdout carries nothing but the figures.
struct InspectCommandOptions {
    WarpSource warp;
    std::string svgPath;
    bool json = false;
};

// Shortest text that reads back as the same double; null where JSON has no number.
std::string jsonNumber(double value) {
    // JSON has no spelling for infinities or NaN. Testing them first also keeps them out of the
    // search below, where a NaN never equals itself.
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[32];
    // 4000.0 becomes 4000. Below 1e15 a whole number has at most 15 digits, which fits the buffer
    // with its sign.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        // Whole numbers (sizes, counts) as integers, not as 4e+03.
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    // Tries ever more digits until the text reads back equal: 0.25 gives 0.2 with one digit, which
    // differs, then 0.25 with two, which is kept. Seventeen significant digits are enough for any
    // IEEE double, so the last try holds even if the loop ends without a break.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}

// One object with the figures in their order, under the names the Python module's dict
// uses.
std::string figuresJson(const std::vector<InspectFigure>& figures) {
    std::string text = "{";
    for (size_t i = 0; i < figures.size(); ++i) {
        // Names are put between the quotes unescaped, so a figure's name must hold no quote,
        // backslash or control character.
        text += std::string(i == 0 ? "" : ",") + "\n  \"" + figures[i].first +
                "\": " + jsonNumber(figures[i].second);
    }
    return text + "\n}\n";
}

void runInspect(const InspectCommandOptions& o) {
    OXAWarpsCropTransform record = LoadWarp(o.warp, "zaniq inspect");
    InspectOptions options;
    std::vector<InspectFigure> figures;
    std::string error;
    // The same record and options go to the picture below, so the figures and the heat maps are
    // taken with the same settings.
    if (!InspectWarp(record, options, &figures, &error)) {
        throw Failure{"the library refused the warp: " + error};
    }
    if (!o.svgPath.empty()) {
        if (!WriteInspectSvg(record, options, o.svgPath, &error)) {
            // The path is put in front only when the message does not already contain it, so that
            // it is not shown twice.
            throw Failure{error.find(o.svgPath) == std::string::npos ? o.svgPath + ": " + error
                                                                     : error};
        }
        std::fprintf(stderr, "picture written to %s\n", o.svgPath.c_str());
    }
    // Printed last: a picture that fails has thrown by now, and stdout stays empty.
    Stdout::Write(o.json ? figuresJson(figures) : InspectText(figures));
}

}  // namespace

void AddInspectCommand(CLI::App& app) {
    auto o = std::make_shared<InspectCommandOptions>();
    CLI::App* c = app.add_subcommand(
        "inspect", "what a warp does over its frame: moves, extrapolation, folds, round trip");
    c->footer(
        std::string("The figures are taken over a lattice of frame positions: the parts the\n"
                    "warp enables, the largest and mean move (to-output), the share of the frame\n"
                    "whose answer lands outside the output, the zone beyond the grid's lattice\n"
                    "where answers are extrapolated, cells where the grid folds or is not\n"
                    "monotone, and the round trip to-output then to-sensor (mean, p99, max in\n"
                    "pixels, and the share not converged). json holds the same figures under\n"
                    "the same names as the Python module's Warp.inspect().\n"
                    "\n"
                    "Examples:\n"
                    "  zaniq inspect --warp default --svg inspect.svg\n"
                    "  zaniq inspect --record lens.bin --format json\n"
                    "\n") +
        kExitCodesHelp);
    AddWarpOptions(*c, &o->warp);
    CheckPath(c->add_option("--svg", o->svgPath,
                            "heat maps of move length and round-trip error over the frame,\n"
                            "with colour scales and the lattice zone outlined")
                  ->option_text("FILE"),
              PathUse::kFileOutput);
    // Takes text and json only, while the shared Format also has csv. Any other name stops the
    // parse, so runInspect needs just the one flag.
    c->add_option_function<std::string>(
         "--format",
         [o](const std::string& name) {
             if (name != "text" && name != "json") {
                 throw CLI::ValidationError("--format", QuoteLine(name) +
                                                            " is not a format here: give text "
                                                            "or json");
             }
             o->json = name == "json";
         },
         "figures as text, one per line with units (default), or json")
        ->option_text("text|json");
    c->callback([o] { runInspect(*o); });
}

}  // namespace zaniq
