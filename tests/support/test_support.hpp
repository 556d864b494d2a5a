#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vl::test {

// Folder with inputs made for the tests at test time (fixture scripts write here).
std::filesystem::path data_dir();
// The shared third-party corpus (modules, samples, archives, vectors).
std::filesystem::path corpus_dir();
// The source tree.
std::filesystem::path source_dir();
// A fresh empty folder for one test. The caller may remove it; the test program removes every
// one still there when all its tests pass, and names them when one failed.
std::filesystem::path temp_dir(const std::string& name);
// The folders temp_dir made in this process that still exist.
std::vector<std::filesystem::path> temp_dirs_made();
// Removes a test's folder, read-only files included; errors are ignored.
void remove_tree(const std::filesystem::path& dir);

std::vector<uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::string read_text(const std::filesystem::path& path);

// Waits up to a minute, checking every millisecond, until `condition` holds;
// false when it never did.
bool eventually(const std::function<bool()>& condition);

// The message of the exception `f` throws, or "(no failure)" when it returns.
std::string failure_of(const std::function<void()>& f);

#ifndef _WIN32
// Runs body with the process's file size limit at `bytes` and SIGXFSZ ignored,
// so a write past the limit fails part-way with an error instead of ending the
// process; both are restored afterwards. False when the limit cannot be set.
bool with_file_size_limit(std::uint64_t bytes, const std::function<void()>& body);
#endif

}  // namespace vl::test
