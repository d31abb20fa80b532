// The parser of brimlo-cli's command line, its help, its messages for a wrong
// command line, and the manual page and completion written from it.
#include "command_line.h"

#include <algorithm>
#include <sstream>

#include "sim/simulated_controller.h"
#include "brimlo_version.h"
#include "cli_support.h"
#include "step_report.h"
#include "text_table.h"

namespace {

constexpr const char* kProgram = "brimlo-cli";

// The help as brimlo-cli shows it: the command's own usage line, "Arguments"
// and "Commands" for CLI11's "Positionals" and "Subcommands".
class HelpFormatter final : public CLI::Formatter {
public:
    HelpFormatter() {
        label("Positionals", "Arguments");
        label("Subcommands", "Commands");
        label("REQUIRED", "(required)");
        column_width(34);
    }

    void SetSynopsis(const CLI::App* app, std::string synopsis) { synopses_[app] = std::move(synopsis); }

    // "-v, --verbose"; an argument by its name alone.
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        if (positional) return option->get_name(true, false);
        std::string names;
        for (const std::string& name : option->get_snames()) names += (names.empty() ? "-" : ", -") + name;
        for (const std::string& name : option->get_lnames()) names += (names.empty() ? "--" : ", --") + name;
        return names;
    }

    // The value's name and whether the option must be given; the rules
    // between options are told by the messages of a wrong command line.
    std::string make_option_opts(const CLI::Option* option) const override {
        std::string opts;
        if (!option->get_positional() && option->get_type_size() != 0 && !option->get_type_name().empty())
            opts += " " + option->get_type_name();
        if (option->get_required()) opts += " " + get_label("REQUIRED");
        return opts;
    }

    // Kept to the width of a usual terminal.
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        return WrapLines(CLI::Formatter::make_help(app, std::move(name), mode));
    }

    std::string make_usage(const CLI::App* app, std::string /*name*/) const override {
        const auto found = synopses_.find(app);
        if (found == synopses_.end()) return "usage: " + std::string(kProgram) + " COMMAND [OPTIONS] [ARGUMENTS]\n";
        return "usage: " + std::string(kProgram) + " " + app->get_name() + " " + found->second + "\n";
    }

private:
    std::map<const CLI::App*, std::string> synopses_;
};

std::shared_ptr<HelpFormatter> TheFormatter() {
    static const auto formatter = std::make_shared<HelpFormatter>();
    return formatter;
}

// "brimlo-cli CMD: " or "brimlo-cli: ".
std::string MessagePrefix(const std::string& command) {
    return command.empty() ? std::string(kProgram) + ": " : std::string(kProgram) + " " + command + ": ";
}

// CLI11's words for a wrong command line, in brimlo-cli's.
std::string Rephrase(const CLI::ParseError& error) {
    std::string message = error.what();
    // "--wait: 1 required TEXT missing" and the like: an option without its
    // value.
    const size_t colon = message.find(": ");
    if (colon != std::string::npos && message.find(" required ", colon) != std::string::npos &&
        message.ends_with(" missing"))
        return message.substr(0, colon) + " needs a value";
    // "--json requires --show": an option that goes only with another one.
    if (const size_t needed = message.find(" requires "); needed != std::string::npos && message.starts_with("-"))
        return message.substr(0, needed) + " needs" + message.substr(needed + std::string(" requires").size());
    return message;
}

bool Takes(const CLI::Option* option) { return option->get_items_expected_max() > 0 && !option->get_positional(); }

// The names of an option as they are typed: "-v", "--verbose".
std::vector<std::string> TypedNames(const CLI::Option* option) {
    std::vector<std::string> names;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

std::string Join(const std::vector<std::string>& words, const char* between) {
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : between) + word;
    return joined;
}

// Text for the manual page: backslashes and leading dots or quotes escaped.
std::string Roff(std::string text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\e";
        else if (c == '-')
            escaped += "\\-";
        else
            escaped += c;
    }
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
    return escaped;
}

}  // namespace

std::string ProgramVersionLine() {
    return std::string(kBrimloTitle) + " " + kBrimloVersion + "R" + kBrimloRevision;
}

CommandSet::CommandSet() : root_("Brimlo updates the firmware of USB touch-screen controllers.", kProgram) {
    root_.formatter(TheFormatter());
    root_.set_help_flag("-h,--help", "Show this help, or a command's with COMMAND --help, and exit");
    root_.set_version_flag("-V,--version", ProgramVersionLine(), "Show the version and exit");
    root_.require_subcommand(0, 1);
    root_.footer("Run 'brimlo-cli COMMAND --help' for the options of one command.\n"
                 "Exit codes: 0 success, 1 the work failed (with a message on standard error), 2 a wrong command "
                 "line; update also exits 3 when the firmware was verified but the controller has not come back.");
}

CLI::App* CommandSet::Add(const std::string& name, const std::string& summary, const std::string& synopsis,
                          const std::string& description, Run run) {
    CLI::App* app = root_.add_subcommand(name, summary);
    app->formatter(TheFormatter());
    TheFormatter()->SetSynopsis(app, synopsis);
    app->set_help_flag("-h,--help", "Show this help and exit");
    // Unknown arguments are kept, so that the message names the first of
    // them even when a required one is missing too.
    app->allow_extras();
    // Its own text, or none: a footer is otherwise taken from the program.
    app->footer(description);
    auto entry = std::make_unique<Entry>();
    entry->app = app;
    entry->summary = summary;
    entry->synopsis = synopsis;
    entry->run = std::move(run);
    entries_.push_back(std::move(entry));
    return app;
}

void CommandSet::AddCheck(CLI::App* command, Check check) {
    for (const auto& entry : entries_) {
        if (entry->app == command) entry->checks.push_back(std::move(check));
    }
}

CommandSet::Entry* CommandSet::Find(const std::string& name) {
    for (const auto& entry : entries_) {
        if (entry->app->get_name() == name) return entry.get();
    }
    return nullptr;
}

std::string CommandSet::UsageLine(const Entry& entry) const {
    return "usage: " + std::string(kProgram) + " " + entry.app->get_name() + " " + entry.synopsis + "  (" + kProgram +
           " " + entry.app->get_name() + " --help lists the options)";
}

CommandSet::Parsed CommandSet::UsageError(const Entry* entry, const std::string& message) const {
    Parsed parsed;
    parsed.exitCode = 2;
    parsed.err = MessagePrefix(entry != nullptr ? entry->app->get_name() : "") + message + "\n" +
                 (entry != nullptr ? UsageLine(*entry)
                                   : "usage: " + std::string(kProgram) + " COMMAND [OPTIONS] [ARGUMENTS]  (" +
                                         kProgram + " --help lists the commands)") +
                 "\n";
    return parsed;
}

namespace {

CommandSet::Parsed Printed(std::string out) {
    CommandSet::Parsed parsed;
    parsed.exitCode = 0;
    parsed.out = std::move(out);
    return parsed;
}

}  // namespace

// The forms CLI11 would take otherwise: the help word, the generated texts,
// and a first word that names no command or option. Empty when CLI11 is to
// parse the arguments.
std::optional<CommandSet::Parsed> CommandSet::ParseOwnForms(const std::vector<std::string>& arguments) {
    const std::string& first = arguments[0];
    if (first == "help") {
        Entry* entry = arguments.size() > 1 ? Find(arguments[1]) : nullptr;
        if (arguments.size() > 1 && entry == nullptr) return UsageError(nullptr, "unknown command " + arguments[1]);
        return Printed(entry != nullptr ? CommandHelp(arguments[1]) : ProgramHelp());
    }
    if (first == "--bash-completion") return Printed(BashCompletion());
    if (first == "--man-page") return Printed(ManualPage());
    if (first.starts_with("-")) {
        if (first != "-h" && first != "--help" && first != "-V" && first != "--version")
            return UsageError(nullptr, "unknown option " + first);
    } else if (Find(first) == nullptr) {
        return UsageError(nullptr, "unknown command " + first);
    }
    return std::nullopt;
}

// The first argument CLI11 left over, as the message names it; empty when
// it left none.
// CLI11 keeps the "--" that ends the options among the words left over; a
// word behind it is an argument whatever it looks like.
std::string CommandSet::LeftOver(const Entry* entry) const {
    if (entry == nullptr) return "";
    bool optionsEnded = false;
    for (const std::string& word : entry->app->remaining()) {
        if (word == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        const bool looksLikeOption = !optionsEnded && word.size() > 1 && word[0] == '-';
        return (looksLikeOption ? "unknown option " : "unexpected argument ") + word;
    }
    return "";
}

std::optional<CommandSet::Parsed> CommandSet::ParseWithCli11(const std::vector<std::string>& arguments,
                                                             const Entry* entry) {
    std::vector<const char*> argv{kProgram};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // A parse of the same set again starts from nothing.
    root_.clear();
    try {
        root_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        return Printed(entry != nullptr ? CommandHelp(arguments[0]) : ProgramHelp());
    } catch (const CLI::CallForVersion&) {
        return Printed(std::string(kProgram) + " (" + ProgramVersionLine() + ")\n");
    } catch (const CLI::ParseError& error) {
        std::string extra = LeftOver(entry);
        // A command without arguments hands the words behind "--" back to
        // the program, which has none either.
        if (extra.empty() && dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
            for (const std::string& word : root_.remaining()) {
                if (word == "--") continue;
                extra = "unexpected argument " + word;
                break;
            }
        }
        return UsageError(entry, extra.empty() ? Rephrase(error) : extra);
    }
    return std::nullopt;
}

CommandSet::Parsed CommandSet::Parse(const std::vector<std::string>& arguments) {
    chosen_ = nullptr;
    SetVerbosity(Verbosity::Normal);
    WatchReports(nullptr);
    if (arguments.empty()) return UsageError(nullptr, "no command given");
    if (auto own = ParseOwnForms(arguments)) return *own;
    Entry* entry = Find(arguments[0]);
    if (auto ended = ParseWithCli11(arguments, entry)) return *ended;
    if (entry == nullptr) return UsageError(nullptr, "no command given");
    if (const std::string extra = LeftOver(entry); !extra.empty()) return UsageError(entry, extra);
    for (const Check& check : entry->checks) {
        if (const std::string wrong = check(); !wrong.empty()) return UsageError(entry, wrong);
    }
    chosen_ = entry;
    return Parsed{};
}

int CommandSet::RunChosen() { return chosen_ != nullptr ? chosen_->run() : kExitUsage; }

std::string CommandSet::ProgramHelp() {
    std::ostringstream help;
    help << root_.get_description() << "\n\n"
         << "usage: " << kProgram << " COMMAND [OPTIONS] [ARGUMENTS]\n"
         << "       " << kProgram << " COMMAND --help\n"
         << "       " << kProgram << " --version\n\nCommands:\n";
    for (const auto& entry : entries_) {
        help << "  " << kProgram << " " << entry->app->get_name() << " " << entry->synopsis << "\n"
             << "      " << entry->summary << "\n";
    }
    help << "\nOptions:\n  -h, --help     show this help and exit\n  -V, --version  show the version and exit\n\n"
         << root_.get_footer() << "\n";
    return WrapLines(help.str());
}

std::string CommandSet::CommandHelp(const std::string& name) {
    Entry* entry = Find(name);
    if (entry == nullptr) return ProgramHelp();
    return entry->app->help();
}

namespace {

// The end of the completion script: the help command, and how a word after
// the command is completed.
constexpr const char* kCompletionEnd =
    "    *) return ;;\n"
    "    esac\n"
    "    # After --device: the locations and serial numbers of the controllers that\n"
    "    # `devices --json` lists now.\n"
    "    if [ \"$prev\" = --device ]; then\n"
    "        local listed\n"
    "        listed=$(\"${COMP_WORDS[0]}\" devices --json 2>/dev/null |\n"
    "            grep -oE '\"(location|serial|serialNumber)\":\"[^\"]+\"' | sed -E 's/^\"[^\"]*\":\"(.*)\"$/\\1/')\n"
    "        COMPREPLY=($(compgen -W \"$listed\" -- \"$cur\"))\n"
    "        return\n"
    "    fi\n"
    "    # After an option that takes a value, or for an argument: file names.\n"
    "    if [[ $cur == -* && \" $valued \" != *\" $prev \"* ]]; then\n"
    "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
    "    else\n"
    "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
    "    fi\n"
    "}\n"
    "complete -o filenames -F _brimlo_cli brimlo-cli\n";

// The case of one command: every name of its shown options, and those of
// them that take a value.
std::string CompletionCase(const CLI::App& app) {
    std::vector<std::string> all, valued;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_group().empty()) continue;
        for (const std::string& typed : TypedNames(option)) {
            all.push_back(typed);
            if (Takes(option)) valued.push_back(typed);
        }
    }
    return "    " + app.get_name() + ") words=\"" + Join(all, " ") + "\" valued=\"" + Join(valued, " ") + "\" ;;\n";
}

// One option of a command's section: its names (the argument's name for a
// positional one) with its value's type, then its description.
std::string ManualOptionEntry(const CLI::Option& option) {
    std::string names = option.get_positional() ? option.get_name() : Join(TypedNames(&option), ", ");
    if (Takes(&option) && !option.get_type_name().empty()) names += " " + option.get_type_name();
    return ".TP\n.B " + Roff(names) + "\n" + Roff(option.get_description()) + "\n";
}

// The sections after the exit status: what does not come from the
// definitions.
constexpr const char* kManualEnvironment =
    ".SH ENVIRONMENT\n"
    ".TP\n.B XDG_STATE_HOME\nThe state folder of Brimlo.ini and history.jsonl is $XDG_STATE_HOME/brimlo when "
    "it is set. That folder and the one above it must not be links, must belong to the running user "
    "(the one above may also be root's) and must not be writable by group or others; otherwise they are "
    "refused, as ssh refuses such folders of its keys.\n"
    ".TP\n.B HOME\nThe state folder is ~/.local/state/brimlo when XDG_STATE_HOME is not set.\n"
    ".TP\n.B TERM\nThe progress bar is redrawn in place on a terminal whose TERM is set and not "
    "\"dumb\"; otherwise it prints plain lines.\n"
    ".TP\n.B BRIMLO_FTP_SETTINGS_DIR\nThe folder of ftp\\-server.conf instead of /etc/brimlo.\n"
    ".TP\n.B BRIMLO_MACHINE_VALUES\nThe file of the driver's machine values instead of "
    "/etc/brimlo/machine\\-values.ini.\n"
    ".TP\n.B TMPDIR\nWhere the checked copy of a firmware file is kept during an update, in a folder "
    "of the program's own (/tmp when it is not set or not an absolute path).\n"
    ".TP\n.B BRIMLO_OBJECT_TAG\nAppended to the name of every shared object, for tests.\n"
    ".TP\n.B BRIMLO_OS_VERSION_CODE\nThe operating\\-system code the device manager reports "
    "(0 to 255), for tests.\n"
    ".TP\n.B ftp_proxy, all_proxy, no_proxy\nRead by libcurl for the connection to the firmware server.\n";

constexpr const char* kManualFiles =
    ".SH FILES\n.TP\n.I ~/.local/state/brimlo/Brimlo.ini\nThe pending update "
    "(/var/lib/brimlo/Brimlo.ini for root).\n"
    ".TP\n.I ~/.local/state/brimlo/BrimloLine.ini\nThe pending updates of line mode, one section per "
    "location (beside Brimlo.ini).\n"
    ".TP\n.I ~/.local/state/brimlo/history.jsonl\nThe update history, one JSON object a line "
    "(/var/lib/brimlo/history.jsonl for root).\n"
    ".TP\n.I /etc/brimlo/ftp\\-server.conf\nThe firmware server settings of the installation.\n"
    ".TP\n.I /etc/brimlo/trusted\\-keys.d/*.pub\nThe machine's trusted minisign public keys (owned by "
    "root, writable by no one else).\n"
    ".TP\n.I /etc/brimlo/revoked\\-keys\nRevoked key ids, one a line.\n";

constexpr const char* kManualExamples =
    ".SH EXAMPLES\n"
    "Update the one controller that is plugged in, and see what the history recorded:\n"
    ".PP\n.nf\n.RS\nbrimlo\\-cli update panel_22_A_R124.tfw\nbrimlo\\-cli history\n.RE\n.fi\n"
    ".PP\nList the controllers, then update one of several by its location:\n"
    ".PP\n.nf\n.RS\nbrimlo\\-cli devices \\-\\-json\n"
    "brimlo\\-cli update \\-\\-device 1\\-2.3 panel_22_A_R124.tfw\n.RE\n.fi\n"
    ".PP\nTry the whole update on the simulated controller, with no hardware:\n"
    ".PP\n.nf\n.RS\nbrimlo\\-cli update \\-\\-simulate \\-\\-sim\\-config controller.ini demo.tfw\n"
    ".RE\n.fi\n"
    ".PP\nRead the result from a script:\n"
    ".PP\n.nf\n.RS\nbrimlo\\-cli update \\-\\-json demo.tfw | tail \\-n 1\n.RE\n.fi\n"
    ".SH \"SEE ALSO\"\n"
    ".BR udev (7),\n.BR hidraw (4)\n"
    ".PP\n/usr/share/doc/brimlo/README.md: line mode, the history and the shared objects; "
    "/usr/share/doc/brimlo/simulator.md: the simulated controller's configuration.\n";

}  // namespace

std::string CommandSet::BashCompletion() {
    std::ostringstream script;
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(entry->app->get_name());
    script << "# bash completion for brimlo-cli, written by brimlo-cli --bash-completion\n"
           << "_brimlo_cli() {\n"
           << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words= valued=\n"
           << "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           << "        COMPREPLY=($(compgen -W \"" << Join(names, " ") << " help --help --version\" -- \"$cur\"))\n"
           << "        return\n"
           << "    fi\n"
           << "    case ${COMP_WORDS[1]} in\n";
    for (const auto& entry : entries_) script << CompletionCase(*entry->app);
    script << "    help) COMPREPLY=($(compgen -W \"" << Join(names, " ") << "\" -- \"$cur\")); return ;;\n"
           << kCompletionEnd;
    return script.str();
}

std::string CommandSet::ManualPage() {
    std::ostringstream page;
    page << ".TH BRIMLO-CLI 1 \"\" \"" << Roff(ProgramVersionLine()) << "\" \"User Commands\"\n"
         << ".SH NAME\nbrimlo\\-cli \\- update the firmware of USB touch\\-screen controllers\n"
         << ".SH SYNOPSIS\n";
    for (const auto& entry : entries_) {
        page << ".B brimlo\\-cli " << Roff(entry->app->get_name()) << "\n" << Roff(entry->synopsis) << "\n.br\n";
    }
    page << ".SH DESCRIPTION\n" << Roff(root_.get_description()) << "\n"
         << "Each command is described below with its options; "
         << "\\fBbrimlo\\-cli\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR shows the same on the terminal.\n"
         << ".SH COMMANDS\n";
    for (const auto& entry : entries_) page << ManualCommand(*entry);
    page << ".SH OPTIONS\n.TP\n.B \\-h, \\-\\-help\nShow the help and exit.\n"
         << ".TP\n.B \\-V, \\-\\-version\nShow the version and exit.\n"
         << ".SH \"EXIT STATUS\"\n" << Roff(root_.get_footer().substr(root_.get_footer().find("Exit codes"))) << "\n"
         << kManualEnvironment << kManualFiles << kManualExamples;
    return page.str();
}

std::string CommandSet::ManualCommand(const Entry& entry) const {
    std::string section = ".SS \"" + Roff(entry.app->get_name() + " " + entry.synopsis) + "\"\n" +
                          Roff(entry.summary) + "\n";
    const std::string footer = entry.app->get_footer();
    if (!footer.empty()) section += ".PP\n" + Roff(footer) + "\n";
    for (const CLI::Option* option : entry.app->get_options()) {
        // Hidden options, and the help that every command has.
        if (option->get_group().empty() || option == entry.app->get_help_ptr()) continue;
        section += ManualOptionEntry(*option);
    }
    return section;
}

void AddSimulationOptions(CommandSet& commands, CLI::App* command, unsigned accepted,
                          const std::shared_ptr<SimulationOptions>& options) {
    command->add_flag("--simulate", options->simulate, "Run against the simulated controller, not the real buses");
    CLI::Option* config = command->add_option("--sim-config", options->configPath,
                                              "The simulated controller's configuration (INI)");
    config->type_name("FILE");
    std::vector<CLI::Option*> files{config};
    if ((accepted & kSimStateOption) != 0) {
        files.push_back(command->add_option("--sim-state", options->statePath,
                                            "Keep the simulated controller's mode, memory and version in FILE "
                                            "between runs")
                            ->type_name("FILE"));
    }
    if ((accepted & kSimMemoryOutOption) != 0) {
        files.push_back(command->add_option("--sim-memory-out", options->memoryOutPath,
                                            "Write the simulated memory to FILE as Intel HEX after the run; with several "
                                            "controllers one file each, FILE with .LOCATION before its extension")
                            ->type_name("FILE"));
    }
    commands.AddCheck(command, [options, files]() -> std::string {
        if (options->simulate) return "";
        for (const CLI::Option* file : files) {
            if (file->count() != 0) return file->get_name() + " needs --simulate";
        }
        return "";
    });
}

void AddVerbosityOptions(CLI::App* command) {
    // Each -v adds detail: -v the steps, -vv (or -v -v) also every report.
    CLI::Option* verbose = command->add_flag_function(
        "-v,--verbose",
        [](int64_t count) {
            SetVerbosity(count >= 2 ? Verbosity::EveryReport : Verbosity::Verbose);
            WatchReports(count >= 2 ? PrintTracedReport : nullptr);
        },
        "Also show the steps: the device opened, the region table, packet and reply counts and times; twice "
        "(-vv): every report to and from the bootloader with its time");
    CLI::Option* quiet = command->add_flag_callback(
        "-q,--quiet", [] { SetVerbosity(Verbosity::Quiet); }, "Print only errors and the result");
    verbose->excludes(quiet);
    quiet->excludes(verbose);
}

void AddJsonOption(CLI::App* command, bool& json, const std::string& what) {
    command->add_flag("--json", json, what);
}
