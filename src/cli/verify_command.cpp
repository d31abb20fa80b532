// brimlo-cli verify: whether a controller holds a firmware file. The
// controller is asked into its bootloader, its memory is read back and
// compared with the file's region images, nothing erased or written, and it
// is reset (update/line_job.h). It says "matched", or which regions differ and
// the first differing address of each. One controller by --device, every
// controller the file fits by --all, or without either the one controller
// on the bus. Exit codes: 0 every controller matched, 1 otherwise.
#include <memory>

#include "shell/update_control.h"
#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "line_command.h"
#include "option_values.h"

void DefineVerify(CommandSet& commands) {
    auto options = std::make_shared<LineCommandOptions>();
    options->simulation = std::make_shared<SimulationOptions>();
    options->request.task = LineTask::Verify;
    options->modeWaitSeconds = kDownloadModeEntryTimeoutMs / 1000;
    CLI::App* command = commands.Add(
        "verify", "Read a controller back and compare it with a firmware file, writing nothing",
        "FILE.tfw [--device SELECTOR | --all [--force]] [--simulate [--sim-config F] [--sim-state F]] "
        "[--mode-wait SECONDS] [--json] [-q]",
        "Asks the controller into download mode, reads its memory back, compares it with the file's images "
        "without erasing or writing, and resets it. Says matched, or each region that differs with its first "
        "differing address. Without --device or --all it takes the one controller on the bus. A controller that "
        "already waits in download mode is reset only when it matched. Exit codes: 0 every controller matched; "
        "1 otherwise, or none was named.",
        [options] { return RunLineCommand(*options); });
    command->add_option("FILE.tfw", options->request.firmwarePath, "The firmware file")->required();
    CLI::Option* device = command->add_option("--device", options->request.selector,
                                              "The controller: its location, serial number or device path")
                              ->type_name("SELECTOR")
                              ->check(NamingText(kSelectorWhat));
    CLI::Option* all = command->add_flag("--all", options->request.all, "Every controller that the file fits");
    device->excludes(all);
    all->excludes(device);
    command->add_flag("--force", options->request.force, "With --all: every controller, whatever its model")
        ->needs(all);
    command->add_option("--mode-wait", options->modeWaitSeconds,
                        "Wait this long for each controller in download mode once asked (default 90)")
        ->type_name("SECONDS")
        ->transform(NumberBetween(0, 86400));
    AddJsonOption(command, options->json, "One JSON result object per controller");
    command->add_flag_callback(
        "-q,--quiet", [] { SetVerbosity(Verbosity::Quiet); }, "Print only errors and the summary");
    AddSimulationOptions(commands, command, kSimStateOption, options->simulation);
}
