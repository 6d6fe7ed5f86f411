// Every option a command parses is described in that command's help, walked from the
// command table itself, and every help states the exit statuses.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "CommandLine.h"

namespace {

TEST(ToolHelp, EveryOptionOfEveryCommandIsInItsHelp) {
    std::unique_ptr<CLI::App> app = zaniq::BuildCommandLine();
    // The filter that accepts everything matters: without one, CLI11 returns the subcommands that
    // were parsed, and nothing has been parsed here.
    std::vector<CLI::App*> commands = app->get_subcommands([](CLI::App*) { return true; });
    ASSERT_FALSE(commands.empty());
    for (CLI::App* command : commands) {
        std::string help = command->help("zaniq");
        SCOPED_TRACE(command->get_name());
        EXPECT_NE(help.find("Usage: zaniq " + command->get_name()), std::string::npos);
        EXPECT_NE(help.find("exit status: 0 success; 1 the library refused"), std::string::npos);
        for (const CLI::Option* option : command->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                // The trailing space stops a name from passing because a longer one is listed:
                // "--out " is not found in "--output".
                EXPECT_NE(help.find("--" + name + " "), std::string::npos) << "--" << name;
            }
            for (const std::string& name : option->get_snames()) {
                // The comma ties the match to the name list, as in "-o,--out", so a short name
                // needs another name after it.
                EXPECT_NE(help.find("-" + name + ","), std::string::npos) << "-" << name;
            }
            EXPECT_FALSE(option->get_description().empty()) << option->get_name();
            // CLI11 leaves an option with an empty group out of the help.
            EXPECT_FALSE(option->get_group().empty()) << option->get_name() << " is hidden";
        }
        EXPECT_TRUE(command->get_subcommands([](CLI::App*) { return true; }).empty())
            << "nested commands are not walked here";
    }
    EXPECT_NE(app->help().find("exit status"), std::string::npos);
}

}  // namespace
