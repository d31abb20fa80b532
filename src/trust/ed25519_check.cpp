// Ed25519 and BLAKE2b-512 through libgcrypt. libgcrypt is started once per
// process, without secure memory: it only ever sees public keys here.
#include "trust/ed25519_check.h"

#include <gcrypt.h>

#include <mutex>

namespace {

// The group order L = 2^252 + 27742317777372353535851937790883648493, as
// 32 little-endian bytes.
constexpr std::array<uint8_t, 32> kGroupOrder = {
    0xED, 0xD3, 0xF5, 0x5C, 0x1A, 0x63, 0x12, 0x58, 0xD6, 0x9C, 0xF7, 0xA2, 0xDE, 0xF9, 0xDE, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
};

// The lowest libgcrypt with BLAKE2b and the eddsa flag's handling used here.
constexpr const char* kLowestLibgcrypt = "1.8.0";

bool StartLibgcrypt(std::string& error) {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            started = true;
            return;
        }
        if (gcry_check_version(kLowestLibgcrypt) == nullptr) return;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        started = true;
    });
    if (!started) error = std::string("libgcrypt ") + kLowestLibgcrypt + " or later is needed to check signatures";
    return started;
}

// An S-expression that frees itself.
class Sexp {
public:
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(value); }
    gcry_sexp_t* Out() { return &value; }
    gcry_sexp_t Get() const { return value; }

private:
    gcry_sexp_t value = nullptr;
};

}  // namespace

bool TakeBlake2b512(std::span<const uint8_t> bytes, Blake2b512Digest& digest, std::string& error) {
    if (!StartLibgcrypt(error)) return false;
    if (gcry_md_get_algo_dlen(GCRY_MD_BLAKE2B_512) != digest.size()) {
        error = "libgcrypt lacks BLAKE2b-512";
        return false;
    }
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), bytes.data(), bytes.size());
    return true;
}

bool HasCanonicalScalar(const SignatureBytes& signature) {
    // S is the second half; compare from its most significant byte down.
    for (size_t i = kGroupOrder.size(); i-- > 0;) {
        const uint8_t s = signature[32 + i];
        if (s != kGroupOrder[i]) return s < kGroupOrder[i];
    }
    return false;  // S == L
}

Ed25519Result VerifyEd25519(const PublicKeyBytes& key, std::span<const uint8_t> message,
                            const SignatureBytes& signature, std::string& error) {
    if (!HasCanonicalScalar(signature)) return Ed25519Result::NonCanonical;
    if (!StartLibgcrypt(error)) return Ed25519Result::Unavailable;
    if (message.size() > static_cast<size_t>(INT32_MAX)) return Ed25519Result::Invalid;
    Sexp publicKey;
    Sexp signatureValue;
    Sexp data;
    if (gcry_sexp_build(publicKey.Out(), nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0 ||
        gcry_sexp_build(signatureValue.Out(), nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0 ||
        gcry_sexp_build(data.Out(), nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                        static_cast<int>(message.size()), message.data()) != 0) {
        error = "libgcrypt could not take the key or the signature";
        return Ed25519Result::Unavailable;
    }
    return gcry_pk_verify(signatureValue.Get(), data.Get(), publicKey.Get()) == 0 ? Ed25519Result::Valid
                                                                                  : Ed25519Result::Invalid;
}
