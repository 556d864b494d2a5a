// The start-up screen: logo, version, the output button and "Continue",
// centred on whatever size the window has.
#include <algorithm>
#include <string>

#include "ui/canvas/canvas.hpp"
#include "devices/diagnostics.hpp"
#include "ui/pages/startup_logo.hpp"

namespace vl::ui {

// Draws the start-up page straight into the canvas's character, attribute and pixel buffers. It
// drops the last page's state, clears the whole canvas, then places an 80 by 50 cell page in the
// middle. The logo comes from a run-length coded byte stream; frames, texts and buttons follow.
const char* const startup_credit = "A tracker for songs of many channels";

void Canvas::startup(const std::string& driver, bool focus) {
    // Nothing of a page drawn before may reach the skin.
    clear_presentation();
    menu = MenuPresentation{};
    startup_shown = true;

    std::fill(attributes.begin(), attributes.end(), uint16_t(0x20));
    std::fill(characters.begin(), characters.end(), 32u);
    std::fill(pixels.begin(), pixels.end(), color(2));

    origin_col = (columns() - 80) / 2;
    origin_row = (rows() - 50) / 2;
    box(11, 16, 68, 38, 0);
    box(25, 25, 55, 30, 0);

    int col = 24, row = 19;
    auto draw = [&](unsigned g) {
        // Codes from 108 up draw nothing and only move one column on, so they act as blanks.
        if (g < 108) {
            const uint8_t* bits = &startup_logo[g * 8];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    fill(8 * (origin_col + col) + x, 8 * (origin_row + row) + y, 1, 1,
                         (bits[y] & (0x80 >> x)) ? 11 : 2);
        }
        ++col;
    };
    for (std::size_t i = 0; i < startup_logo_length; ++i) {
        const unsigned b = startup_logo_text[i];
        if (b == 13) {
            ++row;
            col = 24;
        } else if (b == 0xFF && i + 2 < startup_logo_length) {
            // A run is 0xFF, count, glyph: 0xFF 5 3 draws glyph 3 five times. The loop's own step
            // passes the last of the three bytes.
            const unsigned n = startup_logo_text[i + 1], g = startup_logo_text[i + 2];
            i += 2;
            for (unsigned k = 0; k < n; ++k) draw(g);
        } else {
            draw(b);
        }
    }

    text(31, 17, std::string("Ferrow Vodi ") + diagnostics::program_version(), 0x21);
    text(28, 36, startup_credit, 0x21);
    text(32, 26, "Sound Card Setup", 0x20);

    box(27, 27, 53, 29, 8);
    const std::string label = driver == "asio" ? "ASIO..." : driver == "waveout" ? "waveOut..." : "WASAPI shared...";
    // Centred on column 40: the 16 characters of "WASAPI shared..." start at column 32.
    text(40 - int(label.size()) / 2, 28, label, focus ? 0x23 : 0x20);
    box(32, 31, 47, 33, 8);
    text(36, 32, "Continue", focus ? 0x20 : 0x23);

    origin_col = 0;
    origin_row = 0;
}

}  // namespace vl::ui
