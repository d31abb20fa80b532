// The machine-wide AllowUnsignedLocalFiles on Linux: only a file that root
// alone can change allows anything; any other is ignored with a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "trust/machine_policy.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct Case {
    const char* name;
    const char* text;
    mode_t fileMode;
    bool ownedByNobody;
    bool allowed;
    const char* warningHas;  // empty: no warning
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class MachinePolicyFile : public testing::TestWithParam<Case> {};

TEST_P(MachinePolicyFile, AllowsOnlyFromAFileRootAloneCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file root's and another user's ownership";
    const Case& c = GetParam();
    const fs::path folder = fs::temp_directory_path() / ("brimlo-machine-policy-" + std::string(c.name));
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const fs::path file = folder / "brimlo.conf";
    std::ofstream(file) << c.text;
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    if (c.ownedByNobody) {
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }

    const MachinePolicy policy = ReadMachinePolicy(file.string());
    EXPECT_EQ(policy.allowUnsignedLocalFiles, c.allowed);
    if (c.warningHas[0] == '\0')
        EXPECT_EQ(policy.warning, "");
    else
        EXPECT_NE(policy.warning.find(c.warningHas), std::string::npos) << policy.warning;
    fs::remove_all(folder);
}

const Case kCases[] = {
    {"allowed", "[Brimlo]\r\nAllowUnsignedLocalFiles=1\r\n", 0644, false, true, ""},
    {"key_case_and_blanks", "[brimlo]\n  allowunsignedlocalfiles = 1\n", 0644, false, true, ""},
    {"zero", "[Brimlo]\nAllowUnsignedLocalFiles=0\n", 0644, false, false, ""},
    {"other_section", "[Other]\nAllowUnsignedLocalFiles=1\n", 0644, false, false, ""},
    {"writable_by_others", "[Brimlo]\nAllowUnsignedLocalFiles=1\n", 0646, false, false, "writable by group or others"},
    {"of_another_user", "[Brimlo]\nAllowUnsignedLocalFiles=1\n", 0644, true, false, "not owned by root"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MachinePolicyFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

TEST(MachinePolicyFile, NoFileAllowsNothingAndWarnsOfNothing) {
    const MachinePolicy policy = ReadMachinePolicy((fs::temp_directory_path() / "brimlo-no-such-conf").string());
    EXPECT_FALSE(policy.allowUnsignedLocalFiles);
    EXPECT_EQ(policy.warning, "");
}

}  // namespace
