// brimlo-cli ftp-config: writes or shows the firmware server settings of this
// installation. The password is read as one line from standard input, so it
// never stands on a command line where other users could see it; typed on a
// terminal it is not echoed, and it is never printed. An empty line is no
// password and is refused.
#include <cstdio>
#include <memory>
#include <string>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "internet/ftp_settings.h"
#include "json_result.h"
#include "option_values.h"
#include "os/secret_line.h"

namespace {

struct FtpConfigOptions {
    bool show = false;
    std::string server;
    std::string userName;
    uint16_t port = 0;  // 0: the settings' default
    std::string passwordOnCommandLine;
    bool json = false;
};

int ShowJson() {
    FtpSettings settings;
    std::string error;
    const bool loaded = LoadFtpSettings(settings, error);
    const nlohmann::json fields = {
        {"settings", FtpSettingsLocation()},
        {"server", loaded ? TextOrNull(settings.server) : nlohmann::json()},
        {"port", loaded ? nlohmann::json(settings.port) : nlohmann::json()},
        {"user", loaded ? TextOrNull(settings.userName) : nlohmann::json()},
        {"passwordSet", loaded ? nlohmann::json(!settings.password.empty()) : nlohmann::json()},
    };
    return PrintJsonResult(fields, loaded ? "shown" : "failed", loaded ? kExitSuccess : kExitFailure, error);
}

int Show() {
    FtpSettings settings;
    std::string error;
    if (!LoadFtpSettings(settings, error)) return Fail(error);
    std::printf("settings: %s\nserver: %s\nport: %u\nuser: %s\npassword: %s\n", FtpSettingsLocation().c_str(),
                settings.server.c_str(), static_cast<unsigned>(settings.port), settings.userName.c_str(),
                settings.password.empty() ? "empty" : "set");
    return kExitSuccess;
}

int RunFtpConfig(const FtpConfigOptions& options) {
    if (!options.passwordOnCommandLine.empty())
        return Fail("the password is read from standard input, never from the command line");
    if (options.show) return options.json ? ShowJson() : Show();

    FtpSettings settings;
    settings.server = options.server;
    settings.userName = options.userName;
    if (options.port != 0) settings.port = options.port;
    std::string error;
    // Check the rest before waiting for the password.
    if (!CheckFtpSettings(settings, error)) return Fail(error);
    if (!os::ReadSecretLine("FTP password: ", settings.password))
        return Fail("no password on standard input (give it as one line)");
    if (settings.password.empty()) return Fail("the password line is empty: give the password as one line");
    if (!SaveFtpSettings(settings, error)) return Fail(error);
    std::printf("FTP settings written to %s\n", FtpSettingsLocation().c_str());
    return kExitSuccess;
}

}  // namespace

void DefineFtpConfig(CommandSet& commands) {
    auto options = std::make_shared<FtpConfigOptions>();
    CLI::App* command = commands.Add(
        "ftp-config", "Write or show the firmware server settings of this installation",
        "--server HOST [--port N] --user NAME <PASSWORD-LINE | --show [--json]",
        "The password is read as one line from standard input (not echoed on a terminal) and never printed. On "
        "Linux the settings live in /etc/brimlo/ftp-server.conf, readable by its owner only.",
        [options] { return RunFtpConfig(*options); });
    CLI::Option* show = command->add_flag("--show", options->show, "Show the settings (never the password)");
    CLI::Option* server = command->add_option("--server", options->server, "The server's host name or address")
                              ->type_name("HOST");
    CLI::Option* port = command->add_option("--port", options->port, "The server's port (default 21)")
                            ->type_name("N")
                            ->transform(NumberBetween(1, 65535));
    CLI::Option* user = command->add_option("--user", options->userName, "The user name on the server")
                            ->type_name("NAME");
    // Refused with its own message, so that the password is not taken from
    // where other users may read it.
    command->add_option("--password", options->passwordOnCommandLine)->group("");
    command->add_flag("--json", options->json, "With --show: the settings as one JSON object")->needs(show);
    for (CLI::Option* setting : {server, port, user}) show->excludes(setting);
    commands.AddCheck(command, [options, server, user]() -> std::string {
        if (options->show || !options->passwordOnCommandLine.empty()) return "";
        if (server->count() == 0) return "--server HOST is needed (or --show)";
        if (options->server.empty()) return "--server: needs a host name or address";
        if (user->count() == 0) return "--user NAME is needed (or --show)";
        if (options->userName.empty()) return "--user: needs a user name";
        return "";
    });
}
