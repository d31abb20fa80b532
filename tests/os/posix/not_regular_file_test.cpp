// Named files that are not regular files on Linux: a FIFO without a writer,
// a character device and a socket are refused at once by every reader of
// whole files and by the private-profile reader and writer, where a plain
// open would wait for a writer forever.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "os/private_profile.h"
#include "os/whole_file.h"
#include "whole_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using ostest::WholeFileTest;

enum class Kind { Fifo, Device, Socket };

class NotRegularFileTest : public WholeFileTest {
protected:
    void TearDown() override {
        if (socketFd >= 0) close(socketFd);
        WholeFileTest::TearDown();
    }

    // Makes the entry `name` of that kind and returns its path.
    std::string Make(Kind kind, const std::string& name) {
        const std::string path = Path(name);
        switch (kind) {
            case Kind::Fifo: EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); break;
            case Kind::Device: fs::create_symlink("/dev/null", path); break;
            case Kind::Socket: {
                socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                EXPECT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
                    << std::strerror(errno);
                break;
            }
        }
        return path;
    }

    // Runs `call` on a thread of its own and waits up to five seconds. A
    // call still waiting then is given a writer for the FIFO, so that the
    // test ends and fails instead of hanging.
    bool EndsAtOnce(const std::string& path, const std::function<void()>& call) {
        std::packaged_task<void()> task(call);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        const bool ended = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!ended) {
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
        runner.join();
        return ended;
    }

    int socketFd = -1;
};

struct KindCase {
    const char* name;
    Kind kind;
};
const KindCase kKinds[] = {{"FifoWithoutWriter", Kind::Fifo}, {"CharacterDevice", Kind::Device}, {"Socket", Kind::Socket}};

TEST_F(NotRegularFileTest, WholeFileReadRefusesItAtOnce) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(c.kind, std::string("entry-") + c.name);
        os::FileRead read = os::FileRead::Done;
        std::string bytes = "left over";
        EXPECT_TRUE(EndsAtOnce(path, [&] { read = os::ReadWholeFile(path, 1024, bytes); }));
        EXPECT_EQ(read, os::FileRead::NotRegular);
        EXPECT_EQ(bytes, "");
    }
}

TEST_F(NotRegularFileTest, SettingsReadGivesTheDefaultAndTheWriteLeavesTheEntryAlone) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(c.kind, std::string("Brimlo-") + c.name + ".ini");
        char value[64] = "x";
        bool written = true;
        EXPECT_TRUE(EndsAtOnce(path, [&] {
            os::ReadProfileString(path.c_str(), "Brimlo", "Tfw", "none", value, sizeof value);
            written = os::WriteProfileString(path.c_str(), "Brimlo", "Tfw", "a.tfw");
        }));
        EXPECT_STREQ(value, "none");
        EXPECT_FALSE(written);
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << "the entry was replaced by a file";
    }
}

}  // namespace
