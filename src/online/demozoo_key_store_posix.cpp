#include "online/demozoo_key_store.hpp"

// Without the user's protected registry there is nowhere to keep the key:
// nothing is ever stored, and saving is refused rather than kept in the clear.
namespace vl::online_catalog::demozoo {

namespace {

class EmptyVault : public KeyVault {
public:
    Status open(Access) override { return Status::not_found; }
    Status query(std::uint32_t&, std::uint64_t&) override { return Status::not_found; }
    bool read(std::vector<unsigned char>&, std::uint32_t&, std::uint64_t&) override { return false; }
    bool write(const std::vector<unsigned char>&) override { return false; }
    Status remove() override { return Status::not_found; }
    void close() override {}
    bool protect(std::string_view, std::vector<unsigned char>&) override { return false; }
    bool unprotect(const std::vector<unsigned char>&, std::string&) override { return false; }
};

}  // namespace

std::unique_ptr<KeyVault> make_system_key_vault() { return std::make_unique<EmptyVault>(); }

}  // namespace vl::online_catalog::demozoo
