// Downloads of previews, originals and packs as jobs over a scripted
// transport into a temporary folder: the files and sidecars written, the
// checks that refuse a transfer, and what survives a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_harness.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

namespace fs = vl::freesound;
namespace stdfs = std::filesystem;
using vl::test::DialogHarness;
using vl::test::freesound_root;
using vl::test::read_text;

// Drives the dialog's download buttons by cell position and compares the folder, the status line,
// the chosen file and the saved login afterwards. A Downloader seeds the view with one sound and a
// token pair and scripts the token answer; a test then scripts the download answer before it calls
// press, because the job asks for both in turn. Originals and packs first trade the refresh token
// for a new pair and then fetch the file, while previews go straight to their address. The last
// test calls the file writer directly, without a dialog.
fs::Sound sound(uint32_t id, uint32_t pack, std::string type, std::string preview = "https://cdn.example/p.mp3") {
    fs::Sound s;
    s.id = id;
    s.pack = pack;
    s.name = "Name " + std::to_string(id);
    s.username = "maker";
    s.license = "http://creativecommons.org/publicdomain/zero/1.0/";
    s.type = std::move(type);
    s.preview = std::move(preview);
    s.url = "https://freesound.org/people/maker/sounds/" + std::to_string(id) + "/";
    return s;
}

// The directory iterator yields names in no particular order, so they are sorted to compare with
// literal lists. Subfolders are listed too, and a leftover temporary file would show up as an
// extra name.
std::vector<std::string> files_in(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void put(const stdfs::path& path, const std::string& text) {
    vl::test::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A dialog logged in as ref-1, showing one sound selected, with a service
// that rotates ref-1 to ref-2.
struct Downloader {
    // The single selected sound and the tokens are set straight into the view, so no search or
    // login request appears in the transport log. The token answer is scripted last and can be
    // replaced by a test before it presses a button.
    explicit Downloader(const std::string& name, const fs::Sound& s) : folder(vl::test::temp_dir(name)), h(folder) {
        h.view().results.sounds = {s};
        h.view().results.count = 1;
        h.view().tokens = {"acc-1", "ref-1", 0};
        h.transport.answer(vl::test::freesound_token_url, 200, vl::test::token_body("acc-2", "ref-2"));
    }
    // Clicks the button and handles the end of the job it started.
    void press(int column, int row) {
        // A click that is refused at once leaves busy false, and then there is no job end to wait
        // for. Pumping only when busy lets the same helper serve accepted and refused clicks.
        fs::click(h.c(), column, row);
        if (h.view().busy) h.pump();
    }
    // An absent file gives nullopt, which keeps "never saved" distinct from a saved but empty
    // login.
    std::optional<std::string> saved_login() {
        if (!stdfs::exists(folder / "login.dpapi")) return std::nullopt;
        return vl::test::fake_unprotect(read_text(folder / "login.dpapi"));
    }
    // Must stay declared before h: members are built in declaration order, and h is constructed
    // from this path.
    stdfs::path folder;
    DialogHarness h;
};

// Compared as exact text, so the order of the keys and the lack of spaces matter as well as the
// values.
const std::string rotated_login = R"({"access":"acc-2","refresh":"ref-2"})";

TEST(FreesoundDownloads, SidecarsMatchPythonsSortedCompactJson) {
    vl::automation::json::Value entries;
    std::string error;
    ASSERT_TRUE(vl::automation::json::Value::parse(read_text(vl::test::data_dir() / "freesound" / "sidecars.json"),
                                                   entries, error))
        << error;
    // Pins the number of entries, so that a truncated data file cannot make the loop below pass
    // with little or nothing checked.
    ASSERT_EQ(entries.items().size(), 5u);
    for (const auto& entry : entries.items()) {
        const auto& m = entry.members();
        const auto& s = m.at("sound").members();
        fs::Sound sound;
        sound.id = uint32_t(s.at("id").number);
        sound.pack = uint32_t(s.at("pack").number);
        sound.name = s.at("name").string;
        sound.username = s.at("username").string;
        sound.license = s.at("license").string;
        sound.type = s.at("type").string;
        sound.url = s.at("url").string;
        SCOPED_TRACE(sound.name);
        // The flag picks between the sidecar of a pack and that of a single sound, for the same
        // sound data.
        EXPECT_EQ(fs::sidecar(sound, m.at("pack").boolean), m.at("expected").string);
    }
}

TEST(FreesoundDownloads, OriginalsAndPacksBecomeTheChosenFile) {
    struct Case {
        const char* name;
        fs::Sound sound;
        int column;  // row 43 Get original, row 35 Download whole pack
        int row;
        std::string request, file, status;
        bool pack;
    };
    // The third sound belongs to pack 77 but is fetched as an original, so its own id must name
    // the request and the file. That id, 4000000000, lies above 2147483647, the largest signed
    // 32-bit value, and would turn negative if it passed through a signed int.
    const Case cases[] = {
        {"original", sound(123, 0, "wav"), 30, 43, freesound_root + "sounds/123/download/", "sound-123.wav",
         "Original downloaded. Choose Use file to import it.", false},
        {"pack", sound(5, 77, "wav"), 60, 35, freesound_root + "packs/77/download/", "pack-77.zip",
         "Pack downloaded. Choose Use file to save it.", true},
        {"original of a sound in a pack", sound(4000000000u, 77, "flac"), 30, 43,
         freesound_root + "sounds/4000000000/download/", "sound-4000000000.flac",
         "Original downloaded. Choose Use file to import it.", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Downloader d("fs-download-ok", k.sound);
        // The explicit length of 7 keeps the zero byte and the two bytes after it; without it the
        // string would end after the four letters of RIFF. Adding the case name gives each case
        // its own contents.
        const std::string data = std::string("RIFF\0\x01\x02", 7) + k.name;
        d.h.transport.answer(k.request, 200, data);
        d.press(k.column, k.row);
        EXPECT_EQ(d.h.view().status, k.status);
        // An exact list: the rotated login, the file and its sidecar, with no temporary file left
        // beside them.
        EXPECT_EQ(files_in(d.folder),
                  (std::vector<std::string>{"login.dpapi", k.file, k.file + ".source.json"}));
        EXPECT_EQ(read_text(d.folder / k.file), data);
        EXPECT_EQ(read_text(d.folder / (k.file + ".source.json")), fs::sidecar(k.sound, k.pack));
        EXPECT_EQ(d.h.c().chosen, d.folder / k.file);
        EXPECT_EQ(d.h.c().chosen_pack, k.pack);
        EXPECT_EQ(d.h.view().tokens.refresh, "ref-2");
        EXPECT_EQ(d.saved_login(), rotated_login);
        const auto log = d.h.transport.log();
        // One token request and one download. The count is asserted because the lines below index
        // into the log.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].url, vl::test::freesound_token_url);
        EXPECT_EQ(d.h.wire.bodies()[0].find("grant_type=refresh_token&refresh_token=ref-1") != std::string::npos,
                  true);
        // The download must use the access token just received, not the acc-1 that the view held
        // when the button was clicked.
        EXPECT_EQ(log[1].authorization, "Bearer acc-2");
    }
    // The pack sidecar names the pack, not the sound.
    const std::string pack_sidecar = fs::sidecar(sound(5, 77, "wav"), true);
    // The sound passed in carries a CC0 license, so this text shows that the license of one sound
    // is not passed off as that of the whole pack.
    EXPECT_NE(pack_sidecar.find(R"("license":"Per sound: inspect individual licenses in the pack")"), std::string::npos);
    EXPECT_NE(pack_sidecar.find(R"("source":"https://freesound.org/apiv2/packs/77/")"), std::string::npos);
}

TEST(FreesoundDownloads, TypesThatCannotNameAFileAreRefusedAfterTheTransfer) {
    // Each entry breaks the rule in its own way: upper case, a dash, nine characters, nothing at
    // all, a path that climbs out of the folder, and a dot inside the type.
    for (const char* type : {"WAV", "wa-v", "abcdefghi", "", "../x", "w.v"}) {
        SCOPED_TRACE(type);
        Downloader d("fs-download-type", sound(123, 0, type));
        d.h.transport.answer(freesound_root + "sounds/123/download/", 200, "data");
        d.press(30, 43);
        EXPECT_EQ(d.h.view().status, "Unknown sound file type");
        // Both requests went out, so the type is judged only after the transfer has finished; yet
        // no file or sidecar was written.
        EXPECT_EQ(d.h.transport.log().size(), 2u);
        EXPECT_EQ(files_in(d.folder), std::vector<std::string>{"login.dpapi"});
        EXPECT_EQ(d.saved_login(), rotated_login);  // the new tokens are kept
        EXPECT_EQ(d.h.view().tokens.access, "acc-2");
        EXPECT_TRUE(d.h.c().chosen.empty());
    }
    // The accepted side of the same rule: eight characters is the longest that passes here, one
    // fewer than the nine refused above, and a single digit is enough.
    for (const char* type : {"abcdefgh", "mp3", "0"}) {
        Downloader d("fs-download-type", sound(123, 0, type));
        d.h.transport.answer(freesound_root + "sounds/123/download/", 200, "data");
        d.press(30, 43);
        EXPECT_EQ(read_text(d.folder / ("sound-123." + std::string(type))), "data") << type;
    }
}

TEST(FreesoundDownloads, PreviewsPlayAndAreNeverChosen) {
    Downloader d("fs-download-preview", sound(123, 0, "wav", "https://cdn.example/123-hq.mp3"));
    d.h.transport.answer("https://cdn.example/123-hq.mp3", 200, "ID3 mp3 bytes");
    // Without tokens the preview still works, and no token request or login file may appear.
    d.h.view().tokens = {};
    // A stale choice that the preview has to clear, so that Use file cannot pick up a file from an
    // earlier download.
    d.h.c().chosen = "earlier";
    d.press(5, 43);
    EXPECT_EQ(d.h.view().status, "Playing preview (original will be imported separately).");
    EXPECT_EQ(read_text(d.folder / "preview-123.mp3"), "ID3 mp3 bytes");
    EXPECT_EQ(files_in(d.folder), std::vector<std::string>{"preview-123.mp3"});
    EXPECT_TRUE(d.h.c().chosen.empty());
    const std::wstring path = (d.folder / "preview-123.mp3").wstring();
    // The order matters: the alias is closed before it is opened again, and play comes last. The
    // path is quoted inside the command because it may contain spaces.
    EXPECT_EQ(d.h.mci_log, (std::vector<std::wstring>{L"close vl_freesound_preview", L"close vl_freesound_preview",
                                                      L"open \"" + path + L"\" type mpegvideo alias vl_freesound_preview",
                                                      L"play vl_freesound_preview"}));
    const auto log = d.h.transport.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].authorization, "");
    // 16777216 is 16 * 1024 * 1024, so a preview transfer is capped at 16 MiB.
    EXPECT_EQ(log[0].max_bytes, 16777216u);
    // MCI refusing to open or to play.
    for (int failing : {1, 2}) {
        // The answers are used up in command order: close, close, open, play. A nonzero third
        // answer therefore fails the open, and a nonzero fourth fails the play.
        d.h.mci_answers = failing == 1 ? std::vector<uint32_t>{0, 0, 263} : std::vector<uint32_t>{0, 0, 0, 277};
        d.press(5, 43);
        EXPECT_EQ(d.h.view().status, "Windows could not play the MP3 preview.");
        EXPECT_TRUE(stdfs::exists(d.folder / "preview-123.mp3"));
    }
}

TEST(FreesoundDownloads, RefusedPreviewsAndDownloads) {
    struct Case {
        const char* name;
        fs::Sound sound;
        bool logged_in;
        int column, row;
        std::string status;
        // Zero means that the click was refused before anything reached the network; one means
        // that the first request itself failed.
        std::size_t requests;
    };
    const Case cases[] = {
        {"plain-HTTP preview", sound(1, 0, "wav", "http://cdn.example/1.mp3"), true, 5, 43,
         "No secure audio preview available", 0},
        {"preview not found", sound(1, 0, "wav", "https://cdn.example/missing.mp3"), true, 5, 43,
         "Could not download audio preview", 1},
        {"original without login", sound(1, 0, "wav"), false, 30, 43,
         "Choose Log in before downloading original sounds or packs.", 0},
        {"pack without login", sound(1, 3, "wav"), false, 60, 35,
         "Choose Log in before downloading original sounds or packs.", 0},
        {"pack of a sound outside any pack", sound(1, 0, "wav"), true, 60, 35, "This sound is not part of a pack.", 0},
        {"login refused", sound(1, 0, "wav"), true, 30, 43, "Freesound HTTP 400", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Downloader d("fs-download-refused", k.sound);
        d.h.transport.answer("https://cdn.example/missing.mp3", 404, "");
        // Takes the place of the 200 answer that Downloader scripted for the same address, so the
        // job ends at the token request.
        if (k.status == "Freesound HTTP 400")
            d.h.transport.answer(vl::test::freesound_token_url, 400, R"({"error": "invalid_grant"})");
        if (!k.logged_in) d.h.view().tokens = {};
        d.h.c().chosen = "earlier";
        d.press(k.column, k.row);
        EXPECT_EQ(d.h.view().status, k.status);
        EXPECT_EQ(d.h.transport.log().size(), k.requests);
        // Not even login.dpapi exists, since none of these cases received new tokens to save.
        EXPECT_TRUE(files_in(d.folder).empty());
        // A refused click still drops the earlier choice, unlike the click without a selection
        // below.
        EXPECT_TRUE(d.h.c().chosen.empty());
    }
    // Nothing selected: nothing happens, nothing is said.
    Downloader d("fs-download-refused", sound(1, 0, "wav"));
    d.h.view().results.sounds.clear();
    d.h.c().chosen = "earlier";
    d.press(30, 43);
    EXPECT_EQ(d.h.c().chosen, "earlier");
    EXPECT_EQ(d.h.view().status, "Search sounds or browse sample packs. CC0 filter is enabled.");
}

TEST(FreesoundDownloads, AFailedPackLeavesTheEarlierFile) {
    const std::string pack_url = freesound_root + "packs/77/download/";
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "cut short");
        Downloader d("fs-download-pack-fail", sound(5, 77, "wav"));
        // Both old files must outlive the failure, so a new transfer may not touch either of them
        // until it is complete.
        put(d.folder / "pack-77.zip", "earlier zip");
        put(d.folder / "pack-77.zip.source.json", "earlier sidecar");
        if (cancelled) {
            d.h.transport.answer(pack_url, 200, "new zip");
            // The gate holds only the pack address, so the token request gets through and the
            // cancel lands in the middle of the pack transfer. Waiting for the gate before
            // clicking Cancel, and opening it after, fixes that order.
            d.h.wire.gate(pack_url);
            // Clicked directly instead of through press, which would wait for the end of the job
            // before Cancel could be clicked.
            fs::click(d.h.c(), 60, 35);
            d.h.wire.wait_gated();
            fs::click(d.h.c(), 70, 43);  // Cancel
            d.h.wire.open_gate();
        } else {
            vl::online_catalog::TransportResponse cut;
            cut.error = "HTTP response ended early";
            d.h.transport.answer(pack_url, cut);
            fs::click(d.h.c(), 60, 35);
        }
        d.h.pump();
        EXPECT_EQ(d.h.view().status, cancelled ? "cancelled" : "HTTP response ended early");
        EXPECT_EQ(read_text(d.folder / "pack-77.zip"), "earlier zip");
        EXPECT_EQ(read_text(d.folder / "pack-77.zip.source.json"), "earlier sidecar");
        EXPECT_EQ(files_in(d.folder), (std::vector<std::string>{"login.dpapi", "pack-77.zip", "pack-77.zip.source.json"}));
        // The new tokens are saved although the transfer failed. The service has already replaced
        // ref-1, so losing ref-2 here would leave a spent token on disk.
        EXPECT_EQ(d.saved_login(), rotated_login);
        EXPECT_TRUE(d.h.c().chosen.empty());
    }
}

TEST(FreesoundDownloads, ASecondOriginalUsesTheRotatedToken) {
    Downloader d("fs-download-twice", sound(123, 0, "wav"));
    d.h.transport.answer(freesound_root + "sounds/123/download/", 200, "first");
    d.press(30, 43);
    // Scripts the second rotation, from ref-2 to ref-3, before the next press asks for it.
    d.h.transport.answer(vl::test::freesound_token_url, 200, vl::test::token_body("acc-3", "ref-3"));
    d.h.transport.answer(freesound_root + "sounds/123/download/", 200, "second");
    d.press(30, 43);
    EXPECT_EQ(read_text(d.folder / "sound-123.wav"), "second");
    const auto bodies = d.h.wire.bodies();
    // Two presses make four requests: token, download, token, download. The refresh bodies are
    // therefore at 0 and 2, and the second download is at 3.
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_NE(bodies[0].find("&refresh_token=ref-1"), std::string::npos);
    EXPECT_NE(bodies[2].find("&refresh_token=ref-2"), std::string::npos);
    EXPECT_EQ(d.h.transport.log()[3].authorization, "Bearer acc-3");
    EXPECT_EQ(d.saved_login(), std::optional<std::string>(R"({"access":"acc-3","refresh":"ref-3"})"));
}

TEST(FreesoundDownloads, AFileThatCannotBeWrittenKeepsTheEarlierOne) {
    const auto folder = vl::test::temp_dir("fs-download-write");
    // The target is a folder: the file cannot take its place.
    stdfs::create_directories(folder / "sound-1.wav");
    EXPECT_EQ(vl::test::failure_of([&] { fs::write_file(folder / "sound-1.wav", "x"); }), "Cannot save downloaded sound");
    // The parent folder does not exist, and the writer reports that with the same message instead
    // of creating it.
    EXPECT_EQ(vl::test::failure_of([&] { fs::write_file(folder / "missing" / "sound-1.wav", "x"); }),
              "Cannot save downloaded sound");
#ifndef _WIN32
    // A write that breaks off midway (a file size limit) leaves the old file whole.
    put(folder / "sound-2.wav", "earlier");
    std::string failure;
    // The write of 1000 bytes runs into the limit of 64, so it starts and then fails partway.
    ASSERT_TRUE(vl::test::with_file_size_limit(64, [&] {
        failure = vl::test::failure_of([&] { fs::write_file(folder / "sound-2.wav", std::string(1000, 'n')); });
    }));
    EXPECT_EQ(failure, "Cannot save downloaded sound");
    EXPECT_EQ(read_text(folder / "sound-2.wav"), "earlier");
    // The failed writes also leave no partial file behind; sound-1.wav is the folder made above.
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{"sound-1.wav", "sound-2.wav"}));
#endif
    vl::test::remove_tree(folder);
}

}  // namespace
