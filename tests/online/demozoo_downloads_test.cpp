// Which release links lead to a file, and the fetch of a chosen link over a
// scripted transport serving files made by zip(1), Python's zipfile and the
// corpus.
#include <gtest/gtest.h>

#include "demozoo_test_support.hpp"
#include "online/demozoo_catalog.hpp"
#include "support/fake_transport.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace dz = vl::online_catalog::demozoo;
using vl::test::demozoo_fixture;

// A link class chooses the rule for its URL, and the result is the address to fetch, or nothing if
// the link does not lead to a file.
TEST(DemozooReleases, FileUrlTable) {
    // An empty optional means "not a file link", which is different from an empty URL.
    struct Case {
        std::string link_class, url;
        std::optional<std::string> result;
    };
    const std::optional<std::string> none;
    const auto same = [](const std::string& u) { return std::optional<std::string>(u); };
    // For SceneOrgFile "/view/" becomes "/get/", the query stays and the fragment goes. Class
    // names are case-sensitive, and the fixed hosts must match exactly, though a port may follow.
    // BaseUrl accepts a host of any name if the path ends in a known extension in either case; an
    // extension in the query or fragment does not count, so "get.php?file=tune.xm" is refused.
    for (const Case& c : {
             Case{"SceneOrgFile", "https://files.scene.org/view/music/songs/tune.xm",
                  same("https://files.scene.org/get/music/songs/tune.xm")},
             Case{"SceneOrgFile", "https://files.scene.org/view/a.zip?x=1#frag", same("https://files.scene.org/get/a.zip?x=1")},
             Case{"SceneOrgFile", "https://files.scene.org/get/music/tune.xm", same("https://files.scene.org/get/music/tune.xm")},
             Case{"SceneOrgFile", "https://files.scene.org/browse/music/", none},
             Case{"SceneOrgFile", "https://files.scene.org.invalid/view/tune.xm", none},
             Case{"sceneorgfile", "https://files.scene.org/view/tune.xm", none},
             Case{"ModlandFile", "https://ftp.modland.com/pub/modules/x.mod", same("https://ftp.modland.com/pub/modules/x.mod")},
             Case{"ModlandFile", "https://modland.com/pub/modules/x.mod", none},
             Case{"ModlandFile", "https://FTP.MODLAND.COM/pub/x.mod", none},
             Case{"ModlandFile", "https://ftp.modland.com:8443/x.mod", same("https://ftp.modland.com:8443/x.mod")},
             Case{"AmpModule", "https://amp.dascene.net/downmod.php?index=123", same("https://amp.dascene.net/downmod.php?index=123")},
             Case{"AmpModule", "https://amp.dascene.net/detail.php?view=123", none},
             Case{"AmigascneFile", "http://ftp.amigascne.org/pub/amiga/Music/x.lha", same("http://ftp.amigascne.org/pub/amiga/Music/x.lha")},
             Case{"AmigascneFile", "http://ftp.amigascne.org/pub/other/x.mod", none},
             Case{"FujiologyFile", "https://fujiology.untergrund.net/any/x.zip", same("https://fujiology.untergrund.net/any/x.zip")},
             Case{"UntergrundFile", "https://ftp.untergrund.net/users/x.mod", same("https://ftp.untergrund.net/users/x.mod")},
             Case{"BaseUrl", "https://host.invalid/songs/tune.xm", same("https://host.invalid/songs/tune.xm")},
             Case{"BaseUrl", "https://host.invalid/songs/TUNE.Zip", same("https://host.invalid/songs/TUNE.Zip")},
             Case{"BaseUrl", "https://host.invalid/a/b.s3m?dl=1", same("https://host.invalid/a/b.s3m?dl=1")},
             Case{"BaseUrl", "https://host.invalid/tune.mp3", none},
             Case{"BaseUrl", "https://host.invalid/get.php?file=tune.xm", none},
             Case{"BaseUrl", "https://host.invalid/download", none},
             Case{"BaseUrl", "https://host.invalid/page.html#tune.mod", none},
             Case{"BaseUrl", "ftp://host.invalid/tune.xm", none},
             Case{"YouTubeVideo", "https://host.invalid/tune.xm", none},
         }) {
        // The class and URL are printed on failure because many rows share the same expected
        // result.
        EXPECT_EQ(dz::file_url({c.link_class, c.url}), c.result) << c.link_class << " " << c.url;
    }
}

// Gives each test an entry with a chosen link and a transport that serves scripted bytes at the
// address this link resolves to.
class DemozooDownload : public ::testing::Test {
protected:
    // The entry has two links, and its url field says which one was chosen. The other link comes
    // first, so code that simply took the first link would ask for an address with no scripted
    // answer. The file name has no extension and gives no hint of the format.
    oc::Entry with_link(const std::string& link_class, const std::string& url) {
        oc::Entry e;
        e.id = "42";
        e.file_name = "Full Tune";
        e.title = "Full Tune";
        e.links = {{"BaseUrl", "https://host.invalid/first.xm"}, {link_class, url}};
        e.url = url;
        return e;
    }
    oc::DownloadResult fetch(const std::string& served, const std::string& link_class = "BaseUrl",
                             const std::string& url = "https://host.invalid/release.zip") {
        // The answer is registered under the resolved address, for example the "/get/" form of a
        // "/view/" link. If the link does not resolve, the URL is used as it is. Calls in one test
        // reuse the same URL and count on the newest answer being served.
        transport.answer(dz::file_url({link_class, url}).value_or(url), 200, served, "\"e1\"",
                         "Mon, 01 Jan 2024 00:00:00 GMT");
        return dz::download_link(transport, with_link(link_class, url), nullptr);
    }
    vl::test::FakeTransport transport;
};

// Starts with a bare module and a ZIP that are accepted, then goes through bodies that must be
// refused.
TEST_F(DemozooDownload, ModulesAndArchives) {
    const std::string xm = demozoo_fixture("tune.xm");
    // The link is given in its "/view/" form, so the result and the log can show that the "/get/"
    // form was fetched and reported.
    const oc::DownloadResult single = fetch(xm, "SceneOrgFile", "https://files.scene.org/view/music/tune.xm");
    ASSERT_TRUE(single.ok) << single.error;
    EXPECT_EQ(single.format, "XM");
    EXPECT_EQ(single.bytes, xm);
    EXPECT_EQ(single.url, "https://files.scene.org/get/music/tune.xm");
    EXPECT_EQ(single.etag, "\"e1\"");
    EXPECT_EQ(single.last_modified, "Mon, 01 Jan 2024 00:00:00 GMT");
    // Exactly one request: the file is fetched directly, without asking for the headers or the
    // page first.
    const auto log = transport.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].url, "https://files.scene.org/get/music/tune.xm");
    EXPECT_EQ(log[0].method, "GET");
    // File hosts get no authorization. The API key belongs to the API calls alone.
    EXPECT_EQ(log[0].authorization, "");
    // The limit for a file is 64 * 1024 * 1024 bytes, sixteen times that of an API answer.
    EXPECT_EQ(log[0].max_bytes, 67108864u);

    // An archive is returned whole: its bytes are unchanged, and the module in it is not unpacked
    // at this step.
    const oc::DownloadResult zipped = fetch(demozoo_fixture("subfolder.zip"));
    ASSERT_TRUE(zipped.ok) << zipped.error;
    EXPECT_EQ(zipped.format, "ZIP");
    EXPECT_EQ(zipped.bytes, demozoo_fixture("subfolder.zip"));

    struct Case {
        std::string body, error;
    };
    // The HTML case has 506 spaces and the 6 characters of "<HTML>", which end exactly at byte
    // 512, the last place that is searched; upper case counts too. For the three-byte body the
    // expected error comes from the shared byte check itself, so the test does not depend on its
    // wording. An archive signature alone is not enough, as the last case shows.
    for (const Case& c : {Case{demozoo_fixture("text_only.zip"), "ZIP contains no supported modules"},
                          Case{demozoo_fixture("dotdot.zip"), "ZIP contains no supported modules"},
                          Case{demozoo_fixture("page.html"), "Link returned a web page, not a module"},
                          Case{std::string(506, ' ') + "<HTML>", "Link returned a web page, not a module"},
                          Case{"PK\x03", oc::check_download_bytes("PK\x03", "Full Tune", 0, 67108864).error},
                          Case{"PK\x03\x04 not really an archive",
                               "ZIP end record not found"}}) {
        SCOPED_TRACE(c.error);
        const oc::DownloadResult got = fetch(c.body);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, c.error);
        // A refused body is not handed on, not even in part, and no format is reported for it.
        EXPECT_EQ(got.bytes, "");
        EXPECT_EQ(got.format, "");
    }
    // HTML after the first 512 bytes is not looked for.
    EXPECT_NE(fetch(std::string(512, ' ') + "<html>").error, "Link returned a web page, not a module");
}

// First the entries that must fail before a request, then failures of the transfer, and last the
// two moments at which a cancel can come.
TEST_F(DemozooDownload, LinkChoiceAndTransportFailures) {
    // The entry still has its links, but its url points to a page that is not one of them, so no
    // link counts as chosen.
    oc::Entry page_only = with_link("BaseUrl", "https://host.invalid/a.xm");
    page_only.url = "https://demozoo.org/productions/42/";
    struct Case {
        oc::Entry entry;
        std::string error;
    };
    // The url field is optional. An entry without one gets the same message as an entry whose url
    // matches no link.
    oc::Entry no_url = page_only;
    no_url.url.reset();
    // A wrong scheme, a forbidden character (space, backslash or DEL) and a link that is no file
    // each have their own message, so the user can tell which it was.
    for (const Case& c : {Case{page_only, "Choose a release download link"},
                          Case{no_url, "Choose a release download link"},
                          Case{with_link("BaseUrl", "ftp://host.invalid/a.xm"), "Unsupported download URL"},
                          Case{with_link("BaseUrl", "https://host.invalid/a b.xm"), "Invalid download URL"},
                          Case{with_link("BaseUrl", "https://host.invalid/a\\b.xm"), "Invalid download URL"},
                          Case{with_link("BaseUrl", "https://host.invalid/a\x7f.xm"), "Invalid download URL"},
                          Case{with_link("BaseUrl", "https://host.invalid/page"),
                               "Open source page: this link is not a supported file source"}}) {
        SCOPED_TRACE(c.error);
        const oc::DownloadResult got = dz::download_link(transport, c.entry, nullptr);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, c.error);
    }
    // All of these entries are turned down from their text alone, without touching the network.
    EXPECT_TRUE(transport.log().empty());

    // The status is 200 and some bytes arrived, but the error is set. The error must win, or a
    // cut-off file would be taken for a whole one.
    oc::TransportResponse cut;
    cut.status = 200;
    cut.body = "partial";
    cut.error = "HTTP response ended early";
    transport.answer("https://host.invalid/cut.xm", cut);
    transport.answer("https://host.invalid/missing.xm", 404, "gone");
    // The third address has no scripted answer. A cut transfer, a 404 and a missing answer all
    // give the same message, and no bytes are returned.
    for (const char* url : {"https://host.invalid/cut.xm", "https://host.invalid/missing.xm", "https://host.invalid/none.xm"}) {
        const oc::DownloadResult got = dz::download_link(transport, with_link("BaseUrl", url), nullptr);
        EXPECT_EQ(got.error, "Could not download selected Demozoo link") << url;
        EXPECT_EQ(got.bytes, "");
    }

    // A cancel before the request sends nothing; one that comes with the whole body still cancels.
    std::atomic<bool> cancel{true};
    // The log already holds requests from the loop above, so the check compares with this count
    // instead of expecting an empty log.
    const std::size_t before = transport.log().size();
    EXPECT_EQ(dz::download_link(transport, with_link("BaseUrl", "https://host.invalid/a.xm"), &cancel).error, "cancelled");
    EXPECT_EQ(transport.log().size(), before);
    cancel = false;
    // Raises the flag while it delivers a complete body, which is the latest moment a cancel can
    // come during a transfer.
    class CancellingTransport : public oc::Transport {
    public:
        std::atomic<bool>* flag;
        std::string body;
        oc::TransportResponse get(const oc::TransportRequest& request) override {
            // The request must carry the caller's own flag, not a copy, or a transport could not
            // notice a cancel in the middle of a transfer.
            EXPECT_EQ(request.cancel, flag);
            *flag = true;
            oc::TransportResponse r;
            r.status = 200;
            r.body = body;
            return r;
        }
    } cancelling;
    cancelling.flag = &cancel;
    // The body is a module that is accepted elsewhere in these tests, so only the cancel can
    // explain the failure.
    cancelling.body = demozoo_fixture("tune.xm");
    const oc::DownloadResult late = dz::download_link(cancelling, with_link("BaseUrl", "https://host.invalid/a.xm"), &cancel);
    EXPECT_EQ(late.error, "cancelled");
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.bytes, "");
}

}  // namespace
