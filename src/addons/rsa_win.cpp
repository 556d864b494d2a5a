#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "addons/signature.hpp"

namespace vl::addons {

// Through CNG: open the RSA provider, import the public blob, verify with PKCS#1 v1.5 over
// SHA-256, and release key and provider on every path.
bool rsa_verify_sha256(const PublisherKey& key, const Sha256Digest& digest, const std::uint8_t* signature,
                       std::size_t signature_size) {
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_RSA_ALGORITHM, nullptr, 0) < 0 || !provider) return false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    PublisherKey blob = key;  // the import takes a non-constant buffer
    if (BCryptImportKeyPair(provider, nullptr, BCRYPT_RSAPUBLIC_BLOB, &handle, blob.data(),
                            static_cast<ULONG>(blob.size()), 0) < 0 || !handle) {
        BCryptCloseAlgorithmProvider(provider, 0);
        return false;
    }
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    Sha256Digest hash = digest;
    std::vector<UCHAR> sig(signature, signature + signature_size);
    const NTSTATUS status = BCryptVerifySignature(handle, &padding, hash.data(), static_cast<ULONG>(hash.size()),
                                                  sig.data(), static_cast<ULONG>(sig.size()), BCRYPT_PAD_PKCS1);
    BCryptDestroyKey(handle);
    BCryptCloseAlgorithmProvider(provider, 0);
    return status >= 0;
}

}  // namespace vl::addons
