/*
 * Checks RSA PKCS#1 v1.5 signatures with SHA-256 over add-on manifests. The manifest's hex
 * signature is decoded, its other fields are dumped to one canonical text and hashed, and the
 * digest goes to rsa_verify_sha256. The portable check validates the key blob, turns its
 * big-endian numbers into little-endian limbs, raises the signature to the public exponent in
 * Montgomery form and compares the outcome with the one padded block that fits the digest. A
 * malformed key, signature or manifest gives false.
 */
#include "addons/signature.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace vl::addons {
namespace {

using vl::automation::json::Value;

constexpr char signature_prefix[] = "rsa-sha256:";
// The terminating null is left out, so this is 11.
constexpr std::size_t signature_prefix_size = sizeof signature_prefix - 1;

// DER of the DigestInfo that precedes a SHA-256 digest in the padded block.
constexpr std::uint8_t sha256_digest_info[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Numbers below the modulus as little-endian 32-bit limbs, multiplied in Montgomery form.
class Montgomery {
public:
    // The modulus must be odd and not empty; rsa_verify_portable tests its bytes first. n_ is
    // declared before k_ and so is initialised first, which lets k_ take the size of the moved-in
    // vector.
    explicit Montgomery(std::vector<std::uint32_t> modulus) : n_(std::move(modulus)), k_(n_.size()) {
        // -n^-1 mod 2^32 by Newton's iteration (n is odd).
        std::uint32_t inv = n_[0];
        // An odd n is its own inverse modulo 8, so the start is right in 3 bits. Each round
        // doubles that: 6, 12, 24, 48, which passes the 32 bits needed.
        for (int i = 0; i < 5; ++i) inv *= 2 - n_[0] * inv;
        n0inv_ = 0u - inv;
        // R^2 mod n with R = 2^(32k), by doubling 1 modulo n 64k times.
        r2_.assign(k_, 0);
        r2_[0] = 1;
        // For a 384-byte modulus k is 96, so 6144 doublings give 2^6144, the square of R = 2^3072.
        for (std::size_t i = 0; i < 64 * k_; ++i) double_mod(r2_);
    }

    // Square-and-multiply from the exponent's highest bit down; base must be below n. Multiplying
    // by R^2 brings a number into Montgomery form, and the last multiplication by plain 1 takes it
    // out again. Exponent bytes 00 00 05 cost 24 squarings and two multiplications by b.
    std::vector<std::uint32_t> power(const std::vector<std::uint32_t>& base, const std::uint8_t* exponent,
                                     std::size_t exponent_size) const {
        std::vector<std::uint32_t> one(k_, 0);
        one[0] = 1;
        std::vector<std::uint32_t> b = multiply(base, r2_);
        std::vector<std::uint32_t> acc = multiply(one, r2_);
        for (std::size_t i = 0; i < exponent_size; ++i) {
            for (int bit = 7; bit >= 0; --bit) {
                acc = multiply(acc, acc);
                if ((exponent[i] >> bit) & 1) acc = multiply(acc, b);
            }
        }
        return multiply(acc, one);
    }

    bool below_modulus(const std::vector<std::uint32_t>& x) const { return compare(x.data(), 0) < 0; }

private:
    // Compares the k limbs at x (with `high` as limb k) against n.
    int compare(const std::uint32_t* x, std::uint32_t high) const {
        if (high) return 1;
        for (std::size_t i = k_; i-- > 0;) {
            if (x[i] != n_[i]) return x[i] < n_[i] ? -1 : 1;
        }
        return 0;
    }

    // A negative difference wraps, so bit 63 of d is the borrow. A borrow left after the top limb
    // is dropped: it cancels the extra high limb that callers keep outside x.
    void subtract_modulus(std::uint32_t* x) const {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < k_; ++i) {
            std::uint64_t d = std::uint64_t(x[i]) - n_[i] - borrow;
            x[i] = static_cast<std::uint32_t>(d);
            borrow = (d >> 63) & 1;
        }
    }

    void double_mod(std::vector<std::uint32_t>& x) const {
        std::uint32_t carry = 0;
        for (std::size_t i = 0; i < k_; ++i) {
            std::uint32_t next = x[i] >> 31;
            x[i] = (x[i] << 1) | carry;
            carry = next;
        }
        // x was below n, so the doubled value is below 2n and one subtraction brings it back. The
        // bit shifted out takes part as the high limb.
        if (compare(x.data(), carry) >= 0) subtract_modulus(x.data());
    }

    // Returns a*b/R mod n for a and b below n, adding one limb of b at a time and dropping one low
    // limb after each.
    std::vector<std::uint32_t> multiply(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) const {
        std::vector<std::uint32_t> t(k_ + 2, 0);
        for (std::size_t i = 0; i < k_; ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < k_; ++j) {
                // This cannot overflow: with all terms at their largest, the sum is exactly 2^64 -
                // 1.
                std::uint64_t s = std::uint64_t(t[j]) + std::uint64_t(a[j]) * b[i] + carry;
                t[j] = static_cast<std::uint32_t>(s);
                carry = s >> 32;
            }
            std::uint64_t s = std::uint64_t(t[k_]) + carry;
            t[k_] = static_cast<std::uint32_t>(s);
            t[k_ + 1] = static_cast<std::uint32_t>(s >> 32);

            // m is chosen so that adding m*n clears the lowest limb, which can then be shifted out
            // without loss. In decimal digits with n = 7, the factor is 7: for t = 4, m is 28 mod
            // 10 = 8, and 4 + 8*7 = 60 ends in zero.
            const std::uint32_t m = t[0] * n0inv_;
            carry = (std::uint64_t(t[0]) + std::uint64_t(m) * n_[0]) >> 32;
            for (std::size_t j = 1; j < k_; ++j) {
                s = std::uint64_t(t[j]) + std::uint64_t(m) * n_[j] + carry;
                t[j - 1] = static_cast<std::uint32_t>(s);
                carry = s >> 32;
            }
            s = std::uint64_t(t[k_]) + carry;
            t[k_ - 1] = static_cast<std::uint32_t>(s);
            t[k_] = t[k_ + 1] + static_cast<std::uint32_t>(s >> 32);
        }
        // The running total stays below 2n, so at most one subtraction is needed.
        if (compare(t.data(), t[k_]) >= 0) subtract_modulus(t.data());
        t.resize(k_);
        return t;
    }

    std::vector<std::uint32_t> n_;
    std::size_t k_;
    std::uint32_t n0inv_ = 0;
    std::vector<std::uint32_t> r2_;
};

// Big-endian bytes (a multiple of 4 long) to little-endian limbs and back.
std::vector<std::uint32_t> limbs_of(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::uint32_t> out(size / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Limb 0 comes from the last four bytes: 00 00 00 01 00 00 00 02 becomes {2, 1}.
        const std::uint8_t* p = bytes + size - 4 * (i + 1);
        out[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }
    return out;
}

std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& limbs) {
    std::vector<std::uint8_t> out(limbs.size() * 4);
    for (std::size_t i = 0; i < limbs.size(); ++i) {
        std::uint8_t* p = out.data() + out.size() - 4 * (i + 1);
        p[0] = static_cast<std::uint8_t>(limbs[i] >> 24);
        p[1] = static_cast<std::uint8_t>(limbs[i] >> 16);
        p[2] = static_cast<std::uint8_t>(limbs[i] >> 8);
        p[3] = static_cast<std::uint8_t>(limbs[i]);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper-case digits are not the signature's form
}

}  // namespace

bool rsa_verify_portable(const PublisherKey& key, const Sha256Digest& digest, const std::uint8_t* signature,
                         std::size_t signature_size) {
    const std::uint8_t* blob = key.data();
    // The first field reads "RSA1" in little-endian order. With the sizes checked below, 24 + 3 +
    // 384 fills the 411-byte blob exactly, so the exponent and modulus pointers stay inside it.
    if (read_le32(blob) != 0x31415352 || read_le32(blob + 16) != 0 || read_le32(blob + 20) != 0) return false;
    const std::uint32_t bits = read_le32(blob + 4);
    const std::uint32_t exponent_size = read_le32(blob + 8);
    const std::uint32_t modulus_size = read_le32(blob + 12);
    if (exponent_size != 3 || modulus_size != rsa_signature_size || bits != 8 * modulus_size) return false;
    if (signature_size != modulus_size) return false;
    const std::uint8_t* exponent = blob + 24;
    const std::uint8_t* modulus = exponent + exponent_size;
    // The top bit makes the modulus a full 3072 bits long, and an odd modulus is what the
    // Montgomery inverse depends on.
    if ((modulus[0] & 0x80) == 0 || (modulus[modulus_size - 1] & 1) == 0) return false;

    Montgomery ring(limbs_of(modulus, modulus_size));
    std::vector<std::uint32_t> s = limbs_of(signature, signature_size);
    // A value s + n would give the same power as s, so only the reduced form is accepted. multiply
    // also relies on this bound.
    if (!ring.below_modulus(s)) return false;
    const std::vector<std::uint8_t> block = bytes_of(ring.power(s, exponent, exponent_size));

    // The one block the signer may have produced: 00 01 FF.. 00 DigestInfo digest.
    std::vector<std::uint8_t> expected(modulus_size, 0xff);
    expected[0] = 0x00;
    expected[1] = 0x01;
    // The tail is 19 + 32 = 51 bytes, which puts the zero separator at index 332, after 330 bytes
    // of FF, and the digest at 352 to 383.
    const std::size_t tail = sizeof sha256_digest_info + digest.size();
    expected[modulus_size - tail - 1] = 0x00;
    std::memcpy(&expected[modulus_size - tail], sha256_digest_info, sizeof sha256_digest_info);
    std::memcpy(&expected[modulus_size - digest.size()], digest.data(), digest.size());
    // Comparing the whole block, rather than parsing the padding, leaves no byte unchecked.
    return block == expected;
}

bool verify_manifest_signature(const Value& manifest) {
    return verify_manifest_signature(manifest, builtin_publisher_key());
}

bool verify_manifest_signature(const Value& manifest, const PublisherKey& key) {
    if (manifest.kind != Value::object_kind) return false;
    auto found = manifest.object.find("signature");
    if (found == manifest.object.end() || found->second.kind != Value::string_kind) return false;
    const std::string& text = found->second.string;
    // The exact length, 11 + 768 = 779, keeps each index in the loop below inside the text.
    if (text.size() != signature_prefix_size + 2 * rsa_signature_size ||
        text.compare(0, signature_prefix_size, signature_prefix) != 0)
        return false;
    std::vector<std::uint8_t> signature(rsa_signature_size);
    for (std::size_t i = 0; i < rsa_signature_size; ++i) {
        const int high = hex_value(text[signature_prefix_size + 2 * i]);
        const int low = hex_value(text[signature_prefix_size + 2 * i + 1]);
        if (high < 0 || low < 0) return false;
        signature[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    Value unsigned_copy = vl::automation::json::object_value();
    // A signature cannot cover itself, so it is left out before hashing. Only the top-level member
    // goes; a nested one of the same name stays covered.
    for (const auto& [name, value] : manifest.object)
        if (name != "signature") unsigned_copy.object.emplace(name, value);
    const std::string canonical = Value::dump(unsigned_copy);
    return rsa_verify_sha256(key, sha256(canonical.data(), canonical.size()), signature.data(), signature.size());
}

}  // namespace vl::addons
