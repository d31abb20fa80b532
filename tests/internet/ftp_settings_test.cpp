// The server settings: what is accepted, and a stored set read back whole.
// CTest points the store at a test location (BRIMLO_FTP_SETTINGS_DIR on
// Linux, BRIMLO_FTP_SETTINGS_KEY on Windows).
#include "internet/ftp_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks which settings CheckFtpSettings accepts and what SaveFtpSettings and LoadFtpSettings
// keep. The store outlives a single test, so each store test first saves a set of its own and does
// not depend on the order of the tests. This set serves as the accepted example and as the stored
// baseline; its password has blanks and an equals sign, which a store of key=value lines could
// split wrongly.
const FtpSettings kGood{"ftp.example.net", 2121, "brimlo", "pass word=with blanks"};

TEST(CheckFtpSettings, RefusesWhatAnFtpCommandCannotCarry) {
    struct Case {
        const char* what;
        FtpSettings settings;
        bool accepted;
    };
    // A line break ends an FTP command, so the text after it would reach the server as a command
    // of its own. The password limit is tested from both sides: 259 characters pass and 260 do
    // not.
    const Case cases[] = {
        {"host name", kGood, true},
        {"IPv4 address", {"127.0.0.1", 21, "u", ""}, true},
        {"IPv6 address", {"[::1]", 21, "u", "Pw-secret"}, true},
        {"no server", {"", 21, "u", "Pw-secret"}, false},
        {"server with a path", {"host/dir", 21, "u", "Pw-secret"}, false},
        {"server with credentials", {"user@host", 21, "u", "Pw-secret"}, false},
        {"server too long", {std::string(260, 'a'), 21, "u", "Pw-secret"}, false},
        {"port 0", {"host", 0, "u", "Pw-secret"}, false},
        {"no user", {"host", 21, "", "Pw-secret"}, false},
        {"user with a line break", {"host", 21, "u\r\nDELE x", "Pw-secret"}, false},
        {"password with a line break", {"host", 21, "u", "Pw-secret\nQUIT"}, false},
        {"password too long", {"host", 21, "u", std::string(260, 'p')}, false},
        {"longest password", {"host", 21, "u", std::string(259, 'p')}, true},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(CheckFtpSettings(c.settings, error), c.accepted) << c.what << ": " << error;
        // No message may quote the password. An empty one would be found at position 0 of any
        // text, so a control character is looked for instead.
        EXPECT_EQ(error.find(c.settings.password.empty() ? "\x01" : c.settings.password), std::string::npos) << c.what;
    }
}

TEST(FtpSettingsStore, ReadsBackWhatWasSavedAndReplacesItWhole) {
    std::string error;
    ASSERT_TRUE(SaveFtpSettings(kGood, error)) << error;
    FtpSettings read;
    ASSERT_TRUE(LoadFtpSettings(read, error)) << error;
    EXPECT_EQ(read.server, kGood.server);
    EXPECT_EQ(read.port, kGood.port);
    EXPECT_EQ(read.userName, kGood.userName);
    EXPECT_EQ(read.password, kGood.password);

    // Differs from the first set in every field and has no password, so anything left over from
    // the first set shows, in the store or in the reused read.
    const FtpSettings second{"10.0.0.7", 21, "other", ""};
    ASSERT_TRUE(SaveFtpSettings(second, error)) << error;
    ASSERT_TRUE(LoadFtpSettings(read, error)) << error;
    EXPECT_EQ(read.server, "10.0.0.7");
    EXPECT_EQ(read.port, 21);
    EXPECT_EQ(read.userName, "other");
    EXPECT_EQ(read.password, "");
}

TEST(FtpSettingsStore, RefusedSettingsLeaveTheStoredOnes) {
    std::string error;
    ASSERT_TRUE(SaveFtpSettings(kGood, error)) << error;
    // Refused for the blank in the server name, and before anything stored is touched.
    EXPECT_FALSE(SaveFtpSettings({"bad host", 21, "u", "Pw-secret"}, error));
    FtpSettings read;
    ASSERT_TRUE(LoadFtpSettings(read, error)) << error;
    EXPECT_EQ(read.server, kGood.server);
}

}  // namespace
