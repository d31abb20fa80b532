// brimlo-cli: Brimlo's flows from a terminal. The first argument names a
// sub-command; each sub-command lives in a file of its own and is listed in
// the table below.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct SubCommand {
    const char* name;
    const char* usage;
    int (*run)(const Arguments& arguments);
};

const SubCommand kSubCommands[] = {
    {"pack", "pack IN.hex OUT.tfw", RunPack},
    {"unpack", "unpack IN.tfw OUT.hex", RunUnpack},
    {"images", "images --family F --region TYPE,START,LENGTH [--region ...] FILE.tfw -o OUT.hex", RunImages},
    {"devices", "devices [--simulate [--sim-config FILE]]", RunDevices},
    {"bootload", "bootload [--simulate [--sim-config FILE] [--sim-memory-out OUT.hex]] [--device PATH] FILE.tfw", RunBootload},
    {"update", "update [FILE.tfw] [--simulate [--sim-config F] [--sim-state F] [--sim-memory-out F]] [--yes|--no] [--wait SECONDS]", RunUpdate},
    {"info", "info [--json] [--simulate [--sim-config FILE] [--sim-state FILE]]", RunInfo},
    {"manager", "manager [--simulate [--sim-config FILE]]", RunManager},
    {"state", "state [--json]", RunState},
    {"request", "request CODE [--a N] [--b N] [--timeout MS] [--json]", RunRequest},
    {"watch", "watch [--json] [--count N]", RunWatch},
    {"ftp-config", "ftp-config --server HOST [--port N] --user NAME (password: one line on standard input) | ftp-config --show", RunFtpConfig},
};

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream, "usage:\n");
    for (const SubCommand& command : kSubCommands) std::fprintf(stream, "  brimlo-cli %s\n", command.usage);
}

bool AsksForHelp(const char* argument) {
    return std::strcmp(argument, "help") == 0 || std::strcmp(argument, "--help") == 0 ||
           std::strcmp(argument, "-h") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (AsksForHelp(argv[1])) {
        PrintUsage(stdout);
        return 0;
    }
    for (const SubCommand& command : kSubCommands) {
        if (std::strcmp(argv[1], command.name) == 0) return command.run(Arguments(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "brimlo-cli: unknown command \"%s\"\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
