// brimlo-cli's parser over every command: --help prints the command's own
// usage and exits 0; a wrong option, a bad value and a missing argument each
// exit 2 with one message line that names what is wrong, followed by the
// command's usage line. Nothing runs: only the parse is looked at.
#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;         // -1: a command was chosen
    std::string message;  // the first line of standard error; for exit 0, a text standard output holds
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

CommandSet::Parsed Parse(const std::vector<std::string>& arguments) {
    CommandSet commands;
    DefineAllCommands(commands);
    return commands.Parse(arguments);
}

// clang-format off
const ParseCase kCases[] = {
    // The program itself.
    {"NoCommand", {}, 2, "brimlo-cli: no command given"},
    {"UnknownCommand", {"flash"}, 2, "brimlo-cli: unknown command flash"},
    {"UnknownProgramOption", {"--bogus"}, 2, "brimlo-cli: unknown option --bogus"},
    {"ProgramHelp", {"--help"}, 0, "brimlo-cli update [FILE.tfw | --internet]"},
    {"HelpWord", {"help", "update"}, 0, "usage: brimlo-cli update [FILE.tfw | --internet]"},
    {"Version", {"--version"}, 0, "brimlo-cli (Brimlo 2.61.0R06014)"},
    {"ShortVersion", {"-V"}, 0, "Brimlo 2.61.0R06014"},

    {"PackHelp", {"pack", "--help"}, 0, "usage: brimlo-cli pack IN.hex OUT.tfw"},
    {"PackWrongOption", {"pack", "--bogus", "a.hex", "b.tfw"}, 2, "brimlo-cli pack: unknown option --bogus"},
    {"PackMissingArgument", {"pack", "a.hex"}, 2, "brimlo-cli pack: OUT.tfw is required"},
    {"PackExtraArgument", {"pack", "a.hex", "b.tfw", "c"}, 2, "brimlo-cli pack: unexpected argument c"},
    {"PackRuns", {"pack", "a.hex", "b.tfw"}, -1, ""},

    {"UnpackHelp", {"unpack", "-h"}, 0, "usage: brimlo-cli unpack IN.tfw OUT.hex"},
    {"UnpackWrongOption", {"unpack", "-x", "a", "b"}, 2, "brimlo-cli unpack: unknown option -x"},
    {"UnpackMissingArgument", {"unpack"}, 2, "brimlo-cli unpack: IN.tfw is required"},

    {"ImagesHelp", {"images", "--help"}, 0, "--region TYPE,START,LENGTH"},
    {"ImagesWrongOption", {"images", "--famly", "1"}, 2, "brimlo-cli images: unknown option --famly"},
    {"ImagesBadRegion", {"images", "--family", "1", "--region", "1,zz,4", "f.tfw", "-o", "o.hex"}, 2,
     "brimlo-cli images: --region: 1,zz,4: START zz is not a number"},
    {"ImagesBadFamily", {"images", "--family", "4", "--region", "1,0,4", "f.tfw", "-o", "o.hex"}, 2,
     "brimlo-cli images: --family: 4 is not between 1 and 3"},
    {"ImagesMissingOutput", {"images", "--family", "1", "--region", "1,0,4", "f.tfw"}, 2,
     "brimlo-cli images: --output is required"},
    {"ImagesRegionsThenFile", {"images", "--family", "2", "--region", "1,0,4", "--region", "3,0xF80000,0x18",
     "f.tfw", "-o", "o.hex"}, -1, ""},

    {"DevicesHelp", {"devices", "--help"}, 0, "usage: brimlo-cli devices [--json]"},
    {"DevicesWrongOption", {"devices", "--all"}, 2, "brimlo-cli devices: unknown option --all"},
    {"DevicesConfigWithoutSimulate", {"devices", "--sim-config", "a.ini"}, 2,
     "brimlo-cli devices: --sim-config needs --simulate"},
    {"DevicesMissingValue", {"devices", "--simulate", "--sim-config"}, 2,
     "brimlo-cli devices: --sim-config needs a value"},
    {"DevicesExtraArgument", {"devices", "extra"}, 2, "brimlo-cli devices: unexpected argument extra"},

    {"BootloadHelp", {"bootload", "--help"}, 0, "usage: brimlo-cli bootload (--device PATH | --simulate"},
    {"BootloadWrongOption", {"bootload", "--force", "f.tfw"}, 2, "brimlo-cli bootload: unknown option --force"},
    {"BootloadNeedsDevice", {"bootload", "f.tfw"}, 2, "brimlo-cli bootload: --device PATH is needed (or --simulate)"},
    {"BootloadMemoryWithoutSimulate", {"bootload", "--device", "d", "--sim-memory-out", "m.hex", "f.tfw"}, 2,
     "brimlo-cli bootload: --sim-memory-out needs --simulate"},
    {"BootloadMissingFile", {"bootload", "--simulate"}, 2, "brimlo-cli bootload: FILE.tfw is required"},
    {"BootloadVerboseAndQuiet", {"bootload", "--simulate", "-v", "-q", "f.tfw"}, 2,
     "brimlo-cli bootload: --verbose excludes --quiet"},

    {"UpdateHelp", {"update", "--help"}, 0, "--mode-wait SECONDS"},
    {"UpdateWrongOption", {"update", "--bogus"}, 2, "brimlo-cli update: unknown option --bogus"},
    {"UpdateBadWait", {"update", "--wait", "soon"}, 2, "brimlo-cli update: --wait: soon is not a number"},
    {"UpdateWaitTooLong", {"update", "--mode-wait", "86401"}, 2,
     "brimlo-cli update: --mode-wait: 86401 is not between 0 and 86400"},
    {"UpdateMissingValue", {"update", "--wait"}, 2, "brimlo-cli update: --wait needs a value"},
    {"UpdateYesAndNo", {"update", "--yes", "--no", "f.tfw"}, 2, "brimlo-cli update: --yes excludes --no"},
    {"UpdateFileAndInternet", {"update", "--internet", "f.tfw"}, 2, "brimlo-cli update: FILE.tfw excludes --internet"},
    {"UpdateTwoFiles", {"update", "one.tfw", "two.tfw"}, 2, "brimlo-cli update: unexpected argument two.tfw"},
    {"UpdateStateWithoutSimulate", {"update", "--sim-state", "s.txt", "f.tfw"}, 2,
     "brimlo-cli update: --sim-state needs --simulate"},
    {"UpdateRuns", {"update", "f.tfw", "--simulate", "--wait", "0x10", "-v", "--json"}, -1, ""},
    // A selector from an unset variable names nothing: never "whatever is
    // plugged in".
    {"UpdateEmptyDevice", {"update", "--device", "", "f.tfw"}, 2,
     "brimlo-cli update: --device: needs a location, serial number or device path"},
    {"UpdateBlankDevice", {"update", "--device", " \t", "f.tfw"}, 2,
     "brimlo-cli update: --device: needs a location, serial number or device path"},
    {"UpdateEmptyDeviceWithoutFile", {"update", "--simulate", "--device="}, 2, "brimlo-cli update: --device needs a value"},
    {"UpdateForceWithDevice", {"update", "--device", "sim-1", "--force", "f.tfw"}, -1, ""},
    {"UpdateForceAlone", {"update", "--force", "f.tfw"}, 2, "brimlo-cli update: --force needs --device or --all"},

    {"VerifyEmptyDevice", {"verify", "f.tfw", "--device", ""}, 2,
     "brimlo-cli verify: --device: needs a location, serial number or device path"},
    {"VerifyBlankDevice", {"verify", "f.tfw", "--device", " "}, 2,
     "brimlo-cli verify: --device: needs a location, serial number or device path"},
    {"VerifyForceWithoutAll", {"verify", "f.tfw", "--device", "sim-1", "--force"}, 2,
     "brimlo-cli verify: --force requires --all"},

    {"InfoHelp", {"info", "--help"}, 0, "usage: brimlo-cli info [--json]"},
    {"InfoWrongOption", {"info", "--sim-memory-out", "m.hex"}, 2, "brimlo-cli info: unknown option --sim-memory-out"},
    {"InfoExtraArgument", {"info", "now"}, 2, "brimlo-cli info: unexpected argument now"},

    {"ManagerHelp", {"manager", "--help"}, 0, "usage: brimlo-cli manager [--simulate"},
    {"ManagerWrongOption", {"manager", "--json"}, 2, "brimlo-cli manager: unknown option --json"},

    {"StateHelp", {"state", "--help"}, 0, "usage: brimlo-cli state [--json]"},
    {"StateWrongOption", {"state", "--text"}, 2, "brimlo-cli state: unknown option --text"},

    {"RequestHelp", {"request", "--help"}, 0, "usage: brimlo-cli request CODE"},
    {"RequestWrongOption", {"request", "7", "--c", "1"}, 2, "brimlo-cli request: unknown option --c"},
    {"RequestBadCode", {"request", "65536"}, 2, "brimlo-cli request: CODE: 65536 is not between 0 and 65535"},
    {"RequestBadParameter", {"request", "7", "--a", "300"}, 2, "brimlo-cli request: --a: 300 is not between -128 and 255"},
    {"RequestMissingCode", {"request", "--a", "1"}, 2, "brimlo-cli request: CODE is required"},
    {"RequestNegativeParameter", {"request", "7", "--a", "-5", "--b", "255"}, -1, ""},

    {"WatchHelp", {"watch", "--help"}, 0, "usage: brimlo-cli watch [--json] [--count N]"},
    {"WatchWrongOption", {"watch", "--forever"}, 2, "brimlo-cli watch: unknown option --forever"},
    {"WatchBadCount", {"watch", "--count", "0"}, 2, "brimlo-cli watch: --count: 0 is not between 1 and 4294967295"},
    {"WatchMissingCount", {"watch", "--count"}, 2, "brimlo-cli watch: --count needs a value"},

    {"FtpConfigHelp", {"ftp-config", "--help"}, 0, "usage: brimlo-cli ftp-config --server HOST"},
    {"FtpConfigWrongOption", {"ftp-config", "--host", "h"}, 2, "brimlo-cli ftp-config: unknown option --host"},
    {"FtpConfigBadPort", {"ftp-config", "--server", "h", "--user", "u", "--port", "70000"}, 2,
     "brimlo-cli ftp-config: --port: 70000 is not between 1 and 65535"},
    {"FtpConfigMissingUser", {"ftp-config", "--server", "h"}, 2, "brimlo-cli ftp-config: --user NAME is needed (or --show)"},
    {"FtpConfigShowWithSettings", {"ftp-config", "--show", "--server", "h"}, 2,
     "brimlo-cli ftp-config: --show excludes --server"},

    {"HistoryHelp", {"history", "--help"}, 0, "usage: brimlo-cli history [--json] [--device SELECTOR]"},
    {"HistoryWrongOption", {"history", "--all"}, 2, "brimlo-cli history: unknown option --all"},
    {"HistoryEmptyDevice", {"history", "--device", ""}, 2,
     "brimlo-cli history: --device: needs a location or serial number"},
    {"HistoryMissingDevice", {"history", "--device"}, 2, "brimlo-cli history: --device needs a value"},
    {"HistoryBlankDevice", {"history", "--device", "  "}, 2,
     "brimlo-cli history: --device: needs a location or serial number"},
    {"HistoryJsonOfOneController", {"history", "--json", "--device", "sim-1"}, -1, ""},
};
// clang-format on

class CommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineTest, ExitCodeAndMessage) {
    const ParseCase& c = GetParam();
    const CommandSet::Parsed parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.exitCode, c.exitCode) << parsed.err;
    if (c.exitCode == 0) {
        EXPECT_NE(parsed.out.find(c.message), std::string::npos) << parsed.out;
        EXPECT_EQ(parsed.err, "");
    } else if (c.exitCode == 2) {
        EXPECT_EQ(FirstLine(parsed.err), c.message);
        EXPECT_EQ(parsed.out, "");
        // The second line is the usage line, and nothing follows it.
        const std::string rest = parsed.err.substr(parsed.err.find('\n') + 1);
        EXPECT_EQ(rest.rfind("usage: brimlo-cli ", 0), 0u) << rest;
        EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
    } else {
        EXPECT_EQ(parsed.out + parsed.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase>& param) { return param.param.name; });

// Every command's help, its usage line in the program's help, its section in
// the manual page and its options in the completion come from one
// definition, so they cannot disagree.
TEST(CommandLineDocuments, EveryCommandIsInTheHelpTheManualAndTheCompletion) {
    CommandSet commands;
    DefineAllCommands(commands);
    const std::string help = commands.ProgramHelp();
    const std::string manual = commands.ManualPage();
    const std::string completion = commands.BashCompletion();
    size_t count = 0;
    for (const CLI::App* command : commands.Root().get_subcommands({})) {
        ++count;
        SCOPED_TRACE(command->get_name());
        const std::string own = commands.CommandHelp(command->get_name());
        const std::string usage = FirstLine(own.substr(own.find("usage: ")));
        EXPECT_NE(help.find(usage.substr(std::string("usage: ").size())), std::string::npos) << usage;
        std::string roffName;  // a '-' is written "\-" in the manual
        for (char c : command->get_name()) roffName += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(".SS \"" + roffName), std::string::npos);
        EXPECT_NE(completion.find("    " + command->get_name() + ") words="), std::string::npos);
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_group().empty()) continue;  // hidden
            for (const std::string& name : option->get_lnames())
                EXPECT_NE(completion.find("--" + name), std::string::npos) << name;
        }
    }
    EXPECT_GT(count, 0u);
    EXPECT_NE(completion.find("complete -o filenames -F _brimlo_cli brimlo-cli"), std::string::npos);
}

TEST(CommandLineVerbosity, FlagsSetItAndEachParseStartsAgain) {
    EXPECT_EQ(Parse({"update", "-v", "f.tfw"}).exitCode, -1);
    EXPECT_EQ(CurrentVerbosity(), Verbosity::Verbose);
    EXPECT_EQ(Parse({"bootload", "--quiet", "--simulate", "f.tfw"}).exitCode, -1);
    EXPECT_EQ(CurrentVerbosity(), Verbosity::Quiet);
    EXPECT_EQ(Parse({"update", "f.tfw"}).exitCode, -1);
    EXPECT_EQ(CurrentVerbosity(), Verbosity::Normal);
}

}  // namespace
