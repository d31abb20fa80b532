// The sub-commands of brimlo-cli. Each gets the arguments after its own name
// and returns the program's exit code: kExitSuccess, kExitFailure with a
// message on standard error, or kExitUsage for arguments it cannot use.
#pragma once

#include <string>
#include <vector>

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

int RunPack(const Arguments& arguments);
int RunUnpack(const Arguments& arguments);
int RunImages(const Arguments& arguments);
int RunDevices(const Arguments& arguments);
int RunBootload(const Arguments& arguments);
int RunUpdate(const Arguments& arguments);
int RunInfo(const Arguments& arguments);
int RunManager(const Arguments& arguments);
int RunState(const Arguments& arguments);
int RunRequest(const Arguments& arguments);
int RunWatch(const Arguments& arguments);
int RunFtpConfig(const Arguments& arguments);
