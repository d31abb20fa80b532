// The commands of brimlo-cli, in the order the help lists them.
#include "command_line.h"
#include "commands.h"

void DefineAllCommands(CommandSet& commands) {
    DefinePack(commands);
    DefineUnpack(commands);
    DefineImages(commands);
    DefineCheck(commands);
    DefineKeys(commands);
    DefineDevices(commands);
    DefineBootload(commands);
    DefineUpdate(commands);
    DefineVerify(commands);
    DefineRead(commands);
    DefineInfo(commands);
    DefineManager(commands);
    DefineState(commands);
    DefineRequest(commands);
    DefineWatch(commands);
    DefineFtpConfig(commands);
    DefineHistory(commands);
}

