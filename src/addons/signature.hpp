#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "util/json.hpp"
#include "util/sha256.hpp"

namespace vl::addons {

// An RSA public key in the 411-byte "RSAPUBLICBLOB" layout: six 32-bit little-endian header
// fields ("RSA1", 3072, 3, 384, 0, 0), the 3 exponent bytes and the 384 modulus bytes, both
// big-endian.
inline constexpr std::size_t publisher_key_size = 411;
inline constexpr std::size_t rsa_signature_size = 384;
using PublisherKey = std::array<std::uint8_t, publisher_key_size>;

// The only key whose signatures the program trusts.
const PublisherKey& builtin_publisher_key();

// Whether `signature` is the RSASSA-PKCS1-v1_5 SHA-256 signature of `digest` under `key`:
// through the system's cryptography on Windows, through rsa_verify_portable elsewhere.
bool rsa_verify_sha256(const PublisherKey& key, const Sha256Digest& digest,
                       const std::uint8_t* signature, std::size_t signature_size);
// The same check in plain C++, on every platform.
bool rsa_verify_portable(const PublisherKey& key, const Sha256Digest& digest,
                         const std::uint8_t* signature, std::size_t signature_size);

// True only when the manifest object's "signature" is "rsa-sha256:" and 768 lower-case hex
// digits that verify over the manifest's canonical text (the compact dump without its
// top-level "signature") under the key. Never throws for bad input.
bool verify_manifest_signature(const vl::automation::json::Value& manifest);
bool verify_manifest_signature(const vl::automation::json::Value& manifest, const PublisherKey& key);

}  // namespace vl::addons
