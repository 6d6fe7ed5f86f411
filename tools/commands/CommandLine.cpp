/*
 * Takes the tool from argv to an exit status. The arguments are normalised, the first word is
 * checked against the known commands, and CLI11 then parses the rest, which also runs the chosen
 * command. Whatever is thrown on the way ends up in RunCommandLine() as one line on stderr and a
 * status.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <new>
#include <sstream>

#include "Commands.h"
#include "ToolSupport.h"
#include "ZanIQUtils.h"

namespace zaniq {

const char kExitCodesHelp[] =
    "exit status: 0 success; 1 the library refused, or an output could not be written;\n"
    "             2 bad usage or unreadable input";

std::unique_ptr<CLI::App> BuildCommandLine() {
    auto app = std::make_unique<CLI::App>(
        "zaniq: see where points, faces and regions land for a given warp and crop, and\n"
        "where on the sensor an output position comes from, on a desk instead of a device;\n"
        "check a record captured from a device, build one from a camera calibration, and\n"
        "inspect what a warp does.\n"
        "'zaniq help CMD' (or 'zaniq CMD --help') describes a command.",
        "zaniq");
    app->set_version_flag("--version", "zaniq " ZANIQUTILS_VERSION_STRING
                                       " (ZanIQUtils " ZANIQUTILS_VERSION_STRING
                                       ", Tarn " TARN_VERSION_STRING ")");
    // Exactly one command has to be given. The order of the Add calls below is the order in the
    // help.
    app->require_subcommand(1);
    app->footer(kExitCodesHelp);
    AddDemoCommand(*app);
    AddPointsCommand(*app);
    AddCropCommand(*app);
    AddMakeWarpCommand(*app);
    AddInspectCommand(*app);
    return app;
}

namespace {

// The command line as the user typed it, with "help CMD" read as "CMD --help" ("help"
// alone and "help help" as "--help").
std::vector<std::string> normalisedArguments(int argc, char** argv) {
    // Only the first word is treated as "help", so the same word later on stays an ordinary
    // argument.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "help") {
        args.erase(args.begin());
        if (!args.empty() && args[0] == "help") {
            args.erase(args.begin());
        }
        args.push_back("--help");
    }
    return args;
}

// Uses the filter form because looking up a missing name directly throws in CLI11; here a missing
// command is just null.
CLI::App* findCommand(CLI::App& app, const std::string& name) {
    std::vector<CLI::App*> found =
        app.get_subcommands([&](CLI::App* c) { return c->get_name() == name; });
    return found.empty() ? nullptr : found[0];
}

int report(const std::string& command, const std::string& message, int status) {
    std::fprintf(stderr, "%s: %s\n", command.c_str(), message.c_str());
    return status;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    std::unique_ptr<CLI::App> app = BuildCommandLine();
    std::vector<std::string> args = normalisedArguments(argc, argv);
    // With no arguments the help goes to stderr as bad usage, whereas help that was asked for goes
    // to standard output with success.
    if (args.empty()) {
        std::fputs(app->help().c_str(), stderr);
        return kExitBadUsage;
    }
    // Words with a leading dash are options and are left to the parser.
    if (args[0].rfind("-", 0) != 0 && findCommand(*app, args[0]) == nullptr) {
        return report("zaniq", "unknown command '" + args[0] + "' (try 'zaniq --help')",
                      kExitBadUsage);
    }
    std::string command = "zaniq";
    if (findCommand(*app, args[0]) != nullptr) {
        command += " " + args[0];
    }
    // CLI11 takes a vector of arguments in reverse order, as it consumes them from the back.
    std::reverse(args.begin(), args.end());
    try {
        // The help and version exceptions derive from ParseError, so they are caught in here
        // first; the outer handler would report them as bad usage.
        try {
            app->parse(args);
        } catch (const CLI::CallForHelp&) {
            CLI::App* shown = app.get();
            if (command != "zaniq") {
                // Drops the six characters of "zaniq ". The name was found above, so this lookup
                // finds it again.
                shown = findCommand(*app, command.substr(6));
            }
            Stdout::Write(shown == app.get() ? app->help() : shown->help("zaniq"));
        } catch (const CLI::CallForVersion& e) {
            Stdout::Write(std::string(e.what()) + "\n");
        }
        Stdout::Finish();
        // Reached after a command as well as after help or version, and only if nothing was thrown
        // to the outer handlers.
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        return report(command, e.what(), kExitBadUsage);
    } catch (const UsageError& e) {
        return report(command, e.message, kExitBadUsage);
    } catch (const Failure& e) {
        return report(command, e.message, kExitFailed);
    } catch (const std::bad_alloc&) {
        // Must stand before std::exception, its base class, which would turn it into bad usage.
        return report(command, "out of memory", kExitFailed);
    } catch (const std::exception& e) {
        return report(command, e.what(), kExitBadUsage);
    }
}

}  // namespace zaniq
