#pragma once
// An in-memory registry folder whose protection is bound to a user, as DPAPI
// binds a blob to the Windows user that made it.
#include <optional>
#include <string>
#include <vector>

#include "online/demozoo_key_store.hpp"

namespace vl::test {

namespace dz = vl::online_catalog::demozoo;
using Status = dz::KeyVault::Status;

struct Registry {
    bool folder = false;
    std::optional<std::uint32_t> type;
    std::vector<unsigned char> value;
};

// Sealing XORs with the user's byte and prefixes a header naming the user:
// another user's blob does not open, and the key never stands in the value.
class FakeVault : public dz::KeyVault {
public:
    FakeVault(Registry& registry, unsigned char user) : r_(registry), user_(user) {}

    Status open_result = Status::ok;  // when the folder exists
    bool read_fails = false, write_fails = false, remove_fails = false, protect_fails = false;
    bool is_open = false;

    Status open(Access access) override {
        if (open_result != Status::ok) return open_result;
        if (!r_.folder) {
            if (access != Access::create) return Status::not_found;
            r_.folder = true;
        }
        is_open = true;
        return Status::ok;
    }
    Status query(std::uint32_t& type, std::uint64_t& size) override {
        if (!r_.type) return Status::not_found;
        type = *r_.type;
        size = r_.value.size();
        return Status::ok;
    }
    bool read(std::vector<unsigned char>& bytes, std::uint32_t& type, std::uint64_t& size) override {
        if (read_fails) return false;
        bytes.assign(r_.value.begin(), r_.value.end());
        type = *r_.type;
        size = r_.value.size();
        return true;
    }
    bool write(const std::vector<unsigned char>& bytes) override {
        if (write_fails) return false;
        r_.type = binary_type;
        r_.value = bytes;
        return true;
    }
    Status remove() override {
        if (remove_fails) return Status::failed;
        if (!r_.type) return Status::not_found;
        r_.type.reset();
        r_.value.clear();
        return Status::ok;
    }
    void close() override { is_open = false; }
    bool protect(std::string_view plain, std::vector<unsigned char>& sealed) override {
        if (protect_fails) return false;
        sealed = {'U', user_};
        for (char c : plain) sealed.push_back(static_cast<unsigned char>(c) ^ user_);
        return true;
    }
    bool unprotect(const std::vector<unsigned char>& sealed, std::string& plain) override {
        if (sealed.size() < 2 || sealed[0] != 'U' || sealed[1] != user_) return false;
        for (std::size_t i = 2; i < sealed.size(); ++i) plain.push_back(char(sealed[i] ^ user_));
        return true;
    }

private:
    Registry& r_;
    unsigned char user_;
};

}  // namespace vl::test
