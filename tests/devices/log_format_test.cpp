#include "devices/diagnostics.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "support/test_support.hpp"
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
    const std::string head = "1 thread=2 AUDIO ERROR ";
    EXPECT_EQ(std::string(line, n), head + std::string(2047 - head.size(), 'x'));

    // Exactly 2,047 bytes still fit whole.
    const std::string fits(2047 - head.size() - 2, 'y');
    n = diagnostics::format_line(line, 1, 2, "AUDIO ERROR", fits.c_str());
    EXPECT_EQ(n, 2047u);
    EXPECT_EQ(std::string(line + n - 2, 2), "\r\n");
}

// Character classes of the compiler's date and time: "Mmm dd yyyy hh:mm:ss",
// the day padded with a blank.
bool date_time_shape(const std::string& text) {
    const std::string shape = "Aaa #9 9999 99:99:99";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool ok = shape[i] == 'A'   ? std::isupper(c)
                        : shape[i] == 'a' ? std::islower(c)
                        : shape[i] == '9' ? std::isdigit(c)
                        : shape[i] == '#' ? (std::isdigit(c) || c == ' ')
                                          : c == static_cast<unsigned char>(shape[i]);
        if (!ok) return false;
    }
    return true;
}

TEST(DiagnosticsLog, BuildTextNamesEditionVersionAndCompileTime) {
    const std::string text = diagnostics::build_text();
    const std::string edition = "Ferrow Vodi ";
    ASSERT_EQ(text.rfind(edition, 0), 0u) << text;
    const size_t version_end = text.find(' ', edition.size());
    ASSERT_NE(version_end, std::string::npos) << text;
    EXPECT_GT(version_end, edition.size()) << "no version in " << text;
    EXPECT_TRUE(date_time_shape(text.substr(version_end + 1))) << text;
    EXPECT_FALSE(date_time_shape("Dec 14 2026 18:23"));
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

TEST(DiagnosticsLog, LogPathBesideTheExecutable) {
    EXPECT_EQ(diagnostics::log_path_for(L"C:\\Tracker\\vorlune.exe"), L"C:\\Tracker\\vorlune-tracker.log");
    EXPECT_EQ(diagnostics::log_path_for(L"\\\\server\\share\\a\\b.exe"), L"\\\\server\\share\\a\\vorlune-tracker.log");
    EXPECT_EQ(diagnostics::log_path_for(L""), L"");
    EXPECT_EQ(diagnostics::log_path_for(L"vorlune.exe"), L"");  // no folder
    // 32,699 units still have a log; 32,700 do not.
    const std::wstring folder = L"C:\\";
    std::wstring longest = folder + std::wstring(32699 - folder.size(), L'a');
    EXPECT_EQ(diagnostics::log_path_for(longest), folder + L"vorlune-tracker.log");
    EXPECT_EQ(diagnostics::log_path_for(longest + L"a"), L"");
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

// Every line of a log file, split at its CRLF ends.
std::vector<std::string> log_lines(const std::string& path) {
    const std::string text = test::read_text(std::filesystem::u8path(path));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(DiagnosticsLog, OpensBesideTheProgramOncePerProcess) {
    diagnostics::initialize();
    const std::string path = diagnostics::log_location();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::u8path(path).filename(), "vorlune-tracker.log");
    diagnostics::initialize();  // neither recreates the log nor writes BUILD again
    diagnostics::record("AUDIO START", "opening output device");
    const std::vector<std::string> lines = log_lines(path);
    ASSERT_GE(lines.size(), 2u);
    size_t builds = 0;
    for (const auto& line : lines) builds += line.find(" BUILD Ferrow Vodi ") != std::string::npos;
    EXPECT_EQ(builds, 1u);
    EXPECT_NE(lines[0].find(" BUILD "), std::string::npos) << lines[0];
    const std::string& last = lines.back();
    const std::string tail = " AUDIO START opening output device";
    ASSERT_GT(last.size(), tail.size());
    EXPECT_EQ(last.substr(last.size() - tail.size()), tail);
    EXPECT_NE(last.find(" thread="), std::string::npos);
}

}  // namespace
}  // namespace vl
