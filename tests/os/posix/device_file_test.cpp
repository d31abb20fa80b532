// Device files on Linux: an open for any access takes only a device itself
// (a character device, or a FIFO such as the tests' report pipe); a regular
// file, a folder or a link, even a link to a FIFO, is refused with the
// system's code and left as it was.
#include "os/device_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "os/last_error.h"
#include "report_pipe.h"

namespace {

namespace fs = std::filesystem;

struct OpenCase {
    const char* what;
    const char* path;  // in the pipe's folder unless absolute; null: the pipe
    long writeCode;    // what refuses an open for writing; 0: it opens
    long noneCode;     // the same for an open for neither
    long readCode;     // and for reading
};

TEST(DeviceFileNode, OpensOnlyADeviceItself) {
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    const fs::path folder = fs::path(pipe.Path()).parent_path();
    std::ofstream(folder / "plain") << "an ordinary file";
    fs::create_directory(folder / "folder");
    fs::create_symlink(pipe.Path(), folder / "link-to-pipe");
    fs::create_symlink("/dev/null", folder / "link-to-device");

    const OpenCase cases[] = {
        {"the pipe", nullptr, 0, 0, 0},
        {"a character device", "/dev/null", 0, 0, 0},
        {"a regular file", "plain", ENODEV, ENODEV, ENODEV},
        {"a link to the pipe", "link-to-pipe", ELOOP, ELOOP, ELOOP},
        {"a link to a character device", "link-to-device", ELOOP, ELOOP, ELOOP},
        {"a folder", "folder", EISDIR, ENODEV, ENODEV},
    };
    for (const OpenCase& c : cases) {
        const std::string path = c.path == nullptr ? pipe.Path() : (folder / c.path).string();
        const struct {
            os::DeviceAccess access;
            long code;
        } opens[] = {{os::DeviceAccess::Write, c.writeCode}, {os::DeviceAccess::None, c.noneCode},
                     {os::DeviceAccess::Read, c.readCode}};
        for (const auto& [access, code] : opens) {
            const int how = static_cast<int>(access);
            os::SetLastPlatformError(nullptr, 0);
            const os::NativeHandle file = os::OpenDeviceFile(path.c_str(), access);
            EXPECT_EQ(file == nullptr, code != 0) << c.what << ", access " << how;
            if (file != nullptr) {
                os::CloseNativeHandle(file);
            } else {
                EXPECT_EQ(os::LastPlatformError().code, code) << c.what << ", access " << how;
            }
        }
    }
    std::ifstream plain(folder / "plain");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(plain), std::istreambuf_iterator<char>()), "an ordinary file");
    for (const char* name : {"plain", "folder", "link-to-pipe", "link-to-device"}) fs::remove(folder / name);
}

}  // namespace
