// The Demozoo key dialog as a person meets it, driven from outside by
// demozoo_dialog_wine_e2e.py: it runs only when that script gives the local
// server's port, and writes the Authorization the check sent for the script.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/window/demozoo_settings_win.hpp"
#include "online/demozoo_key_store.hpp"
#include "support/rewriting_transport.hpp"

namespace {

namespace oc = vl::online_catalog;

TEST(DemozooDialogWine, TypedKeyIsCheckedThroughTheLocalServer) {
    const char* port = std::getenv("VL_DEMOZOO_TEST_PORT");
    const char* out = std::getenv("VL_DEMOZOO_TEST_LOG");
    if (!port || !out) GTEST_SKIP() << "driven by demozoo_dialog_wine_e2e.py";
    std::string error;
    ASSERT_TRUE(oc::demozoo::delete_ferrow_key(error)) << error;

    // The owner the dialog centres on.
    HWND owner = CreateWindowExW(0, L"STATIC", L"Demozoo dialog owner", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    oc::WinHttpTransport real;
    vl::test::RewritingTransport rewriting(
        real, {{"https://demozoo.org/api/v1/", std::string("http://127.0.0.1:") + port + "/api/v1/"}});
    std::array<std::uint8_t, 48> palette{};
    for (std::size_t i = 0; i < 16; ++i) {  // the VGA colours
        const std::uint8_t hi = (i & 8) ? 0x55 : 0;
        palette[i * 3] = std::uint8_t(((i & 4) ? 0xAA : 0) + hi);
        palette[i * 3 + 1] = std::uint8_t(((i & 2) ? (i == 6 ? 0x55 : 0xAA) : 0) + hi);
        palette[i * 3 + 2] = std::uint8_t(((i & 1) ? 0xAA : 0) + hi);
    }
    class Lent : public oc::Transport {
    public:
        explicit Lent(oc::Transport& t) : t_(t) {}
        oc::TransportResponse get(const oc::TransportRequest& r) override { return t_.get(r); }

    private:
        oc::Transport& t_;
    };
    vl::show_demozoo_settings(owner, palette, 1, false, [&] { return std::make_unique<Lent>(rewriting); });
    DestroyWindow(owner);

    std::ofstream log(out, std::ios::binary);
    for (const auto& entry : rewriting.log()) log << entry.method << ' ' << entry.url << '\n' << entry.authorization << '\n';
    ASSERT_EQ(rewriting.log().size(), 1u);
    EXPECT_EQ(rewriting.log()[0].url, "https://demozoo.org/api/v1/auth_test/");
}

}  // namespace
