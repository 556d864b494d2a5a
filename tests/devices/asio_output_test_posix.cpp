// Natively no ASIO driver exists: the system's list is empty.
#include <gtest/gtest.h>

#include "devices/asio_output.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using test::failure_of;

TEST(AsioSystem, NativeBuildHasNoDrivers) {
    auto output = create_asio_output("", 0);
    EXPECT_EQ(std::string(output->backend_name()), "ASIO");
    EXPECT_TRUE(output->enumerate().empty());
    EXPECT_EQ(failure_of([&] { output->open("", {44100, 2}, 0, 0); }), "No ASIO drivers are installed");
    EXPECT_EQ(failure_of([&] { output->open("Any", {44100, 2}, 0, 0); }), "ASIO driver not found: Any");
    EXPECT_FALSE(show_asio_control_panel(""));
}

}  // namespace
}  // namespace vl
