#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>

// Proves the Windows build really runs on a Windows API: a broken cross build
// or Wine set-up must fail here rather than pass vacuously.
TEST(WindowsPlatform, Win32CallsAnswer) {
    wchar_t dir[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<UINT>(MAX_PATH));
    EXPECT_NE(GetFileAttributesW(dir), INVALID_FILE_ATTRIBUTES);

    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(sizeof(void*), 8u);
}
#endif

TEST(TestSupport, CorpusIsReachable) {
    // Every later test leans on the shared corpus; fail loudly if the run cannot see it.
    EXPECT_TRUE(std::filesystem::exists(vl::test::corpus_dir() / "README.md"))
        << vl::test::corpus_dir();
}
