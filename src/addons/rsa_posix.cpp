#include "addons/signature.hpp"

namespace vl::addons {

// No system cryptography is used off Windows: the plain C++ check is the check.
bool rsa_verify_sha256(const PublisherKey& key, const Sha256Digest& digest, const std::uint8_t* signature,
                       std::size_t signature_size) {
    return rsa_verify_portable(key, digest, signature, signature_size);
}

}  // namespace vl::addons
