/*
 * Pins down the exact text of a diagnostics log line, how an overlong one is cut, and the shape of
 * the build string.
 */
#include "devices/diagnostics.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace vl {
namespace {

TEST(DiagnosticsLog, LineFormatAndCut) {
    char line[diagnostics::line_buffer_size];
    size_t n = diagnostics::format_line(line, 123456789012ull, 4242, "AUDIO START", "device running");
    EXPECT_EQ(std::string(line, n), "123456789012 thread=4242 AUDIO START device running\r\n");

    // A text that makes the line longer than 2,047 bytes is cut there, line end lost.
    const std::string text(3000, 'x');
    n = diagnostics::format_line(line, 1, 2, "AUDIO ERROR", text.c_str());
    EXPECT_EQ(n, 2047u);
    // The head is 23 characters long, so 2,024 of the 3,000 x's fit.
    const std::string head = "1 thread=2 AUDIO ERROR ";
    EXPECT_EQ(std::string(line, n), head + std::string(2047 - head.size(), 'x'));

    // Exactly 2,047 bytes still fit whole.
    const std::string fits(2047 - head.size() - 2, 'y');
    // The 2,022 y's leave two bytes after the head and text, which the line end fills exactly.
    n = diagnostics::format_line(line, 1, 2, "AUDIO ERROR", fits.c_str());
    EXPECT_EQ(n, 2047u);
    EXPECT_EQ(std::string(line + n - 2, 2), "\r\n");
}

TEST(DiagnosticsLog, BuildTextNamesEditionVersionAndCompileTime) {
    // The day may start with a space because __DATE__ pads one-digit days that way.
    EXPECT_TRUE(std::regex_match(diagnostics::build_text(),
                                 std::regex(R"(Ferrow Vodi \S+ [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d)")));
}

}  // namespace
}  // namespace vl
