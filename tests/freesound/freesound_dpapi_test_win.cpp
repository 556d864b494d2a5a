// The saved login through the real DPAPI of the running Windows (Wine):
// round trips, damaged and foreign blobs, and which files reach
// CryptUnprotectData at all.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_harness.hpp"
#include "freesound/freesound_dialog_win.hpp"
#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"

namespace {

namespace fs = vl::freesound;
using vl::test::DialogHarness;

// Puts the platform's own protect and unprotect functions behind the dialog's seams and checks
// what load_tokens makes of the file on disk. Each test writes login.dpapi, either through
// save_tokens or as raw bytes, then builds a RealLogin on the same folder and loads. The recorded
// blob sizes tell a file that was turned away by its size from one that was handed over and
// refused.
void put(const std::filesystem::path& path, const std::string& bytes) {
    vl::test::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A dialog context whose login goes through DPAPI, counting the blobs that
// reach CryptUnprotectData.
struct RealLogin {
    explicit RealLogin(const std::filesystem::path& folder) : h(folder) {
        h.c().seams.protect = fs::dpapi_protect;
        // The lambda keeps a pointer to this object, so a RealLogin has to stay where it was
        // built.
        h.c().seams.unprotect = [this](const std::string& blob) {
            unprotected.push_back(blob.size());
            return fs::dpapi_unprotect(blob);
        };
    }
    DialogHarness h;
    std::vector<std::size_t> unprotected;
};

std::string row_text(const vl::ui::Canvas& canvas, int row, int column, std::size_t length) {
    std::string out;
    // Cells are stored row by row, 80 to a row: row 7, column 41 starts at index 601.
    for (std::size_t i = 0; i < length; ++i) out += char(canvas.characters[std::size_t(row * 80 + column) + i]);
    return out;
}

TEST(FreesoundDpapi, QuotesAndBackslashesRoundTrip) {
    const auto folder = vl::test::temp_dir("fs-dpapi-roundtrip");
    const fs::Tokens tokens{"acc\"1\\", "\\ref\"\"2", 86399};
    {
        // The writer lives in its own block, so the reader below has only the file to learn the
        // tokens from.
        RealLogin writer(folder);
        writer.h.view().tokens = tokens;
        fs::save_tokens(writer.h.c());
    }
    const std::string blob = vl::test::read_text(folder / "login.dpapi");
    EXPECT_EQ(blob.find("acc"), std::string::npos);  // protected, not plain
    EXPECT_EQ(fs::dpapi_unprotect(blob), std::optional<std::string>(R"({"access":"acc\"1\\","refresh":"\\ref\"\"2"})"));
    RealLogin reader(folder);
    fs::load_tokens(reader.h.c());
    EXPECT_EQ(reader.h.view().tokens.access, tokens.access);
    EXPECT_EQ(reader.h.view().tokens.refresh, tokens.refresh);
    // The stored JSON holds only the two tokens, so the lifetime of 86399 does not come back.
    EXPECT_EQ(reader.h.view().tokens.expires_in, 0u);
    vl::test::remove_tree(folder);
}

TEST(FreesoundDpapi, DamagedBlobsLeaveTheDialogLoggedOut) {
    const auto folder = vl::test::temp_dir("fs-dpapi-damaged");
    const std::string good = *fs::dpapi_protect(R"({"access":"a","refresh":"r"})");
    std::string flipped = good;
    // Flipping one bit keeps the length and nearly all of the content, so only an integrity check
    // can notice the damage.
    flipped.back() = char(flipped.back() ^ 0x01);
    std::string garbage(good.size(), '\0');
    // A fixed pattern instead of random bytes, so that a failure can be repeated; the cast keeps
    // the low byte.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 37 + 11);
    for (const std::string* file : {&flipped, &garbage}) {
        put(folder / "login.dpapi", *file);
        RealLogin login(folder);
        fs::load_tokens(login.h.c());
        // The whole file was passed on exactly once, so the empty tokens come from the refusal and
        // not from a skipped load.
        EXPECT_EQ(login.unprotected, std::vector<std::size_t>{file->size()});
        EXPECT_EQ(login.h.view().tokens.access, "");
        EXPECT_EQ(login.h.view().tokens.refresh, "");
    }
    vl::test::remove_tree(folder);
}

TEST(FreesoundDpapi, OnlyFilesUpTo64KiBReachCryptUnprotectData) {
    const auto folder = vl::test::temp_dir("fs-dpapi-size");
    // 65536 is the last size let through, 65537 is one byte too many, and an empty file is not
    // worth a call.
    for (const std::size_t size : {std::size_t(65536), std::size_t(65537), std::size_t(0)}) {
        SCOPED_TRACE(size);
        put(folder / "login.dpapi", std::string(size, 'z'));
        RealLogin login(folder);
        fs::load_tokens(login.h.c());
        EXPECT_EQ(login.unprotected, size == 65536 ? std::vector<std::size_t>{size} : std::vector<std::size_t>{});
        EXPECT_EQ(login.h.view().tokens.refresh, "");
    }
    vl::test::remove_tree(folder);
}

TEST(FreesoundDpapi, ARefreshTokenAloneReadsReconnect) {
    const auto folder = vl::test::temp_dir("fs-dpapi-refresh");
    put(folder / "login.dpapi", *fs::dpapi_protect(R"({"refresh":"only-refresh"})"));
    RealLogin login(folder);
    fs::load_tokens(login.h.c());
    EXPECT_EQ(login.h.view().tokens.access, "");
    EXPECT_EQ(login.h.view().tokens.refresh, "only-refresh");
    vl::ui::Canvas canvas;
    fs::draw(canvas, login.h.view());
    // The label starts at column 41, one cell inside its button. A refresh token is enough to
    // offer reconnecting, even with no access token.
    EXPECT_EQ(row_text(canvas, 7, 41, 9), "Reconnect");
    vl::test::remove_tree(folder);
}

}  // namespace
