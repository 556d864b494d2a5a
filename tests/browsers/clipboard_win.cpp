// The clipboard text the module pages paste, through the real clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "browsers/system_dialogs.hpp"

namespace vl::test {
namespace {

// The size counts the terminating null: ten characters make eleven units, 22 bytes with two-byte
// wchar_t. The block is movable because SetClipboardData requires that, and after a successful
// call the system owns it, so it is not freed here.
bool put_clipboard(const wchar_t* text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text, bytes);
    GlobalUnlock(memory);
    const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    return ok;
}

// Checks that accented letters and the CR LF pair survive unchanged, and that an emptied clipboard
// reads as an empty string.
TEST(Clipboard, UnicodeTextComesBackWhole) {
    ASSERT_TRUE(put_clipboard(L"mix \u00e9t\u00e9.vl"));
    EXPECT_EQ(clipboard_unicode_text(nullptr), L"mix \u00e9t\u00e9.vl");
    ASSERT_TRUE(put_clipboard(L"two\r\nlines"));
    EXPECT_EQ(clipboard_unicode_text(nullptr), L"two\r\nlines");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(clipboard_unicode_text(nullptr), L"");
}

}  // namespace
}  // namespace vl::test
