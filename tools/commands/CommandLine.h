// The zaniq command line: one CLI11 table per subcommand, so the help of a command is
// generated from the same table that parses it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zaniq {

// Exit statuses of every command.
constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;    // the library refused, or an output could not be written
constexpr int kExitBadUsage = 2;  // bad usage or unreadable input

// The whole command table with every subcommand registered; parsing it runs the chosen
// command's callback.
std::unique_ptr<CLI::App> BuildCommandLine();

// Parses argv, runs the command and returns the exit status. "zaniq help CMD" is
// "zaniq CMD --help".
int RunCommandLine(int argc, char** argv);

}  // namespace zaniq
