// Where trusted keys come from and how revocation and broken files are
// handled, on the backend that was built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "trust/key_ring.h"
#include "trust/signature_policy.h"
#include "trust/signed_fields.h"
#include "trust_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed at its end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("brimlo-trust-" + name + "-" + std::to_string(std::rand()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string Put(const std::string& name, const std::string& text) const {
        const fs::path file = path / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
    const fs::path path;
};

KeySources CommandLineOnly(std::vector<std::string> files) {
    KeySources sources;
    sources.builtIn = false;
    sources.machine = {};
    sources.commandLineFiles = std::move(files);
    return sources;
}

TEST(KeyRing, ReadsTheMachineFolderAndMarksRevokedIds) {
    const ScratchFolder folder("machine");
    const fs::path keys = folder.path / "trusted-keys";
    fs::create_directories(keys);
    std::ofstream(keys / "maker.pub", std::ios::binary) << FixtureText("maker.pub");
    std::ofstream(keys / "other.pub", std::ios::binary) << FixtureText("other.pub");
    std::ofstream(keys / "notes.txt", std::ios::binary) << "not a key";
    const std::string revoked =
        folder.Put("revoked-keys", "# withdrawn\r\n\r\n" + LineOf(FixtureText("revoked-keys"), 0) + "\r\nnot-an-id\n");

    KeySources sources;
    sources.builtIn = false;
    sources.machine = {keys.string(), revoked};
    KeyRing ring;
    std::string error;
    ASSERT_TRUE(LoadKeyRing(sources, ring, error)) << error;

    ASSERT_EQ(ring.keys.size(), 2u);
    EXPECT_EQ(ring.keys[0].origin, KeyOrigin::Machine);
    EXPECT_NE(ring.keys[0].source.find("maker.pub"), std::string::npos);
    EXPECT_TRUE(ring.keys[0].revoked);
    EXPECT_FALSE(ring.keys[1].revoked);
    EXPECT_EQ(ring.FindUsable(ring.keys[0].key.id), nullptr);
    EXPECT_EQ(ring.FindUsable(ring.keys[1].key.id), &ring.keys[1]);
    ASSERT_EQ(ring.revoked.size(), 1u);
    ASSERT_EQ(ring.warnings.size(), 1u);
    EXPECT_NE(ring.warnings[0].find("line 4 passed over"), std::string::npos) << ring.warnings[0];
}

// minisign prints an id as a number without leading zeros: an id copied from
// its output into revoked-keys must still name the key.
TEST(KeyIdText, ReadsAndWritesMinisignsSpelling) {
    struct Case {
        const char* text;
        bool read;
        const char* shown;  // KeyIdText of what was read
    };
    const Case cases[] = {
        {"E7620F1842B4E81F", true, "E7620F1842B4E81F"},
        {"e7620f1842b4e81f", true, "E7620F1842B4E81F"},
        {"DAF9C39EA5E2F00", true, "DAF9C39EA5E2F00"},
        {"0DAF9C39EA5E2F00", true, "DAF9C39EA5E2F00"},
        {"1", true, "1"},
        {"", false, ""},
        {"E7620F1842B4E81F0", false, ""},
        {"E7620F1842B4E81G", false, ""},
    };
    for (const Case& c : cases) {
        KeyId id{};
        EXPECT_EQ(ParseKeyIdText(c.text, id), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(KeyIdText(id), c.shown) << c.text;
        }
    }
    KeyId shortId{}, paddedId{};
    ASSERT_TRUE(ParseKeyIdText("DAF9C39EA5E2F00", shortId));
    ASSERT_TRUE(ParseKeyIdText("0DAF9C39EA5E2F00", paddedId));
    EXPECT_EQ(shortId, paddedId);
}

TEST(KeyRing, NamedKeyFileThatCannotBeUsedStopsTheRun) {
    const ScratchFolder folder("named");
    const std::string broken = folder.Put("broken.pub", "untrusted comment: x\nRWQ*\n");
    struct Case {
        const char* name;
        std::string path;
        const char* errorHas;
    };
    const Case cases[] = {
        {"missing", (folder.path / "none.pub").string(), "not found"},
        {"not_a_key", broken, "not a minisign public key"},
        {"a_folder", folder.path.string(), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRing ring;
        std::string error;
        EXPECT_FALSE(LoadKeyRing(CommandLineOnly({FixturePath("maker.pub"), c.path}), ring, error));
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
        EXPECT_EQ(ring.keys.size(), 1u);  // what could be read stays known
    }
}

TEST(SignatureBeside, ReadsMissingPresentAndOversizedFiles) {
    const ScratchFolder folder("beside");
    const std::string firmware = folder.Put("A.tfw", "bytes");

    EXPECT_FALSE(ReadSignatureBeside(firmware).present);

    folder.Put("A.tfw.minisig", FixtureText("good.minisig"));
    SignatureFile read = ReadSignatureBeside(firmware);
    EXPECT_TRUE(read.present);
    EXPECT_TRUE(read.unreadable.empty());
    EXPECT_EQ(read.bytes, FixtureText("good.minisig"));

    folder.Put("A.tfw.minisig", std::string(5 * 1024, 'x'));
    read = ReadSignatureBeside(firmware);
    EXPECT_TRUE(read.present);
    EXPECT_NE(read.unreadable.find("larger than 4096"), std::string::npos) << read.unreadable;

    // With a key known, a signature that cannot be read refuses the file.
    KeyRing ring;
    std::string error;
    ASSERT_TRUE(LoadKeyRing(CommandLineOnly({FixturePath("maker.pub")}), ring, error)) << error;
    const std::vector<uint8_t> bytes = {'b'};
    SignatureRequest request;
    request.fileBytes = bytes;
    request.fileName = "A.tfw";
    request.signature = &read;
    request.ring = &ring;
    request.allowUnsigned = true;
    EXPECT_EQ(JudgeSignature(request).standing, SignatureStanding::Refused);
}

TEST(VersionTexts, OrderAsTheControllerCountsThem) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"R124", "R124", 0},  {"R124", "R105", 1}, {"R99", "R100", -1}, {"R0124", "R124", 0},
        {"R124", "124", 0},   {"R124a", "R124", 1}, {"R124B", "R124b", 0}, {"", "R1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int order = CompareVersionTexts(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order);
    }
}

}  // namespace
