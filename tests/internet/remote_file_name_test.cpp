// Server file names that may and may not become local file names.
#include "internet/remote_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks by table which server names may serve as local file names, and that an extension counts
// only at the end of a name and in either letter case.
TEST(IsUsableRemoteFileName, RefusesNamesThatLeaveTheFolder) {
    struct Case {
        std::string name;
        bool usable;
    };
    // The limit lies between 259 and 260 characters. The name with a null character is given its
    // length, 8, because the constructor would otherwise stop at "nul".
    const Case cases[] = {
        {"TP_42_X_R105.tfw", true},
        {"with blank #1.tfw", true},
        {"fw..tfw", true},
        {std::string(259, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"../evil.tfw", false},
        {"..\\evil.tfw", false},
        {"sub/evil.tfw", false},
        {"/etc/evil.tfw", false},
        {"C:evil.tfw", false},
        {"evil.tfw:stream", false},
        {"bell\a.tfw", false},
        {"line\nfeed.tfw", false},
        {"del\x7f.tfw", false},
        {std::string("nul\0.tfw", 8), false},
        {std::string(260, 'a'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUsableRemoteFileName(c.name), c.usable) << '"' << c.name << '"';
}

TEST(HasExtension, IgnoresLetterCase) {
    EXPECT_TRUE(HasExtension("a.tfw", ".tfw"));
    EXPECT_TRUE(HasExtension("A.TFW", ".tfw"));
    EXPECT_FALSE(HasExtension("a.tfw.txt", ".tfw"));
    // The dot belongs to the extension, so the bare letters do not match.
    EXPECT_FALSE(HasExtension("tfw", ".tfw"));
}

}  // namespace
