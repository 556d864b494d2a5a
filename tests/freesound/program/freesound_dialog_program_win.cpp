// The Freesound dialog in a program of its own for the end-to-end script
// (freesound_dialog_wine_e2e.py): an owner window, the dialog over the local
// Freesound stand-in through the rewriting transport, real DPAPI, a browser
// seam that only writes the address it was given, and a frame dump of every
// paint. Prints the returned path and pack flag when the dialog ends.
//
// usage: freesound_dialog_program FOLDER DUMP LOCAL_ROOT URL_FILE
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "freesound/freesound_dialog_win.hpp"
#include "support/closed_proxy_win.hpp"
#include "support/rewriting_transport.hpp"
#include "freesound/keep_authorised_unredirected.hpp"

namespace {

namespace oc = vl::online_catalog;

using vl::test::KeepAuthorisedUnredirected;

void replace_file(const std::string& path, const std::vector<char>& bytes) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

template <typename T>
void append(std::vector<char>& out, T value) {
    const auto* p = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// The shell's frame dump layout ("VLFRAME1", client size, viewport, canvas
// size, skin, margin colour, pixels, cells), and beside it the client area's
// place on the screen as "x y width height".
void dump(const std::string& path, HWND window, const vl::ui::Canvas& canvas, const vl::ui::Viewport& viewport) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::vector<char> out(std::begin("VLFRAME1"), std::begin("VLFRAME1") + 8);
    for (int32_t v : {int32_t(client.right), int32_t(client.bottom), viewport.left, viewport.top, viewport.width,
                      viewport.height, canvas.width, canvas.height})
        append(out, v);
    append(out, uint32_t(0));
    append(out, uint32_t(0));
    for (uint32_t p : canvas.pixels) append(out, p);
    for (std::size_t i = 0; i < canvas.characters.size(); ++i) {
        append(out, uint32_t(canvas.characters[i]));
        append(out, uint16_t(canvas.attributes[i]));
    }
    replace_file(path, out);
    const std::string place = std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
                              std::to_string(client.right) + " " + std::to_string(client.bottom) + "\n";
    replace_file(path + ".place", std::vector<char>(place.begin(), place.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: freesound_dialog_program FOLDER DUMP LOCAL_ROOT URL_FILE\n");
        return 2;
    }
    const std::string folder = argv[1], dump_path = argv[2], local = argv[3], url_file = argv[4];
    // Anything not mapped to the stand-in goes to a closed local port and fails at once.
    vl::test::use_closed_default_proxy();

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VlFreesoundOwner";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, L"Freesound dialog owner", WS_OVERLAPPEDWINDOW, 40, 30, 720, 480,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(owner, SW_SHOWNORMAL);
    UpdateWindow(owner);

    oc::WinHttpTransport real;
    KeepAuthorisedUnredirected unredirected(real);
    vl::test::RewritingTransport transport(
        unredirected, {{vl::freesound::api_root(), local + "/apiv2/"}, {"https://downloads.freesound.test/", local + "/dl/"}});

    vl::freesound::DialogSystem system;
    system.client = {"VlTestClientId000001", "VlTestClientSecret0000000000000000000001"};
    system.transport = &transport;
    system.seams.open_url = [&](const std::wstring& url) {
        std::ofstream out(url_file, std::ios::binary);
        for (wchar_t unit : url) out.put(char(unit));
    };
    system.seams.mci = [](const std::wstring&) { return uint32_t(0); };
    system.painted = [&](HWND window, const vl::ui::Canvas& canvas, const vl::ui::Viewport& viewport) {
        dump(dump_path, window, canvas, viewport);
    };
    vl::Palette palette = vl::palette_presets[0].colours;
    const vl::FreesoundSelection chosen = vl::freesound::show_dialog(owner, palette, 8, 8, false, folder, system);
    std::printf("path=%s\npack=%d\n", chosen.path.string().c_str(), chosen.pack ? 1 : 0);
    std::fflush(stdout);
    DestroyWindow(owner);
    return 0;
}
