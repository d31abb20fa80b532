// Loading the decoding library: a missing library or entry point is a clear
// failure, never a crash.
#include "firmware/decoder_library.h"

#include <gtest/gtest.h>

#include "hex_fixtures.h"
#include "os/executable_path.h"

namespace {

// Checks that the decoding library beside the program loads and sizes a known file, and that a
// failed load leaves an object that names its failure and can still be called.
std::string BesideTheProgram(const char* fileName) {
    return os::ExecutableFolder() + os::PathSeparator() + fileName;
}

TEST(DecoderLibraryTest, TheLibraryBesideTheProgramLoads) {
    const DecoderLibrary& decoder = TavikDecoder();
    ASSERT_TRUE(decoder.IsLoaded()) << decoder.Failure();
    const std::string path = WriteTfwFile("one.tfw", kEof);
    EXPECT_EQ(decoder.GetDecodedSize(path.c_str()), static_cast<int32_t>(kEof.size()));
}

// Each case gets one step further than the one before: no path, no file, a file that is no
// library, a library without the entry points.
TEST(DecoderLibraryTest, MissingPiecesAreNamed) {
    struct Case {
        const char* name;
        std::string path;
        std::string mentioned;
    } cases[] = {
        {"NoPath", "", "folder is unknown"},
        {"MissingFile", BesideTheProgram("no-such-library.bin"), "no-such-library.bin"},
        {"NotALibrary", WriteTfwFile("library.bin", kEof), "cannot load"},
        {"NoEntryPoints", BesideTheProgram(BRIMLO_NO_ENTRY_POINTS_LIBRARY), kGetDecodedSizeName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderLibrary decoder;
        EXPECT_FALSE(decoder.Load(c.path));
        EXPECT_FALSE(decoder.IsLoaded());
        EXPECT_NE(decoder.Failure().find(c.mentioned), std::string::npos) << decoder.Failure();
        char buffer[16] = {};
        // Both calls must stay harmless after a failed load and give 0, which callers can tell
        // from a real size.
        EXPECT_EQ(decoder.GetDecodedSize("x.tfw"), 0);
        EXPECT_EQ(decoder.Decode("x.tfw", buffer), 0);
    }
}

}  // namespace
