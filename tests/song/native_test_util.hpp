#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/error.hpp"

namespace vl::test {

// The message of the vl::CoreError that `f` throws, or a marker when it
// throws nothing or something else.
inline std::string core_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const vl::CoreError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<other exception> ") + e.what();
    }
    return "<no exception>";
}

}  // namespace vl::test
