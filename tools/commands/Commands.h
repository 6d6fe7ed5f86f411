// Each subcommand registers its options and its run function on the command table.
#pragma once

namespace CLI {
class App;
}

namespace zaniq {

void AddDemoCommand(CLI::App& app);
void AddPointsCommand(CLI::App& app);
void AddCropCommand(CLI::App& app);
void AddMakeWarpCommand(CLI::App& app);
void AddInspectCommand(CLI::App& app);

// Footer every command's help ends with.
extern const char kExitCodesHelp[];

}  // namespace zaniq
