// brimlo-cli keys: the trusted keys this run would use, where each comes
// from, whether it is revoked, and the revoked ids, so that an operator sees
// what an update will accept. Exits 0 when every named key file was usable.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "state_format.h"
#include "support/latin1_text.h"
#include "trust/key_ring.h"
#include "trust/minisign_file.h"
#include "trusted_keys_option.h"

namespace {

struct KeysOptions {
    std::vector<std::string> trustedKeys;
    bool json = false;
};

void PrintText(const KeyRing& ring) {
    if (ring.keys.empty()) std::printf("no trusted key: files go through unsigned\n");
    for (const TrustedKey& key : ring.keys)
        std::printf("%s  %-12s  %s%s\n", KeyIdText(key.key.id).c_str(), KeyOriginName(key.origin), key.source.c_str(),
                    key.revoked ? "  (revoked)" : "");
    for (const RevokedId& revoked : ring.revoked)
        std::printf("revoked %s  %s\n", KeyIdText(revoked.id).c_str(), revoked.source.c_str());
}

void PrintJson(const KeyRing& ring) {
    nlohmann::json keys = nlohmann::json::array();
    for (const TrustedKey& key : ring.keys)
        keys.push_back({{"id", KeyIdText(key.key.id)},
                        {"origin", KeyOriginName(key.origin)},
                        {"source", Latin1ToUtf8(key.source)},
                        {"revoked", key.revoked}});
    nlohmann::json revoked = nlohmann::json::array();
    for (const RevokedId& id : ring.revoked)
        revoked.push_back({{"id", KeyIdText(id.id)}, {"source", Latin1ToUtf8(id.source)}});
    std::printf("%s\n", JsonLine({{"keys", keys}, {"revoked", revoked}}).c_str());
}

int RunKeys(const KeysOptions& options) {
    KeyRing ring;
    const bool good = LoadRunKeyRing(options.trustedKeys, ring);
    if (options.json)
        PrintJson(ring);
    else
        PrintText(ring);
    return good ? kExitSuccess : kExitFailure;
}

}  // namespace

void DefineKeys(CommandSet& commands) {
    auto options = std::make_shared<KeysOptions>();
    CLI::App* command = commands.Add(
        "keys", "List the trusted signing keys and the revoked key ids", "[--trusted-key FILE.pub ...] [--json]",
        "Keys are built in, read from the machine's key folder (Linux: /etc/brimlo/trusted-keys.d/*.pub, owned by "
        "root and writable by no one else; Windows: trusted-keys beside the program) or named with --trusted-key. "
        "The revoked-keys file beside the folder lists revoked key ids, one a line.",
        [options] { return RunKeys(*options); });
    AddTrustedKeyOption(command, options->trustedKeys);
    AddJsonOption(command, options->json, "One JSON object (keys: see the README)");
}
