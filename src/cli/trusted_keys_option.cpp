// Loading the key ring for a brimlo-cli run.
#include "trusted_keys_option.h"

#include "cli_support.h"
#include "trust/key_ring.h"

void AddTrustedKeyOption(CLI::App* command, std::vector<std::string>& files) {
    command->add_option("--trusted-key", files, "Trust this minisign public key file for this run (repeatable)")
        ->type_name("FILE.pub")
        ->allow_extra_args(false);
}

bool LoadRunKeyRing(const std::vector<std::string>& files, KeyRing& ring) {
    KeySources sources;
    sources.commandLineFiles = files;
    std::string error;
    const bool good = LoadKeyRing(sources, ring, error);
    for (const std::string& warning : ring.warnings) {
        // The ring's warnings begin with "warning: "; Warn adds its own.
        constexpr std::string_view kPrefix = "warning: ";
        Warn(warning.rfind(kPrefix, 0) == 0 ? warning.substr(kPrefix.size()) : warning);
    }
    if (!good) Fail("--trusted-key " + error);
    return good;
}
