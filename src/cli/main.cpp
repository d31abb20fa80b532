// brimlo-cli: Brimlo's flows from a terminal. The first argument names a
// command; each command lives in a file of its own (commands.h), and one
// parser reads every command line (command_line.h).
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "os/closed_output.h"
#include "os/program_arguments.h"

int main(int argc, char** argv) {
    // Output piped into `head` or a script that stops reading must not cut
    // an update short: the rest of the output is dropped, the run goes on
    // and records its outcome.
    os::KeepRunningWhenOutputCloses();
    CommandSet commands;
    DefineAllCommands(commands);
    const CommandSet::Parsed parsed = commands.Parse(os::ProgramArguments(argc, argv));
    if (parsed.exitCode >= 0) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.exitCode;
    }
    return commands.RunChosen();
}
