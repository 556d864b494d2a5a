// Names taken from loaded files before they are joined to a folder.
#include <gtest/gtest.h>

#include "util/plain_file_name.hpp"

namespace {

// Device names are refused in any letter case, with or without an extension, even with a space
// before the dot. Only the whole stem counts: CONSOLE passes, as do COM0 and LPT. Bytes above 0x7F
// are allowed.
TEST(PlainFileName, OnlyABareNameInTheFolderPasses) {
    for (const char* good : {"BASS.VLI", "a", "kick drum.xi", "COM0.VLI", "LPT.XI", "CONSOLE.VLI", ".hidden",
                             "\x80\xE1.VLI"})
        EXPECT_TRUE(vl::plain_file_name(good)) << good;
    for (const char* bad : {"", ".", "..", "..\\x", "../x", "a/b", "a\\b", "C:X.VLI", "x:", "a<b", "a>b", "a\"b",
                            "a|b", "a?b", "a*b", "tab\there", "del\x7F", "name.", "name ", "CON", "con.vli",
                            "Nul.Xi", "aux", "PRN.TXT", "COM1", "lpt9.vli", "COM1 .VLI"})
        EXPECT_FALSE(vl::plain_file_name(bad)) << bad;
}

}  // namespace
