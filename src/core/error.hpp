#pragma once
#include <stdexcept>
#include <string>

namespace vl {

// The program-wide failure: a fixed English sentence that ends up in the
// status line, sometimes followed by the name or address concerned.
class CoreError : public std::runtime_error {
public:
    explicit CoreError(const std::string& message) : std::runtime_error(message) {}
    explicit CoreError(const char* message) : std::runtime_error(message) {}
};

}  // namespace vl
