// The firmware server settings of this installation: server, port, user name
// and password. The source holds no values; an administrator writes them with
// `brimlo-cli ftp-config`. The password is kept where other users cannot read
// it and never appears in a message:
// - Windows: under HKEY_LOCAL_MACHINE\SOFTWARE\Brimlo\FtpServer, a key only
//   administrators and the system may open, the password encrypted for the
//   machine with DPAPI. BRIMLO_FTP_SETTINGS_KEY names another key under
//   HKEY_LOCAL_MACHINE instead (for tests).
// - Linux: the file ftp-server.conf in /etc/brimlo, owned by root and readable
//   by its owner only; a file that group or others may read is refused.
//   BRIMLO_FTP_SETTINGS_DIR names another folder instead (for tests); the file
//   there must be readable by its owner only, whoever that is.
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t kDefaultFtpPort = 21;

struct FtpSettings {
    std::string server;    // host name or address; IPv6 addresses in brackets
    uint16_t port = kDefaultFtpPort;
    std::string userName;
    std::string password;
};

// Checks that each setting fits the client's 260-byte fields and can be sent
// on an FTP command line: a server of letters, digits and ".-_:[]", a port
// from 1, a non-empty user name, and no control character anywhere. Returns
// false with `error` naming the first bad setting (never quoting the
// password).
bool CheckFtpSettings(const FtpSettings& settings, std::string& error);

// Reads the installation's settings and checks them. Returns false with
// `error` saying what is missing or wrong, and where.
bool LoadFtpSettings(FtpSettings& settings, std::string& error);

// Checks the settings and stores them, replacing the earlier ones whole. The
// password is protected from the moment it is written: on Linux the file is
// created readable by its owner only and renamed into place. Returns false
// with `error` set; the earlier settings then stay as they were.
bool SaveFtpSettings(const FtpSettings& settings, std::string& error);

// Where the settings live, for messages: a file path or a registry key.
std::string FtpSettingsLocation();
