#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "native_test_util.hpp"
#include "song/vl_file.hpp"
#include "song/vl_song.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::test::core_error_of;

// A private folder per test and process: parallel runs of the native and
// sanitizer builds must not share it.
fs::path folder(const std::string& name) {
    return vl::test::temp_dir("native_atomic_" + name + "_" + std::to_string(vl::detail::temporary_process_id()));
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The text of the std::system_error that `f` throws.
std::string system_error_of(const std::function<void()>& f, int* code = nullptr) {
    try {
        f();
    } catch (const std::system_error& e) {
        if (code) *code = e.code().value();
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<other exception> ") + e.what();
    }
    return "<no exception>";
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

uint64_t fixed_tick() { return 4242; }

struct PinnedClock {
    PinnedClock() { vl::detail::set_temporary_tick_source(&fixed_tick); }
    ~PinnedClock() { vl::detail::set_temporary_tick_source(nullptr); }
};

TEST(NativeAtomicWriter, TemporaryNameFormat) {
    const fs::path target = fs::path("some") / "dir" / "song.vl";
    EXPECT_EQ(vl::detail::temporary_name(target, 1234, 98765, 7), fs::path("some") / "dir" / "song.vl.tmp-1234-98765-7");
    const uint64_t a = vl::detail::temporary_tick_ms();
    const uint64_t b = vl::detail::temporary_tick_ms();
    EXPECT_GE(b, a);
    {
        PinnedClock pinned;
        EXPECT_EQ(vl::detail::temporary_tick_ms(), 4242u);
    }
    EXPECT_GE(vl::detail::temporary_tick_ms(), b);
}

TEST(NativeAtomicWriter, WritesReplacesAndRefuses) {
    const fs::path dir = folder("basic");
    const fs::path target = dir / "out.bin";
    vl::save_binary_file(target, {}, true);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);

    vl::save_binary_file(target, {1, 2, 3}, true);
    EXPECT_EQ(vl::test::read_file(target), (std::vector<uint8_t>{1, 2, 3}));

    int code = 0;
    const std::string text = system_error_of([&] { vl::save_binary_file(target, {9, 9}, false); }, &code);
    EXPECT_TRUE(starts_with(text, "Replace VL file")) << text;
#ifdef _WIN32
    EXPECT_TRUE(code == 183 || code == 80) << code;
#else
    EXPECT_EQ(code, EEXIST);
#endif
    EXPECT_EQ(vl::test::read_file(target), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(listing(dir), std::vector<std::string>{"out.bin"});

    const fs::path fresh = dir / "fresh.bin";
    vl::save_binary_file(fresh, {7}, false);
    EXPECT_EQ(vl::test::read_file(fresh), std::vector<uint8_t>{7});

    std::vector<uint8_t> big(3 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    vl::save_binary_file(target, big, true);
    EXPECT_EQ(vl::test::read_file(target), big);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"fresh.bin", "out.bin"}));
    fs::remove_all(dir);
}

TEST(NativeAtomicWriter, MissingFileNameAndMissingFolder) {
    const fs::path dir = folder("names");
    EXPECT_EQ(core_error_of([&] { vl::save_binary_file(fs::path(), {1}, true); }), "Missing VL file name");
    EXPECT_EQ(core_error_of([&] { vl::save_binary_file(dir / "sub" / "", {1}, true); }), "Missing VL file name");
    EXPECT_TRUE(listing(dir).empty());

    int code = 0;
    const std::string text = system_error_of([&] { vl::save_binary_file(dir / "missing" / "x.vl", {1}, true); }, &code);
    EXPECT_TRUE(starts_with(text, "Create VL temporary file")) << text;
#ifdef _WIN32
    EXPECT_EQ(code, 3) << "ERROR_PATH_NOT_FOUND";
#else
    EXPECT_EQ(code, ENOENT);
#endif
    EXPECT_TRUE(listing(dir).empty());
    fs::remove_all(dir);
}

TEST(NativeAtomicWriter, TemporaryNameCollisionsMoveToTheNextAttempt) {
    const fs::path dir = folder("collide");
    const fs::path target = dir / "song.vl";
    const uint64_t pid = vl::detail::temporary_process_id();
    PinnedClock pinned;
    const fs::path taken = vl::detail::temporary_name(target, pid, 4242, 0);
    vl::test::write_file(taken, {0xEE});
    vl::save_binary_file(target, {1, 2}, true);
    EXPECT_EQ(vl::test::read_file(target), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(vl::test::read_file(taken), std::vector<uint8_t>{0xEE}) << "someone else's file is left alone";
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"song.vl", taken.filename().string()}));

    // Every one of the 100 names taken: nothing is created.
    for (unsigned attempt = 1; attempt < 100; ++attempt)
        vl::test::write_file(vl::detail::temporary_name(target, pid, 4242, attempt), {});
    const fs::path other = dir / "other.vl";
    const fs::path taken_other = vl::detail::temporary_name(other, pid, 4242, 0);
    for (unsigned attempt = 0; attempt < 100; ++attempt)
        vl::test::write_file(vl::detail::temporary_name(other, pid, 4242, attempt), {});
    EXPECT_EQ(core_error_of([&] { vl::save_binary_file(other, {1}, true); }), "Cannot allocate VL temporary file");
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(listing(dir).size(), 201u);
    EXPECT_TRUE(fs::exists(taken_other));
    fs::remove_all(dir);
}

TEST(NativeAtomicWriter, FailedRenameLeavesNoTemporaryFile) {
    // A directory in the target's place cannot be replaced by a file.
    const fs::path dir = folder("rename");
    const fs::path target = dir / "occupied";
    fs::create_directory(target);
    vl::test::write_file(target / "inside.txt", {5});
    const std::string text = system_error_of([&] { vl::save_binary_file(target, {1, 2, 3}, true); });
    EXPECT_TRUE(starts_with(text, "Replace VL file")) << text;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"occupied"});
    EXPECT_EQ(vl::test::read_file(target / "inside.txt"), std::vector<uint8_t>{5});
    fs::remove_all(dir);
}

#ifndef _WIN32
TEST(NativeAtomicWriter, FailedWriteLeavesTheOldTargetAndNoTemporaryFile) {
    const fs::path dir = folder("write");
    const fs::path target = dir / "song.vl";
    vl::test::write_file(target, {1, 2, 3});
    // A file size limit makes write() fail part-way.
    int code = 0;
    std::string text;
    ASSERT_TRUE(vl::test::with_file_size_limit(16, [&] {
        text = system_error_of([&] { vl::save_binary_file(target, std::vector<uint8_t>(100, 7), true); }, &code);
    }));
    EXPECT_TRUE(starts_with(text, "Write VL file")) << text;
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(vl::test::read_file(target), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(listing(dir), std::vector<std::string>{"song.vl"});
    fs::remove_all(dir);
}
#endif

}  // namespace
