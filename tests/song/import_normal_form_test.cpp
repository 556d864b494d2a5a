// An imported song leaves load_song in its normal form: writing it and reading
// it back gives the same song, also when the module's title holds control bytes
// (which the native reader turns into blanks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

struct TitleCase {
    const char* file;
    std::size_t at;         // byte of the title changed in the module
    uint8_t value;          // control byte put there
    std::string expected;   // the song's title afterwards
};

TEST(ImportNormalForm, TitleControlBytesSettleInOnePass) {
    // Titles as the files hold them: "best-in" (MOD, 20 bytes at 0),
    // "Unreal Symphony" (S3M, 28 bytes at 0), "Barnum Circus" (XM, 20 bytes at 17).
    const TitleCase cases[] = {
        {"modules/mod/circuslinux-data__hiscreen.mod", 2, 0x01, "be t-in"},
        {"modules/mod/circuslinux-data__hiscreen.mod", 0, 0x1F, " est-in"},
        {"modules/s3m/pachi-data__stage3.s3m", 6, 0x09, "Unreal Symphony"},
        {"modules/s3m/pachi-data__stage3.s3m", 10, 0x1B, "Unreal Sym hony"},
        {"modules/xm/clanlib-doc__clanbeat.xm", 17 + 6, 0x0A, "Barnum Circus"},
        {"modules/xm/clanlib-doc__clanbeat.xm", 17 + 12, 0x02, "Barnum Circu "},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " byte " + std::to_string(c.at));
        auto bytes = vl::test::read_file(vl::test::corpus_dir() / c.file);
        ASSERT_GT(bytes.size(), c.at);
        bytes[c.at] = c.value;
        const auto song = vl::load_song(bytes);
        EXPECT_EQ(song->title, c.expected);
        // The header image is that of a written file: blanks in the title field,
        // NUL padding after it.
        for (std::size_t i = 0; i < 26; ++i)
            EXPECT_EQ(song->header[4 + i], i < c.expected.size() ? uint8_t(c.expected[i]) : 0) << i;
        const auto again = vl::load_vl(vl::save_vl(*song), {});
        EXPECT_TRUE(*again == *song);
    }
}

}  // namespace
