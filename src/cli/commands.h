// The sub-commands of brimlo-cli, one file each. Each file defines its
// options struct, the call that runs the command with it, and a Define
// function that adds the command to the command line (command_line.h) with
// its options bound to the struct. A command returns the program's exit
// code: kExitSuccess, kExitFailure with a message on standard error
// (cli_support.h); the parser alone gives kExitUsage.
#pragma once

class CommandSet;

void DefinePack(CommandSet& commands);
void DefineUnpack(CommandSet& commands);
void DefineCheck(CommandSet& commands);
void DefineKeys(CommandSet& commands);
void DefineImages(CommandSet& commands);
void DefineDevices(CommandSet& commands);
void DefineBootload(CommandSet& commands);
void DefineUpdate(CommandSet& commands);
void DefineVerify(CommandSet& commands);
void DefineRead(CommandSet& commands);
void DefineInfo(CommandSet& commands);
void DefineManager(CommandSet& commands);
void DefineState(CommandSet& commands);
void DefineRequest(CommandSet& commands);
void DefineWatch(CommandSet& commands);
void DefineFtpConfig(CommandSet& commands);
void DefineHistory(CommandSet& commands);
