// brimlo-cli's command line: one parser (CLI11) for every command. Each
// command is defined once, in its own file (commands.h): its name, a
// one-line summary, its usage line, and its options bound to an options
// struct that the definition owns; the parser fills the struct and one call
// runs the command with it. Everything a person or a script reads about the
// command line comes from these definitions: `brimlo-cli --help`, `brimlo-cli
// CMD --help`, the messages for a wrong command line, the manual page and
// the bash completion.
//
// A wrong command line gives exit code 2 and one message line on standard
// error naming what is wrong ("brimlo-cli update: unknown option --bogus",
// "brimlo-cli ftp-config: --port: 70000 is not between 1 and 65535"),
// followed by the command's usage line. --help and --version print on
// standard output and give exit code 0.
//
// To add a command: write its Define function (commands.h) and list it in
// DefineAllCommands; to add an option: one add_option or add_flag call in the
// command's Define, bound to a field of its options struct.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

class CommandSet {
public:
    // What a command runs once its options are filled; returns the exit code.
    using Run = std::function<int()>;
    // Says what is wrong with a combination of options that the options alone
    // cannot express; empty when nothing is.
    using Check = std::function<std::string()>;

    CommandSet();
    CommandSet(const CommandSet&) = delete;
    CommandSet& operator=(const CommandSet&) = delete;

    // Adds the command NAME. `synopsis` is its usage after "brimlo-cli NAME"
    // (the help's first line, the man page's synopsis); `summary` one line
    // for the list of commands; `description` (may be empty) says more in
    // its own help.
    CLI::App* Add(const std::string& name, const std::string& summary, const std::string& synopsis,
                  const std::string& description, Run run);

    // Adds a check that runs after a parse that chose `command`.
    void AddCheck(CLI::App* command, Check check);

    // How a parse ended: with `exitCode` -1 a command was chosen and Run
    // runs it; otherwise the program ends with that code after printing
    // `out` on standard output and `err` on standard error.
    struct Parsed {
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    // `arguments` are the program's arguments after its name.
    Parsed Parse(const std::vector<std::string>& arguments);

    // Runs the command the last Parse chose.
    int RunChosen();

    // The help of the whole program, of one command, and of every command
    // at once.
    std::string ProgramHelp();
    std::string CommandHelp(const std::string& name);

    // A bash completion script for brimlo-cli and a manual page (roff), both
    // written from the definitions.
    std::string BashCompletion();
    std::string ManualPage();

    CLI::App& Root() { return root_; }

private:
    struct Entry {
        CLI::App* app = nullptr;
        std::string summary;
        std::string synopsis;
        Run run;
        std::vector<Check> checks;
    };

    Entry* Find(const std::string& name);
    std::string UsageLine(const Entry& entry) const;
    Parsed UsageError(const Entry* entry, const std::string& message) const;
    std::optional<Parsed> ParseOwnForms(const std::vector<std::string>& arguments);
    std::optional<Parsed> ParseWithCli11(const std::vector<std::string>& arguments, const Entry* entry);
    std::string LeftOver(const Entry* entry) const;
    // The manual page's section of one command: its synopsis, summary,
    // description and shown options.
    std::string ManualCommand(const Entry& entry) const;

    CLI::App root_;
    std::vector<std::unique_ptr<Entry>> entries_;
    Entry* chosen_ = nullptr;
};

// The version as the Windows build stamps it: "Brimlo 2.61.0R06014".
std::string ProgramVersionLine();

// The options several commands share.

struct SimulationOptions;
// --simulate and --sim-config, and the file options named in `accepted`
// (sim/simulated_controller.h), bound to `options`, with the check that a
// file option comes with --simulate ("--sim-config needs --simulate").
void AddSimulationOptions(CommandSet& commands, CLI::App* command, unsigned accepted,
                          const std::shared_ptr<SimulationOptions>& options);

// -v/--verbose and -q/--quiet: set the program's verbosity (cli_support.h).
void AddVerbosityOptions(CLI::App* command);

// --json: one JSON object per line.
void AddJsonOption(CLI::App* command, bool& json, const std::string& what);

// Builds every command of brimlo-cli into `commands`.
void DefineAllCommands(CommandSet& commands);
