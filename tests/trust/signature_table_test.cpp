// The signature rules over real minisign output: each case starts from a good
// signature of the maker's test key and changes one thing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "trust/base64.h"
#include "trust/key_ring.h"
#include "trust/signature_policy.h"
#include "trust_fixtures.h"

namespace {

constexpr const char* kFirmwareName = "ABC_15_X_R124.tfw";

// One run of the policy, as a case leaves it.
struct Inputs {
    std::vector<uint8_t> file = FixtureBytes(kFirmwareName);
    std::string fileName = kFirmwareName;
    std::optional<std::string> signature = FixtureText("good.minisig");
    std::vector<std::string> keyFiles = {FixturePath("maker.pub")};
    bool revokeMaker = false;
    FileOrigin origin = FileOrigin::Local;
    bool allowUnsigned = false;
    bool allowDowngrade = false;
    std::optional<ControllerFacts> controller = ControllerFacts{"15", "R105"};
};

// The global signature's S plus L: libgcrypt 1.10 alone would accept it.
std::string GlobalScalarPlusOrder(const std::string& text) {
    std::vector<uint8_t> global;
    EXPECT_TRUE(DecodeBase64(LineOf(text, 3), global));
    AddGroupOrder(global.data());
    return WithLine(text, 3, EncodeBase64(global));
}

std::string FileScalarPlusOrder(const std::string& text) {
    std::vector<uint8_t> line;
    EXPECT_TRUE(DecodeBase64(LineOf(text, 1), line));
    AddGroupOrder(line.data() + 10);  // after the algorithm and the key id
    return WithLine(text, 1, EncodeBase64(line));
}

// Replaces the first character of a base64 line by another of the alphabet.
std::string FlipFirstDigit(const std::string& line) {
    std::string changed = line;
    changed[0] = changed[0] == 'A' ? 'B' : 'A';
    return changed;
}

struct Case {
    const char* name;
    void (*change)(Inputs&);
    SignatureStanding standing;
    std::optional<SignatureStatus> status;
    const char* lineHas;
};

const Case kCases[] = {
    {"good", [](Inputs&) {}, SignatureStanding::Signed, SignatureStatus::Good, "model 15, version R124"},
    {"crlf_line_ends",
     [](Inputs& in) {
         std::string crlf;
         for (const char c : *in.signature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         in.signature = crlf;
     },
     SignatureStanding::Signed, SignatureStatus::Good, "signature: good"},
    {"file_byte_changed", [](Inputs& in) { in.file[1000] ^= 0x01; }, SignatureStanding::Refused,
     SignatureStatus::BadSignature, "changed after signing"},
    {"comment_edited",
     [](Inputs& in) {
         in.signature = WithLine(*in.signature, 2, "trusted comment: brimlo=1 model=15 version=R125 file=" +
                                                       std::string(kFirmwareName));
     },
     SignatureStanding::Refused, SignatureStatus::BadComment, "edited"},
    {"global_signature_flipped",
     [](Inputs& in) { in.signature = WithLine(*in.signature, 3, FlipFirstDigit(LineOf(*in.signature, 3))); },
     SignatureStanding::Refused, SignatureStatus::BadComment, "does not match"},
    {"legacy_algorithm", [](Inputs& in) { in.signature = FixtureText("legacy.minisig"); },
     SignatureStanding::Refused, SignatureStatus::Malformed, "legacy"},
    {"unknown_key", [](Inputs& in) { in.signature = FixtureText("other-key.minisig"); },
     SignatureStanding::Refused, SignatureStatus::UnknownKey, "not trusted"},
    {"revoked_key", [](Inputs& in) { in.revokeMaker = true; }, SignatureStanding::Refused,
     SignatureStatus::RevokedKey, "revoked"},
    {"global_scalar_plus_order", [](Inputs& in) { in.signature = GlobalScalarPlusOrder(*in.signature); },
     SignatureStanding::Refused, SignatureStatus::NonCanonical, "non-canonical"},
    {"file_scalar_plus_order", [](Inputs& in) { in.signature = FileScalarPlusOrder(*in.signature); },
     SignatureStanding::Refused, SignatureStatus::NonCanonical, "non-canonical"},
    {"bad_base64_character",
     [](Inputs& in) {
         std::string line = LineOf(*in.signature, 1);
         line[5] = '*';
         in.signature = WithLine(*in.signature, 1, line);
     },
     SignatureStanding::Refused, SignatureStatus::Malformed, "not base64"},
    {"base64_spare_bits_set",
     [](Inputs& in) {
         // "xxg==" and "xxh==" would give the same bytes if the spare bits
         // were not looked at.
         std::string line = LineOf(*in.signature, 3);
         char& last = line[line.size() - 3];
         last = static_cast<char>(last + 1);
         in.signature = WithLine(*in.signature, 3, line);
     },
     SignatureStanding::Refused, SignatureStatus::Malformed, "not base64"},
    {"five_kib_signature_file",
     [](Inputs& in) {
         in.signature = WithLine(*in.signature, 0, "untrusted comment: " + std::string(5 * 1024, 'x'));
     },
     SignatureStanding::Refused, SignatureStatus::Malformed, "larger than 4096 bytes"},
    {"comment_without_brimlo_fields", [](Inputs& in) { in.signature = FixtureText("not-bound.minisig"); },
     SignatureStanding::Refused, SignatureStatus::NotBound, "brimlo=1"},
    {"wrong_model", [](Inputs& in) { in.controller->model = "17"; }, SignatureStanding::Refused,
     SignatureStatus::Good, "not for this controller's model 17"},
    {"model_with_leading_zero", [](Inputs& in) { in.controller->model = "015"; }, SignatureStanding::Signed,
     SignatureStatus::Good, "signature: good"},
    {"controller_names_no_model", [](Inputs& in) { in.controller->model.clear(); }, SignatureStanding::Refused,
     SignatureStatus::Good, "names no model"},
    {"downgrade_refused", [](Inputs& in) { in.controller->version = "R130"; }, SignatureStanding::Refused,
     SignatureStatus::Good, "--allow-downgrade"},
    {"downgrade_allowed",
     [](Inputs& in) {
         in.controller->version = "R130";
         in.allowDowngrade = true;
     },
     SignatureStanding::Signed, SignatureStatus::Good, "version R124"},
    {"same_version_again", [](Inputs& in) { in.controller->version = "R124"; }, SignatureStanding::Signed,
     SignatureStatus::Good, "signature: good"},
    {"renamed_file", [](Inputs& in) { in.fileName = "ABC_15_X_R125.tfw"; }, SignatureStanding::Refused,
     SignatureStatus::Good, "renamed after signing"},
    {"no_controller_checks_name_only",
     [](Inputs& in) {
         in.controller.reset();
     },
     SignatureStanding::Signed, SignatureStatus::Good, "signature: good"},
    {"bad_signature_with_allow_unsigned",
     [](Inputs& in) {
         in.file[0] ^= 0x80;
         in.allowUnsigned = true;
     },
     SignatureStanding::Refused, SignatureStatus::BadSignature, "refused"},
    {"unsigned_refused", [](Inputs& in) { in.signature.reset(); }, SignatureStanding::Refused, std::nullopt,
     "is not signed"},
    {"unsigned_local_allowed",
     [](Inputs& in) {
         in.signature.reset();
         in.allowUnsigned = true;
     },
     SignatureStanding::UnsignedAllowed, std::nullopt, "not signed: allowed for local files"},
    {"unsigned_internet_never",
     [](Inputs& in) {
         in.signature.reset();
         in.allowUnsigned = true;
         in.origin = FileOrigin::Internet;
     },
     SignatureStanding::Refused, std::nullopt, "from the internet is not signed"},
    {"unsigned_with_every_key_revoked",
     [](Inputs& in) {
         in.signature.reset();
         in.revokeMaker = true;
     },
     SignatureStanding::Refused, std::nullopt, "is not signed"},
    {"no_key_known_lets_a_bad_signature_through",
     [](Inputs& in) {
         in.keyFiles.clear();
         in.file[0] ^= 0x80;
     },
     SignatureStanding::NoTrustedKey, std::nullopt, "not signed: no trusted key"},
};

// Names the case in test output.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SignatureTable : public testing::TestWithParam<Case> {};

TEST_P(SignatureTable, GivesTheVerdict) {
    const Case& c = GetParam();
    Inputs in;
    c.change(in);

    KeySources sources;
    sources.builtIn = false;
    sources.machine = {};
    if (in.revokeMaker) sources.machine.revokedFile = FixturePath("revoked-keys");
    sources.commandLineFiles = in.keyFiles;
    KeyRing ring;
    std::string error;
    ASSERT_TRUE(LoadKeyRing(sources, ring, error)) << error;
    ASSERT_TRUE(ring.warnings.empty()) << ring.warnings.front();

    const SignatureFile signature = in.signature ? SignatureFromBytes(*in.signature) : SignatureFile{};
    SignatureRequest request;
    request.fileBytes = in.file;
    request.fileName = in.fileName;
    request.signature = &signature;
    request.ring = &ring;
    request.origin = in.origin;
    request.allowUnsigned = in.allowUnsigned;
    request.allowDowngrade = in.allowDowngrade;
    request.controller = in.controller;

    const SignatureVerdict verdict = JudgeSignature(request);
    EXPECT_EQ(verdict.standing, c.standing) << verdict.line;
    EXPECT_EQ(verdict.status, c.status) << verdict.line;
    EXPECT_NE(verdict.line.find(c.lineHas), std::string::npos) << verdict.line;
    if (verdict.standing == SignatureStanding::Signed) {
        EXPECT_EQ(verdict.line, "signature: good, key " + LineOf(FixtureText("revoked-keys"), 0) +
                                    " (model 15, version R124)");
        EXPECT_EQ(verdict.keySource, FixturePath("maker.pub"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignatureTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

}  // namespace
