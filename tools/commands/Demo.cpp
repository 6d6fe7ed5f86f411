// zaniq demo: the embedded default warp and a crop on a few named points.
#include "Demo.h"

#include <CLI/CLI.hpp>
#include <memory>

#include "CommandSupport.h"
#include "Commands.h"
#include "ToolSupport.h"

namespace zaniq {

// Runs a fixed demonstration through RunDemo and prints its report on stdout. The options live in
// a shared_ptr that the callback copies, because parsing and the run happen after this function
// has returned.
void AddDemoCommand(CLI::App& app) {
    struct DemoOptions {
        // Stands when --svg is not given, so the path handed to RunDemo then is demo.svg.
        std::string svgPath = "demo.svg";
        bool log = false;
    };
    auto o = std::make_shared<DemoOptions>();
    CLI::App* c = app.add_subcommand(
        "demo", "map points and a face box through the embedded default warp and a crop");
    c->footer(std::string("Maps the centre, the corners and a face box of a 4000 x 3000 frame\n"
                          "through the embedded default warp (67 x 51 lens grid, 3 x 3\n"
                          "stabilisation tiling), then through a crop to 1920 x 1080 with a\n"
                          "minimum region ratio of 0.5.\n\n") +
              kExitCodesHelp);
    CheckPath(c->add_option("--svg", o->svgPath, "picture of the result (default: demo.svg)")
                  ->option_text("FILE"),
              PathUse::kFileOutput);
    c->add_flag("--log", o->log, "show the library's log lines on stderr");
    c->callback([o] {
        std::string report;
        std::string error;
        // The report reaches stdout only on success; otherwise the error text becomes the Failure
        // and the report is dropped.
        if (!RunDemo(o->svgPath, o->log, &report, &error)) {
            throw Failure{error};
        }
        Stdout::Write(report);
    });
}

}  // namespace zaniq
