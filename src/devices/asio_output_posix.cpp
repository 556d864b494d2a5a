// Natively no ASIO driver is registered: the list is empty, so an output fails
// to open with "No ASIO drivers are installed" and no panel can be shown.
#include "devices/asio_output.hpp"

namespace vl {
namespace {

class NoAsioSystem final : public AsioSystem {
public:
    std::vector<AsioDriverEntry> drivers() override { return {}; }
    std::unique_ptr<Apartment> enter_apartment() override { return std::make_unique<Apartment>(); }
    std::unique_ptr<AsioDriver> load(const std::string&, LoadResult& result) override {
        result = LoadResult::cannot_load;
        return nullptr;
    }
    uintptr_t create_event() override { return 0; }
    void close_event(uintptr_t) override {}
    void signal_event(uintptr_t) override {}
};

}  // namespace

std::shared_ptr<AsioSystem> system_asio() { return std::make_shared<NoAsioSystem>(); }

}  // namespace vl
