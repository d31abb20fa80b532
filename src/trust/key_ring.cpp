// Gathering the trusted keys from their three places and applying the
// revoked ids.
#include "trust/key_ring.h"

#include <algorithm>

#include "os/executable_path.h"
#include "os/protected_file.h"
#include "trust/built_in_keys.h"

namespace {

constexpr size_t kMaxRevokedFileBytes = 64 * 1024;

std::string Join(const std::string& folder, const std::string& name) {
    return folder + os::PathSeparator() + name;
}

// Adds the key in `text`; a text that is not a key adds a warning, or, with
// `error`, sets that instead.
void AddKey(KeyRing& ring, std::string_view text, KeyOrigin origin, const std::string& source,
            std::string* error) {
    TrustedKey key;
    std::string problem;
    if (!ParseMinisignPublicKey(text, key.key, problem)) {
        if (error != nullptr)
            *error = source + ": " + problem;
        else
            ring.warnings.push_back("warning: key " + source + " ignored: " + problem);
        return;
    }
    key.origin = origin;
    key.source = source;
    ring.keys.push_back(std::move(key));
}

void AddBuiltInKeys(KeyRing& ring) {
    for (const BuiltInKey& builtIn : BuiltInKeys()) AddKey(ring, builtIn.text, KeyOrigin::BuiltIn, builtIn.name, nullptr);
}

void AddFolderKeys(KeyRing& ring, const std::string& folder) {
    const os::ProtectedRead standing = os::CheckProtectedFolder(folder);
    if (standing == os::ProtectedRead::Missing) return;
    if (standing != os::ProtectedRead::Done) {
        ring.warnings.push_back("warning: key folder " + folder + " ignored: " + os::DescribeProtectedRead(standing));
        return;
    }
    std::vector<std::string> names;
    const os::FolderListing listing = os::ListFolder(folder, ".pub", names);
    if (listing == os::FolderListing::Missing) return;
    if (listing == os::FolderListing::Failed) {
        ring.warnings.push_back("warning: key folder " + folder + " ignored: " +
                                os::DescribeProtectedRead(os::ProtectedRead::Failed));
        return;
    }
    for (const std::string& name : names) {
        const std::string path = Join(folder, name);
        std::string text;
        const os::ProtectedRead read =
            os::ReadProtectedFile(path, kMaxPublicKeyFileBytes, os::FileKeeper::Administrator, text);
        if (read != os::ProtectedRead::Done) {
            ring.warnings.push_back("warning: key " + path + " ignored: " + os::DescribeProtectedRead(read));
            continue;
        }
        AddKey(ring, text, KeyOrigin::Machine, path, nullptr);
    }
}

bool AddCommandLineKeys(KeyRing& ring, const std::vector<std::string>& files, std::string& error) {
    bool good = true;
    for (const std::string& path : files) {
        std::string text;
        const os::ProtectedRead read =
            os::ReadProtectedFile(path, kMaxPublicKeyFileBytes, os::FileKeeper::Anyone, text);
        if (read != os::ProtectedRead::Done) {
            if (good) error = path + ": " + os::DescribeProtectedRead(read);
            good = false;
            continue;
        }
        std::string problem;
        AddKey(ring, text, KeyOrigin::CommandLine, path, &problem);
        if (!problem.empty() && good) {
            error = problem;
            good = false;
        }
    }
    return good;
}

// Reads the revoked-keys file, ownership problems notwithstanding.
bool ReadRevokedFile(KeyRing& ring, const std::string& path, std::string& text) {
    os::ProtectedRead read = os::ReadProtectedFile(path, kMaxRevokedFileBytes, os::FileKeeper::Administrator, text);
    if (read == os::ProtectedRead::Missing) return false;
    if (read == os::ProtectedRead::NotAdministrator || read == os::ProtectedRead::OthersMayWrite) {
        ring.warnings.push_back("warning: " + path + " is " + os::DescribeProtectedRead(read) +
                                "; its revocations are applied all the same");
        read = os::ReadProtectedFile(path, kMaxRevokedFileBytes, os::FileKeeper::Anyone, text);
    }
    if (read != os::ProtectedRead::Done) {
        ring.warnings.push_back("warning: revoked keys " + path + " unreadable: " + os::DescribeProtectedRead(read));
        return false;
    }
    return true;
}

void ReadRevokedIds(KeyRing& ring, const std::string& path) {
    std::string text;
    if (!ReadRevokedFile(ring, path, text)) return;
    size_t start = 0;
    size_t lineNumber = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        RevokedId revoked{{}, path};
        if (!ParseKeyIdText(line, revoked.id)) {
            ring.warnings.push_back("warning: " + path + " line " + std::to_string(lineNumber) +
                                    " passed over: not a key id of 16 hexadecimal digits");
            continue;
        }
        ring.revoked.push_back(std::move(revoked));
    }
}

void ApplyRevoked(KeyRing& ring) {
    for (TrustedKey& key : ring.keys) {
        key.revoked = std::any_of(ring.revoked.begin(), ring.revoked.end(),
                                  [&](const RevokedId& revoked) { return revoked.id == key.key.id; });
    }
}

}  // namespace

const TrustedKey* KeyRing::FindUsable(const KeyId& id) const {
    const TrustedKey* const key = Find(id);
    return key != nullptr && !key->revoked ? key : nullptr;
}

const TrustedKey* KeyRing::Find(const KeyId& id) const {
    for (const TrustedKey& key : keys)
        if (key.key.id == id) return &key;
    return nullptr;
}

bool LoadKeyRing(const KeySources& sources, KeyRing& ring, std::string& error) {
    ring = KeyRing{};
    error.clear();
    if (sources.builtIn) AddBuiltInKeys(ring);
    if (!sources.machine.folder.empty()) AddFolderKeys(ring, sources.machine.folder);
    const bool good = AddCommandLineKeys(ring, sources.commandLineFiles, error);
    if (!sources.machine.revokedFile.empty()) ReadRevokedIds(ring, sources.machine.revokedFile);
    ApplyRevoked(ring);
    return good;
}

const char* KeyOriginName(KeyOrigin origin) {
    switch (origin) {
        case KeyOrigin::BuiltIn: return "built in";
        case KeyOrigin::Machine: return "machine";
        case KeyOrigin::CommandLine: return "command line";
    }
    return "unknown";
}
