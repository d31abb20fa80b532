// The keys whose signatures Brimlo trusts, and the ids revoked among them.
//
// Keys come from three places only, never from per-user state:
// - built in: the public key files listed in the CMake setting
//   BRIMLO_TRUSTED_KEYS when the program was built (none by default);
// - the machine's key folder (Linux: /etc/brimlo/trusted-keys.d, Windows:
//   trusted-keys beside the program), every "*.pub" file in it. On Linux a
//   file, or the folder, that is not owned by root or that group or others
//   may write is ignored with a warning;
// - the operator's --trusted-key FILE.pub options, for one run.
// The revoked-keys file beside the folder (Linux: /etc/brimlo/revoked-keys,
// Windows: revoked-keys beside the program) holds one key id a line in
// minisign's spelling; blank lines and lines beginning with "#" are passed
// over. It marks keys revoked whichever place they came from. A revoked-keys
// file that fails the ownership checks is still applied, with a warning: it
// can only take trust away, and ignoring it would give trust back.
//
// A revoked key stays in the ring, marked: a ring whose every key is revoked
// still "knows keys", so revoking keys never lets unsigned files through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trust/minisign_file.h"

enum class KeyOrigin : uint8_t {
    BuiltIn,      // in the program since its build
    Machine,      // the administrator's key folder
    CommandLine,  // --trusted-key for this run
};

struct TrustedKey {
    MinisignPublicKey key;
    KeyOrigin origin = KeyOrigin::BuiltIn;
    std::string source;    // the file it was read from, or the built-in file's name
    bool revoked = false;
};

struct RevokedId {
    KeyId id{};
    std::string source;  // the revoked-keys file
};

struct KeyRing {
    std::vector<TrustedKey> keys;   // in the order read: built in, folder (sorted), command line
    std::vector<RevokedId> revoked; // every id the revoked-keys file names, known or not
    std::vector<std::string> warnings;  // one line each: a file ignored, a line passed over

    // Whether any key was found, revoked ones included.
    bool KnowsKeys() const { return !keys.empty(); }

    // The key with this id that is not revoked, or null. When two sources
    // give the same id, the first one read is used.
    const TrustedKey* FindUsable(const KeyId& id) const;

    // The key with this id, revoked or not, or null.
    const TrustedKey* Find(const KeyId& id) const;
};

// Where the machine's key folder and revoked-keys file are on this system.
struct KeyLocations {
    std::string folder;
    std::string revokedFile;
};
KeyLocations MachineKeyLocations();

// The machine-wide settings file beside the keys (trust/machine_policy.h):
// /etc/brimlo/brimlo.conf on Linux, brimlo.conf beside the program on
// Windows; empty when there is no such place.
std::string MachineSettingsFile();

struct KeySources {
    bool builtIn = true;
    KeyLocations machine = MachineKeyLocations();
    std::vector<std::string> commandLineFiles;
};

// Reads every key of `sources` and applies the revoked ids. A source that is
// missing adds nothing and no warning; a file that cannot be read, fails the
// ownership checks or is not a minisign public key adds a warning. A
// --trusted-key file that cannot be used is no warning but an error: the
// operator named it, so the run should stop. Then the result is false,
// `error` names the first such file and why, and the ring holds the rest.
bool LoadKeyRing(const KeySources& sources, KeyRing& ring, std::string& error);

// "built in", "machine" or "command line".
const char* KeyOriginName(KeyOrigin origin);
