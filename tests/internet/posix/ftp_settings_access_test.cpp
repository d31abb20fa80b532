// Linux: the settings file is created readable by its owner only, and a file
// that others may read, or that is not a plain file, is refused with a
// message that says why and never holds the password.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "internet/ftp_settings.h"

namespace {

// Checks the rights of the stored settings file and that loading refuses a file with wider rights,
// a symbolic link or a malformed line. The fixture saves these settings anew before each test, and
// the tests then alter the file behind the store's back. Messages are searched for the password,
// which must not appear in them.
const FtpSettings kSettings{"127.0.0.1", 21, "brimlo", "s3cret-Pw"};

class FtpSettingsAccess : public ::testing::Test {
protected:
    void SetUp() override {
        path = FtpSettingsLocation();
        std::string error;
        ASSERT_TRUE(SaveFtpSettings(kSettings, error)) << error;
    }
    std::string path;
};

TEST_F(FtpSettingsAccess, CreatesFileForItsOwnerOnlyAndNoTemporaryFiles) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask removes the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_NE(entry.path().filename().string(), "ftp-server.conf.part") << entry.path();
}

TEST_F(FtpSettingsAccess, RefusesFileThatOthersMayRead) {
    // Readable by the group, readable by others, and both readable and writable by the group.
    for (const mode_t mode : {0640, 0604, 0660}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        FtpSettings read;
        std::string error;
        EXPECT_FALSE(LoadFtpSettings(read, error)) << std::oct << mode;
        EXPECT_NE(error.find("readable by its owner only"), std::string::npos) << error;
        EXPECT_EQ(error.find(kSettings.password), std::string::npos);
        EXPECT_TRUE(read.password.empty());
    }
}

TEST_F(FtpSettingsAccess, RefusesLinksAndBadLinesWithoutQuotingValues) {
    const std::string target = path + ".target";
    // The target keeps its valid content and rights, so only the link can be the reason for the
    // refusal.
    std::filesystem::rename(path, target);
    std::filesystem::create_symlink(target, path);
    FtpSettings read;
    std::string error;
    EXPECT_FALSE(LoadFtpSettings(read, error));
    // Without this the stream below would write through the link.
    std::filesystem::remove(path);
    std::filesystem::remove(target);

    {
        std::ofstream file(path);
        // The third key is misspelled on purpose: the message must give the line number but not
        // the value.
        file << "server=host\nuser=u\npasword=s3cret-Pw\n";
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_FALSE(LoadFtpSettings(read, error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret-Pw"), std::string::npos) << error;
}

}  // namespace
