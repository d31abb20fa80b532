// Linux has no Windows version: the code of a current Windows, or the one
// BRIMLO_OS_VERSION_CODE chooses when it holds a number from 0 to 255; any
// other setting is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "os/os_version.h"

namespace {

struct CodeCase {
    const char* name;
    const char* setting;  // null: not set
    int32_t code;
    bool reported;        // a setting that is not used is said to be so
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class OsVersionTest : public testing::TestWithParam<CodeCase> {
protected:
    void TearDown() override { unsetenv("BRIMLO_OS_VERSION_CODE"); }
};

TEST_P(OsVersionTest, FixedCode) {
    const CodeCase& c = GetParam();
    if (c.setting == nullptr) {
        unsetenv("BRIMLO_OS_VERSION_CODE");
    } else {
        setenv("BRIMLO_OS_VERSION_CODE", c.setting, 1);
    }
    const os::OsVersion version = os::QueryOsVersion();
    EXPECT_EQ(version.source, os::OsVersion::Source::Fixed);
    EXPECT_EQ(version.fixedCode, c.code);
    EXPECT_EQ(!version.problem.empty(), c.reported) << version.problem;
    if (c.reported) {
        EXPECT_NE(version.problem.find(std::string("\"") + c.setting + "\""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OsVersionTest,
                         testing::Values(CodeCase{"NotSet", nullptr, 7, false}, CodeCase{"Vista", "11", 11, false},
                                         CodeCase{"Zero", "0", 0, false}, CodeCase{"Largest", "255", 255, false},
                                         CodeCase{"TooLarge", "256", 7, true}, CodeCase{"Empty", "", 7, true},
                                         CodeCase{"NotANumber", "1x", 7, true}, CodeCase{"Negative", "-1", 7, true}),
                         [](const testing::TestParamInfo<CodeCase>& param) { return std::string(param.param.name); });

}  // namespace
