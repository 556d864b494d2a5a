// The static frames of every screen page and modal dialog: one table of
// drawing steps per kind, replayed by Canvas::layout. Nothing here depends on
// the song or the screen state; the page and dialog drawers write the live
// values into the frames afterwards.
#include <cstddef>
#include <string>
#include <string_view>

#include "ui/canvas/canvas.hpp"

namespace vl::ui {
namespace {

// What a step draws. The first four work at positions given in the step, while the question,
// message and number kinds expand to a whole dialog with fixed window and button places. draw()
// handles these in a switch without a default, so a new value needs its own case there or it draws
// nothing.
enum class Op : uint8_t {
    box,      // x1,y1 to x2,y2 in style a
    label,    // text at x1,y1 in attribute a
    caption,  // page caption
    // The text starts one cell inside the corner and is not clipped to the box, so it must fit the
    // x2 - x1 - 1 inner cells. Boxes in styles 8, 9, 28 and 29 need y2 = y1 + 2 to get the modern
    // button outline from Canvas::box.
    button,   // box in style a, then text at x1+1,y1+1 in attribute b
    // Here x1 is a kind number and not a column. The target is replayed through Canvas::layout, so
    // a chain of these must end in a kind with real steps; a loop would recurse without end.
    same,     // the frame of kind x1
    swatches, // the sixteen colour swatches and bars of the palette page
    // The first button's label is fixed as "OK" in draw(); text2 holds the second button's label,
    // including the leading blanks that place it within the button.
    ask,      // question with two buttons: text at x1,27, buttons b1 and b2
    yes_no,   // question with "Yes" and "No": text at x1,27
    // The button's top edge is at row 29, so text has to end by row 28. A three-line message
    // therefore starts at row 26 instead of 27.
    message,  // message with "OK": text at x1,y1 (row 27 for one line)
    // The field name goes two rows under the prompt, on row 27, which is the inner row of the
    // entry box.
    number,   // number prompt: prompt and field name at x1,25
};

// One drawing instruction of a frame. The fields are filled by position in the table and their
// meaning depends on op, so reordering them would silently change the rows wherever the types
// still convert.
struct Step {
    // The page or dialog this step belongs to. Canvas::layout compares it for equality, so the
    // numbers may have gaps: 19 and 145 have no steps and draw nothing.
    int16_t kind;
    Op op;
    // Cell positions before the canvas origin is added. Labels use the first pair alone, and the
    // question and number kinds read just x1, which is why their other entries are 0.
    int16_t x1, y1, x2, y2;
    // For a box or button a is the style, for a label the attribute; b is the attribute of a
    // button's text. Being bytes, they cannot carry attribute bit 8, so the frames leave the
    // pointer visible over their cells.
    uint8_t a, b;
    // Views of string literals, which live as long as the program, so the table owns no text.
    // Bytes of a label follow the screen encoding: 13 starts a line, 0xFE sets an attribute and
    // 0xFF draws a run. A hex escape takes in any hex digits that follow, so "\xFE\x20New" works
    // because N is not one; a word starting with A to F would need a split literal.
    std::string_view text, text2 = {};
};

using namespace std::literals;

// Short names for the operations that fill most table rows; the whole-dialog operations are
// written out with their full names.
constexpr Op BOX = Op::box, LBL = Op::label, CAP = Op::caption, BTN = Op::button;

// Background box of the full-screen pages; it grows with the canvas.
#define BACKGROUND(k) {k, BOX, 0, 0, 79, 49, 4, 0, {}}

// The instrument list pages share their head.
#define INSTRUMENT_HEAD(k)                                    \
    BACKGROUND(k), {k, CAP, 0, 0, 0, 0, 0, 0, "Instrument List (F4)"}, \
    {k, BOX, 4, 12, 30, 48, 27, 0, {}},                        \
    {k, BTN, 31, 12, 41, 14, 8, 32, " General"},               \
    {k, BTN, 43, 12, 53, 14, 8, 32, " Volume"},                \
    {k, BTN, 55, 12, 65, 14, 8, 32, " Panning"},               \
    {k, BTN, 67, 12, 77, 14, 8, 32, "  Pitch"}

// The graph window and three small panels beside the labels. The panels' inner rows are 28..29,
// 32..34 and 37..39. The first pair takes the page's own title and "Carry" lines, the other two
// the lines of ENVELOPE_LOOPS, so moving a panel means moving its label too.
#define ENVELOPE_PAGE(k)                                                                         \
    {k, BOX, 31, 17, 77, 26, 27, 0, {}}, {k, BOX, 53, 27, 63, 30, 27, 0, {}},                     \
    {k, BOX, 53, 31, 63, 35, 27, 0, {}}, {k, BOX, 53, 36, 63, 40, 27, 0, {}}

// Two labels of three lines, padded on the left so that each line is 13 characters long. From
// column 40 they end at 52, right against the panels whose border is at 53. The blanks are part of
// the layout.
#define ENVELOPE_LOOPS(k)                                                                        \
    {k, LBL, 40, 32, 0, 0, 32, 0, "Envelope Loop\r   Loop Begin\r     Loop End"},                \
    {k, LBL, 40, 37, 0, 0, 32, 0, " Sustain Loop\rSusLoop Begin\r  SusLoop End"}

// The label columns and blank lines are tied to the boxes. Starting at row 37, "Search" sits in
// the inner row of the box at 36..38; three line breaks then put "Format" on row 40, and "Time"
// lands on 43, the last inner row of the box at 39..44. "Filename" and "Directory" match the inner
// rows 46 and 47 of the bottom box.
#define MODULE_BROWSER(k, name)                                                                  \
    BACKGROUND(k), {k, CAP, 0, 0, 0, 0, 0, 0, name},                                              \
    {k, BOX, 2, 12, 41, 44, 27, 0, {}}, {k, BOX, 43, 12, 56, 34, 27, 0, {}},                      \
    {k, BOX, 58, 12, 67, 34, 27, 0, {}}, {k, BOX, 50, 36, 77, 38, 27, 0, {}},                     \
    {k, BOX, 50, 39, 77, 44, 27, 0, {}}, {k, BOX, 12, 45, 77, 48, 27, 0, {}},                     \
    {k, LBL, 44, 37, 0, 0, 32, 0, "Search\r\r\rFormat\r  Size\r  Date\r  Time"},                  \
    {k, LBL, 3, 46, 0, 0, 32, 0, " Filename\rDirectory"}

// The style 9 box at 45,30 comes before its label and the two inner panels because a box also
// fills its inside and would erase them. The ten lines from row 13 end at 22, matching the inner
// rows of the panel at 63,12. In the volume label the breaks put the first two lines on rows 33
// and 34 and the vibrato lines on 37..39, again the inner rows of their panels.
#define SAMPLE_BROWSER(k, name)                                                                  \
    BACKGROUND(k), {k, CAP, 0, 0, 0, 0, 0, 0, name},                                              \
    {k, BOX, 5, 12, 44, 48, 27, 0, {}}, {k, BOX, 45, 12, 54, 23, 27, 0, {}},                      \
    {k, BOX, 63, 12, 77, 23, 27, 0, {}},                                                          \
    {k, LBL, 55, 13, 0, 0, 32, 0,                                                                 \
     "Filename\r   Speed\r    Loop\r LoopBeg\r LoopEnd\r SusLoop\r SusLBeg\r SusLEnd\r Quality\r  Length"}, \
    {k, BOX, 45, 24, 77, 29, 27, 0, {}}, {k, BOX, 45, 30, 77, 42, 9, 0, {}},                      \
    {k, LBL, 48, 33, 0, 0, 32, 0,                                                                 \
     "Default Volume\r Global Volume\r\r\r Vibrato Speed\r Vibrato Depth\r  Vibrato Rate"},        \
    {k, BOX, 62, 32, 72, 35, 25, 0, {}}, {k, BOX, 62, 36, 72, 40, 25, 0, {}},                     \
    {k, BOX, 52, 43, 77, 48, 27, 0, {}},                                                          \
    {k, LBL, 46, 44, 0, 0, 32, 0, "Format\r  Size\r  Date\r  Time"}

// Two panels side by side, the second starting at column 63 right after the first ends at 62. They
// hold no labels, so the live content has to come from the page drawer.
#define INSTRUMENT_BROWSER(k, name)                                                              \
    BACKGROUND(k), {k, CAP, 0, 0, 0, 0, 0, 0, name},                                              \
    {k, BOX, 5, 12, 62, 48, 27, 0, {}}, {k, BOX, 63, 15, 72, 48, 27, 0, {}}

// Row-major glyphs 1..88, 22 to a row; 10 and 13 as runs of one so that 13
// does not break the line.
constexpr std::string_view glyph_table =
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\xFF\x01\x0A\x0B\x0C\xFF\x01\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\r"
    "\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F !\"#$%&'()*+,\r"
    "-./0123456789:;<=>?@AB\r"
    "CDEFGHIJKLMNOPQRSTUVWX"sv;

// Rows of one kind are drawn in table order, and later ones paint over earlier ones: a page starts
// with its background, and outer boxes precede the labels and boxes inside them. Rows of different
// kinds do not affect each other. As an example of fitting text to a box, the glyph table button
// on page 1 spans columns 54..77 and rows 25..30, leaving 22 x 4 = 88 inner cells, exactly the 88
// glyphs in the string.
constexpr Step steps[] = {
    // Pattern Editor
    BACKGROUND(0), {0, CAP, 0, 0, 0, 0, 0, 0, "Pattern Editor (F2)"},

    // Sample List
    BACKGROUND(1), {1, CAP, 0, 0, 0, 0, 0, 0, "Sample List (F3)"},
    {1, BOX, 4, 12, 35, 48, 27, 0, {}},
    {1, BOX, 36, 12, 53, 18, 9, 0, {}},
    {1, LBL, 38, 14, 0, 0, 32, 0, "Default Volume"},
    {1, BOX, 37, 15, 47, 17, 9, 0, {}},
    {1, BOX, 36, 19, 53, 25, 9, 0, {}},
    {1, LBL, 38, 21, 0, 0, 32, 0, "Global Volume"},
    {1, BOX, 37, 22, 47, 24, 9, 0, {}},
    {1, BOX, 36, 35, 53, 41, 9, 0, {}},
    {1, LBL, 38, 37, 0, 0, 32, 0, "Vibrato Speed"},
    {1, BOX, 37, 38, 47, 40, 9, 0, {}},
    {1, BOX, 36, 42, 53, 48, 9, 0, {}},
    {1, LBL, 38, 44, 0, 0, 32, 0, "Vibrato Depth"},
    {1, BOX, 37, 45, 47, 47, 9, 0, {}},
    {1, BOX, 54, 42, 77, 48, 9, 0, {}},
    {1, LBL, 60, 44, 0, 0, 32, 0, "Vibrato Rate"},
    {1, BOX, 55, 45, 72, 47, 9, 0, {}},
    {1, BOX, 54, 31, 77, 41, 9, 0, {}},
    {1, LBL, 58, 33, 0, 0, 32, 0, "Vibrato Waveform"},
    {1, BOX, 63, 12, 77, 24, 27, 0, {}},
    {1, LBL, 55, 13, 0, 0, 32, 0,
     "Filename\r   Speed\r    Loop\r LoopBeg\r LoopEnd\r SusLoop\r SusLBeg\r SusLEnd\r"
     "        \xFE\x21\x92\xFE\x03\xFF\x0D\x9A\xFE\x20\r Quality\r  Length"sv},
    {1, BTN, 56, 35, 65, 37, 8, 32, "   \xB9\xBA"},
    {1, BTN, 66, 35, 75, 37, 8, 32, "   \xBD\xBE"},
    {1, BTN, 56, 38, 65, 40, 8, 32, "   \xBB\xBC"},
    {1, BTN, 66, 38, 75, 40, 8, 32, " Random"},
    {1, BTN, 54, 25, 77, 30, 9, 13, glyph_table},
    {1, BOX, 36, 26, 53, 33, 9, 0, {}},
    {1, LBL, 39, 28, 0, 0, 32, 0, "Default Pan"},
    {1, BOX, 37, 29, 47, 32, 25, 0, {}},

    // Instrument List: General
    INSTRUMENT_HEAD(2),
    {2, BOX, 31, 15, 42, 48, 27, 0, {}},
    {2, LBL, 44, 45, 0, 0, 32, 0, "\xFF\x23\x9A"sv},
    {2, LBL, 44, 30, 0, 0, 32, 0, "\xFF\x23\x86"sv},
    {2, LBL, 54, 17, 0, 0, 32, 0, "New Note Action"},
    {2, LBL, 47, 32, 0, 0, 32, 0, "Duplicate Check Type & Action"},
    {2, LBL, 47, 47, 0, 0, 32, 0, "Filename"},
    {2, BTN, 45, 18, 77, 20, 8, 32, "  Note Cut"},
    {2, BTN, 45, 21, 77, 23, 8, 32, "  Continue"},
    {2, BTN, 45, 24, 77, 26, 8, 32, "  Note Off"},
    {2, BTN, 45, 27, 77, 29, 8, 32, "  Note Fade"},
    {2, BTN, 45, 33, 60, 35, 8, 32, "  Disabled"},
    {2, BTN, 45, 36, 60, 38, 8, 32, "  Note"},
    {2, BTN, 45, 39, 60, 41, 8, 32, "  Sample"},
    {2, BTN, 45, 42, 60, 44, 8, 32, "  Instrument"},
    {2, BTN, 61, 33, 77, 35, 8, 32, "  Note Cut"},
    {2, BTN, 61, 36, 77, 38, 8, 32, "  Note Off"},
    {2, BTN, 61, 39, 77, 41, 8, 32, "  Note Fade"},
    {2, BOX, 55, 46, 73, 48, 27, 0, {}},
    {2, LBL, 44, 15, 0, 0, 32, 0, "\xFF\x23\x86"sv},

    // Instrument List: Volume
    INSTRUMENT_HEAD(3), ENVELOPE_PAGE(3),
    {3, LBL, 38, 28, 0, 0, 32, 0, "Volume Envelope\r          Carry"},
    ENVELOPE_LOOPS(3),
    {3, BOX, 53, 41, 71, 44, 27, 0, {}},
    {3, LBL, 39, 42, 0, 0, 32, 0, " Global Volume\r       Fadeout\r\r\rVolume Swing %"},
    {3, BOX, 53, 45, 71, 47, 27, 0, {}},

    // Instrument List: Panning
    INSTRUMENT_HEAD(4), ENVELOPE_PAGE(4),
    {4, LBL, 37, 28, 0, 0, 32, 0, "Panning Envelope\r           Carry"},
    ENVELOPE_LOOPS(4),
    {4, BOX, 53, 41, 63, 48, 27, 0, {}},
    {4, LBL, 33, 42, 0, 0, 32, 0,
     "         Default Pan\r           Pan Value\r\r    Pitch-Pan Center\rPitch-Pan Separation\r           Pan swing"},
    {4, LBL, 54, 44, 0, 0, 2, 0, "\xFF\x09\x9A"sv},

    // Instrument List: Pitch
    INSTRUMENT_HEAD(5), ENVELOPE_PAGE(5),
    {5, LBL, 35, 28, 0, 0, 32, 0, "Frequency Envelope\r             Carry"},
    ENVELOPE_LOOPS(5),
    {5, BOX, 53, 41, 71, 48, 27, 0, {}},
    {5, LBL, 36, 42, 0, 0, 32, 0,
     "Default Cutoff\rDefault Resonance\rMIDI Channel\rMIDI Program\rMIDI Bank Low\rMIDI Bank High"},

    // Order List
    BACKGROUND(6), {6, CAP, 0, 0, 0, 0, 0, 0, "Order List and Panning (F11)"},
    {6, BOX, 5, 14, 9, 47, 27, 0, {}},
    {6, BOX, 30, 14, 40, 47, 15, 0, {}},
    {6, BOX, 64, 14, 74, 47, 15, 0, {}},
    {6, LBL, 30, 14, 0, 0, 35, 0, "\x92\xFE\x30L   M   R\xFE\x23\x91"sv},
    {6, LBL, 64, 14, 0, 0, 35, 0, "\x92\xFE\x30L   M   R\xFE\x23\x91"sv},

    // Song Variables
    BACKGROUND(7), {7, CAP, 0, 0, 0, 0, 0, 0, "Song Variables & Directory Configuration (F12)"},
    {7, LBL, 1, 39, 0, 0, 33, 0, "\xFF\x4E\x81"sv},
    {7, LBL, 33, 13, 0, 0, 35, 0, "Song Variables"},
    {7, BOX, 16, 15, 43, 17, 25, 0, {}},
    {7, BOX, 16, 18, 50, 21, 9, 0, {}},
    {7, BOX, 16, 22, 34, 28, 25, 0, {}},
    {7, LBL, 2, 16, 0, 0, 32, 0,
     "     Song Name\r\r\r Initial Tempo\r Initial Speed\r\r\r Global Volume\r Mixing Volume\r"
     "    Separation\r   Old Effects\rCompatible Gxx\r\r\r       Control\r\r\r      Playback\r\r\r  Pitch Slides"},
    {7, LBL, 34, 40, 0, 0, 35, 0, "Directories"},
    {7, LBL, 2, 42, 0, 0, 32, 0, "    Module\r    Sample\rInstrument\r"},
    {7, BOX, 12, 41, 78, 45, 27, 0, {}},
    {7, BTN, 16, 29, 30, 31, 8, 32, " Instruments"},
    {7, BTN, 31, 29, 45, 31, 8, 32, " Samples"},
    {7, BTN, 16, 32, 30, 34, 8, 32, " Stereo"},
    {7, BTN, 31, 32, 45, 34, 8, 32, " Mono"},
    {7, BTN, 16, 35, 30, 37, 8, 32, " Linear"},
    {7, BTN, 31, 35, 45, 37, 8, 32, " Amiga"},
    {7, BTN, 27, 46, 52, 48, 8, 32, "  Save all Preferences"},

    // Help
    BACKGROUND(8), {8, CAP, 0, 0, 0, 0, 0, 0, "Help"},
    {8, BOX, 1, 12, 78, 45, 27, 0, {}},
    {8, BTN, 34, 46, 45, 48, 8, 32, "   Done"},

    // Load Module, Save Module
    MODULE_BROWSER(9, "Load Module (F9)"),
    MODULE_BROWSER(10, "Save Module (F10)"),
    {10, BTN, 69, 12, 77, 14, 8, 32, " VL214"},
    {10, BTN, 69, 15, 77, 17, 8, 32, "  S3M"},
    {10, BTN, 69, 18, 77, 20, 8, 32, " VL2xx"},
    {10, BTN, 69, 21, 77, 23, 8, 32, " VL215"},

    // Main Menu
    {11, BOX, 6, 14, 38, 46, 3, 0, {}},
    {11, BOX, 7, 15, 37, 45, 0, 0, {}},
    {11, LBL, 12, 16, 0, 0, 35, 0, "Main Menu"},
    {11, BTN, 8, 18, 36, 20, 28, 32, " File Menu..."},
    {11, BTN, 8, 21, 36, 23, 28, 32, " Playback Menu..."},
    {11, BTN, 8, 24, 36, 26, 28, 32, " View Patterns        (F2)"},
    {11, BTN, 8, 27, 36, 29, 28, 32, " Sample Menu..."},
    {11, BTN, 8, 30, 36, 32, 28, 32, " Instrument Menu..."},
    {11, BTN, 8, 33, 36, 35, 28, 32, " View Orders/Panning (F11)"},
    {11, BTN, 8, 36, 36, 38, 28, 32, " View Variables      (F12)"},
    {11, BTN, 8, 39, 36, 41, 28, 32, " Message Editor (Shift-F9)"},
    {11, BTN, 8, 42, 36, 44, 28, 32, " Help!                (F1)"},

    // File Menu
    {12, BOX, 25, 16, 54, 39, 1, 0, {}},
    {12, BOX, 26, 17, 53, 38, 0, 0, {}},
    {12, LBL, 30, 18, 0, 0, 35, 0, "File Menu"},
    {12, BTN, 27, 20, 52, 22, 28, 32, " Load...           (F9)"},
    {12, BTN, 27, 23, 52, 25, 28, 32, " New...        (Ctrl-N)"},
    {12, BTN, 27, 26, 52, 28, 28, 32, " Save Current  (Ctrl-S)"},
    {12, BTN, 27, 29, 52, 31, 28, 32, " Save As...       (F10)"},
    {12, BTN, 27, 32, 52, 34, 28, 32, " Shell to DOS  (Ctrl-D)"},
    {12, BTN, 27, 35, 52, 37, 28, 32, " Quit          (Ctrl-Q)"},

    // Playback Menu
    {13, BOX, 25, 16, 59, 48, 1, 0, {}},
    {13, BOX, 26, 17, 58, 47, 0, 0, {}},
    {13, LBL, 31, 18, 0, 0, 35, 0, "Playback Menu"},
    {13, BTN, 27, 20, 57, 22, 28, 32, " Show Infopage          (F5)"},
    {13, BTN, 27, 23, 57, 25, 28, 32, " Play Song         (Ctrl-F5)"},
    {13, BTN, 27, 26, 57, 28, 28, 32, " Play Pattern           (F6)"},
    {13, BTN, 27, 29, 57, 31, 28, 32, " Play from Order  (Shift-F6)"},
    {13, BTN, 27, 32, 57, 34, 28, 32, " Play from Mark/Cursor  (F7)"},
    {13, BTN, 27, 35, 57, 37, 28, 32, " Stop                   (F8)"},
    {13, BTN, 27, 38, 57, 40, 28, 32, " Reinit Soundcard   (Ctrl-I)"},
    {13, BTN, 27, 41, 57, 43, 28, 32, " Driver Screen    (Shift-F5)"},
    {13, BTN, 27, 44, 57, 46, 28, 32, " Calculate Length   (Ctrl-P)"},

    // Sample Menu
    {14, BOX, 25, 23, 57, 37, 1, 0, {}},
    {14, BOX, 26, 24, 56, 36, 0, 0, {}},
    {14, LBL, 30, 25, 0, 0, 35, 0, "Sample Menu"},
    {14, BTN, 27, 27, 55, 29, 28, 32, " Sample List          (F3)"},
    {14, BTN, 27, 30, 55, 32, 28, 32, " Sample Library  (Ctrl-F3)"},
    {14, BTN, 27, 33, 55, 35, 28, 32, " Reload Soundcard (Ctrl-G)"},

    // Instrument Menu
    {15, BOX, 20, 23, 56, 34, 1, 0, {}},
    {15, BOX, 21, 24, 55, 33, 0, 0, {}},
    {15, LBL, 25, 25, 0, 0, 35, 0, "Instrument Menu"},
    {15, BTN, 22, 27, 54, 29, 28, 32, " Instrument List          (F4)"},
    {15, BTN, 22, 30, 54, 32, 28, 32, " Instrument Library  (Ctrl-F4)"},

    // Message Editor: the text box comes before the caption
    BACKGROUND(16),
    {16, BOX, 1, 12, 78, 48, 27, 0, {}},
    {16, CAP, 0, 0, 0, 0, 0, 0, "Message Editor (Shift-F9)"},

    // Pattern Editor Options
    {17, BOX, 10, 18, 69, 43, 3, 0, {}},
    {17, LBL, 28, 19, 0, 0, 32, 0, "Pattern Editor Options"},
    {17, LBL, 28, 23, 0, 0, 32, 0, "Base octave"},
    {17, LBL, 28, 26, 0, 0, 32, 0, "Cursor step"},
    {17, LBL, 22, 29, 0, 0, 32, 0, "Row hilight minor"},
    {17, LBL, 22, 32, 0, 0, 32, 0, "Row hilight major"},
    {17, LBL, 14, 35, 0, 0, 32, 0, "Number of rows in pattern"},
    {17, LBL, 18, 38, 0, 0, 32, 0, "Command/Value columns"},
    {17, BOX, 39, 22, 42, 24, 9, 0, {}},
    {17, BOX, 39, 25, 43, 27, 9, 0, {}},
    {17, BOX, 39, 28, 45, 30, 9, 0, {}},
    {17, BOX, 39, 31, 57, 33, 9, 0, {}},
    {17, BOX, 39, 34, 62, 36, 9, 0, {}},
    {17, BTN, 34, 40, 45, 42, 8, 32, "   Done"},
    {17, BTN, 39, 37, 50, 39, 8, 32, "   Link"},
    {17, BTN, 51, 37, 63, 39, 8, 32, "   Split"},

    // Palette Configuration
    BACKGROUND(18), {18, CAP, 0, 0, 0, 0, 0, 0, "Palette Configuration (Ctrl-F12)"},
    {18, Op::swatches, 0, 0, 0, 0, 0, 0, {}},
    {18, LBL, 57, 25, 0, 0, 32, 0, "Predefined Palettes"},
    {18, BTN, 55, 27, 77, 29, 8, 32, "  Light Blue"},
    {18, BTN, 55, 30, 77, 32, 8, 32, "  Gold"},
    {18, BTN, 55, 33, 77, 35, 8, 32, "  Camouflage"},
    {18, BTN, 55, 36, 77, 38, 8, 32, "  Midnight Tracking"},
    {18, BTN, 55, 39, 77, 41, 8, 32, "  Pine Colours"},
    {18, BTN, 55, 42, 77, 44, 8, 32, "  Soundtracker"},
    {18, BTN, 55, 45, 77, 47, 8, 32, "  Volcanic"},

    // Sample and instrument browsers
    SAMPLE_BROWSER(20, "Load Sample"),
    SAMPLE_BROWSER(21, "Sample Library (Ctrl-F3)"),
    INSTRUMENT_BROWSER(22, "Load Instrument"),
    INSTRUMENT_BROWSER(23, "Instrument Library (Ctrl-F4)"),

    // Keyboard
    BACKGROUND(24), {24, CAP, 0, 0, 0, 0, 0, 0, "Keyboard Information (Ctrl-F1)"},
    {24, BOX, 1, 14, 25, 47, 27, 0, {}},
    {24, BOX, 28, 14, 52, 47, 27, 0, {}},
    {24, LBL, 2, 13, 0, 0, 32, 0, "Keyboard Queue"},
    {24, LBL, 29, 13, 0, 0, 32, 0, "Keypress Table"},
    {24, BTN, 53, 14, 77, 16, 8, 32, " Clear Keyboard Tables"},

    // Dialogs. Set Pattern Length
    {100, BOX, 15, 19, 65, 33, 3, 0, {}},
    {100, LBL, 31, 21, 0, 0, 32, 0, "Set Pattern Length"},
    {100, BOX, 33, 23, 56, 25, 25, 0, {}},
    {100, BOX, 33, 26, 60, 29, 25, 0, {}},
    {100, BTN, 35, 30, 44, 32, 8, 32, "   OK"},
    {100, LBL, 19, 24, 0, 0, 32, 0, "Pattern Length\r\r\r Start Pattern\r   End Pattern"},

    // Volume amplification, and the same window with a narrower field
    {101, BOX, 22, 25, 57, 35, 3, 0, {}},
    {101, LBL, 27, 27, 0, 0, 32, 0, "  Volume Amplification %"},
    {101, BOX, 25, 29, 52, 31, 25, 0, {}},
    {101, BTN, 30, 32, 39, 34, 8, 32, "   OK"},
    {101, BTN, 40, 32, 49, 34, 8, 32, " Cancel"},
    {102, BOX, 22, 25, 57, 35, 3, 0, {}},
    {102, LBL, 27, 27, 0, 0, 32, 0, "  Volume Amplification %"},
    {102, BOX, 32, 29, 44, 31, 25, 0, {}},
    {102, BTN, 30, 32, 39, 34, 8, 32, "   OK"},
    {102, BTN, 40, 32, 49, 34, 8, 32, " Cancel"},

    // Multichannel Selection
    {103, BOX, 7, 18, 72, 42, 3, 0, {}},
    {103, LBL, 29, 19, 0, 0, 35, 0, "Multichannel Selection"},
    {103, BOX, 19, 21, 23, 38, 27, 0, {}},
    {103, BOX, 35, 21, 39, 38, 27, 0, {}},
    {103, BOX, 51, 21, 55, 38, 27, 0, {}},
    {103, BOX, 67, 21, 71, 38, 27, 0, {}},
    {103, BTN, 35, 39, 44, 41, 8, 32, "   OK   "},

    // Undo
    {104, BOX, 16, 21, 63, 36, 3, 0, {}},
    {104, BOX, 19, 23, 60, 34, 27, 0, {}},
    {104, LBL, 38, 22, 0, 0, 35, 0, "Undo"},

    // Enter Value
    {105, BOX, 29, 24, 50, 28, 3, 0, {}},
    {105, LBL, 32, 26, 0, 0, 35, 0, "Enter Value"},
    {105, BOX, 43, 25, 48, 27, 27, 0, {}},

    {106, Op::message, 30, 27, 0, 0, 0, 0, "No data in clipboard"},
    {107, Op::message, 31, 27, 0, 0, 0, 0, "No block is marked"},
    {108, Op::message, 30, 27, 0, 0, 0, 0, "Insufficient memory"},
    {109, Op::message, 30, 27, 0, 0, 0, 0, "Swap blocks overlap"},
    {110, Op::message, 27, 26, 0, 0, 0, 0,
     "      Crash Warning:\r  Pattern Size Mismatch\rFix: Remove corrupted data"},
    {111, Op::message, 28, 27, 0, 0, 0, 0, "Pattern data exceeds 64k"},
    {112, Op::message, 30, 27, 0, 0, 0, 0, "Out of pattern range"},

    // Template error
    {113, BOX, 20, 23, 59, 34, 3, 0, {}},
    {113, LBL, 24, 25, 0, 0, 32, 0,
     "         Template Error\r\rNo note in the top left position\r  of the clipboard on which to\r"
     "       base translations."},
    {113, BTN, 35, 31, 44, 33, 8, 32, "   OK"},

    // Resize Sample
    {114, BOX, 26, 22, 54, 32, 3, 0, {}},
    {114, LBL, 31, 24, 0, 0, 35, 0, "   Resize Sample\r\r\r\xFE\x20New Length"sv},
    {114, BOX, 41, 26, 49, 28, 27, 0, {}},
    {114, BTN, 35, 29, 44, 31, 8, 32, " Cancel"},

    // Sample amplification
    {115, BOX, 9, 25, 69, 35, 3, 0, {}},
    {115, LBL, 27, 27, 0, 0, 32, 0, "  Sample Amplification %"},
    {115, BOX, 12, 29, 64, 31, 25, 0, {}},
    {115, BTN, 30, 32, 39, 34, 8, 32, "   OK"},
    {115, BTN, 40, 32, 49, 34, 8, 32, " Cancel"},

    {116, Op::number, 32, 0, 0, 0, 0, 0, "Swap sample with:", "   Sample"},
    {117, Op::number, 30, 0, 0, 0, 0, 0, "Exchange sample with:", "     Sample"},
    {118, Op::number, 30, 0, 0, 0, 0, 0, "Replace sample with:", "     Sample"},
    {119, Op::same, 101, 0, 0, 0, 0, 0, {}},
    {120, Op::yes_no, 33, 0, 0, 0, 0, 0, "Convert sample?"},
    {121, Op::ask, 34, 0, 0, 0, 0, 0, "Delete sample?", " Cancel"},
    {122, Op::yes_no, 31, 0, 0, 0, 0, 0, "Centralise sample?"},
    {123, Op::ask, 33, 0, 0, 0, 0, 0, "Convert sample?", " Cancel"},
    {124, Op::ask, 35, 0, 0, 0, 0, 0, "Cut sample?", " Cancel"},

    // New Song
    {125, BOX, 21, 20, 58, 38, 3, 0, {}},
    {125, LBL, 36, 21, 0, 0, 35, 0, "New Song"},
    {125, LBL, 23, 24, 0, 0, 32, 0, "   Patterns\r\r\r    Samples\r\r\rInstruments\r\r\r Order List"},
    {125, BTN, 34, 23, 43, 25, 8, 32, "  Keep"},
    {125, BTN, 44, 23, 54, 25, 8, 32, "  Clear"},
    {125, BTN, 34, 26, 43, 28, 8, 32, "  Keep"},
    {125, BTN, 44, 26, 54, 28, 8, 32, "  Clear"},
    {125, BTN, 34, 29, 43, 31, 8, 32, "  Keep"},
    {125, BTN, 44, 29, 54, 31, 8, 32, "  Clear"},
    {125, BTN, 34, 32, 43, 34, 8, 32, "  Keep"},
    {125, BTN, 44, 32, 54, 34, 8, 32, "  Clear"},
    {125, BTN, 27, 35, 38, 37, 8, 32, "    OK"},
    {125, BTN, 40, 35, 51, 37, 8, 32, "  Cancel"},

    {126, Op::number, 29, 0, 0, 0, 0, 0, "Swap instrument with:", "  Instrument"},
    {127, Op::number, 28, 0, 0, 0, 0, 0, "Exchange instrument with:", "   Instrument"},
    {128, Op::number, 28, 0, 0, 0, 0, 0, "Replace instrument with:", "   Instrument"},
    {129, Op::number, 31, 0, 0, 0, 0, 0, " Copy instrument:", "Instrument"},
    {130, Op::ask, 32, 0, 0, 0, 0, 0, "Delete instrument?", " Cancel"},
    {131, Op::ask, 29, 0, 0, 0, 0, 0, "Enable Instrument mode?", " Cancel"},
    {132, Op::ask, 33, 0, 0, 0, 0, 0, "Overwrite file?", " Cancel"},
    {133, Op::message, 31, 27, 0, 0, 0, 0, "Too many samples!"},
    {134, Op::ask, 35, 0, 0, 0, 0, 0, "Delete file?", " Cancel"},
    {135, Op::ask, 29, 0, 0, 0, 0, 0, "Initialise instruments?", "   No"},
    {136, Op::ask, 31, 0, 0, 0, 0, 0, "Clear song message?", " Cancel"},
    {137, Op::message, 29, 27, 0, 0, 0, 0, "Song message too long!"},

    // Loading Stereo Sample
    {138, BOX, 26, 22, 54, 29, 3, 0, {}},
    {138, LBL, 30, 24, 0, 0, 32, 0, "Loading Stereo Sample"},
    {138, BTN, 30, 26, 39, 28, 8, 32, "  Left"},
    {138, BTN, 40, 26, 50, 28, 8, 32, "  Right"},

    {139, Op::ask, 29, 0, 0, 0, 0, 0, "Create host instrument?", "   No"},
    {140, Op::ask, 35, 0, 0, 0, 0, 0, "Save sample?", " Cancel"},
    {141, Op::ask, 31, 0, 0, 0, 0, 0, "Save/Rename sample?", " Cancel"},
    {142, Op::ask, 33, 0, 0, 0, 0, 0, "Discard changes?", " Cancel"},

    // Edit Sample Name
    {143, BOX, 23, 25, 56, 31, 3, 0, {}},
    {143, LBL, 32, 26, 0, 0, 35, 0, "Edit Sample Name"},
    {143, BOX, 26, 28, 53, 30, 27, 0, {}},

    {144, Op::same, 134, 0, 0, 0, 0, 0, {}},
    {146, Op::ask, 30, 0, 0, 0, 0, 0, "Exit Vorlune Dirurez?", " Cancel"},
};

#undef BACKGROUND
#undef INSTRUMENT_HEAD
#undef ENVELOPE_PAGE
#undef ENVELOPE_LOOPS
#undef MODULE_BROWSER
#undef SAMPLE_BROWSER
#undef INSTRUMENT_BROWSER

// Draws a view in the screen encoding, so a carriage return goes back to col on the next row and
// one label can fill a whole column of captions. The attribute is just the starting one, since the
// text may change it.
void label(Canvas& c, int col, int row, int attr, std::string_view s) {
    // Passing the size means the view needs no terminating zero. The bytes must be read as
    // unsigned, or 0xFE and 0xFF would not be recognised as control codes.
    c.encoded(col, row, attr, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The raised style 8 button of the prepared dialogs, with black-index text on background 2
// (attribute 32). For columns 30..39 the inner cells are 31..38, so "OK" after three blanks lands
// on 34 and 35.
void button(Canvas& c, int x1, int y1, int x2, int y2, std::string_view s) {
    // The box has to come first because it fills its inner cells and would wipe out the text.
    c.box(x1, y1, x2, y2, 8);
    label(c, x1 + 1, y1 + 1, 32, s);
}

// Carries out one step by calling the canvas drawing methods, which add the cell origin
// themselves. The page background does not come through here when it is reached from
// Canvas::layout, because that method handles it separately.
void draw(Canvas& c, const Step& s) {
    switch (s.op) {
    case Op::box: c.box(s.x1, s.y1, s.x2, s.y2, s.a); break;
    case Op::label: label(c, s.x1, s.y1, s.a, s.text); break;
    case Op::caption: c.caption(reinterpret_cast<const unsigned char*>(s.text.data()), s.text.size()); break;
    case Op::button:
        // Unlike button() above, style and text attribute come from the step, since the table also
        // has menu buttons in style 28 and the glyph table in style 9 with attribute 13.
        c.box(s.x1, s.y1, s.x2, s.y2, s.a);
        label(c, s.x1 + 1, s.y1 + 1, s.b, s.text);
        break;
    // Goes back through layout() and not draw(), so that the other kind's steps are looked up in
    // the table and drawn in their own order.
    case Op::same: c.layout(s.x1); break;
    case Op::swatches:
        for (int k = 0; k < 16; ++k) {
            // Seven swatches to a column, 27 cells apart and 5 rows high. Colour 0 is at (2,13), 6
            // at (2,43), 7 at (29,13) and 15 at (56,18), so the third column ends at row 22, above
            // the preset list that starts at row 25.
            const int col = 2 + 27 * (k / 7), row = 13 + 5 * (k % 7);
            c.box(col, row, col + 6, row + 4, 11);
        }
        for (int k = 0; k < 16; ++k) {
            const int col = 2 + 27 * (k / 7), row = 13 + 5 * (k % 7);
            // The colour goes into the background half of the attribute: 16 * 15 = 240 is
            // background 15 with foreground 0. Three lines of five blanks cover the inside of the
            // 7 x 5 box, so this must follow the frame loop, which would paint over the colour.
            label(c, col + 1, row + 1, 16 * k, "     \r     \r     ");
        }
        for (int k = 0; k < 16; ++k) {
            const int col = 2 + 27 * (k / 7), row = 13 + 5 * (k % 7);
            // The bar panel touches the swatch at col + 7 and is 11 cells wide, which leaves 9
            // inner cells by 3 rows, one row for each colour component.
            c.box(col + 7, row, col + 17, row + 4, 27);
        }
        break;
    case Op::ask:
        // The window is drawn before its contents, which it would cover. It spans columns 26..54,
        // so its middle is column 40.
        c.box(26, 25, 54, 32, 3);
        // Nothing here centres the text: x1 in the table must do it. "Cut sample?" has 11
        // characters and starts at 35, so it covers 35..45 around column 40. A reworded question
        // needs a new x1.
        label(c, s.x1, 27, 32, s.text);
        button(c, 30, 29, 39, 31, "   OK");
        button(c, 41, 29, 50, 31, s.text2);
        break;
    case Op::yes_no:
        c.box(26, 25, 54, 32, 3);
        label(c, s.x1, 27, 32, s.text);
        // One cell wider to the left than the "OK" button of the question above, so code that
        // finds or highlights these buttons cannot share one rectangle for both.
        button(c, 29, 29, 39, 31, "   Yes");
        button(c, 41, 29, 50, 31, "   No");
        break;
    case Op::message:
        // Starts one column further left than the question window, which puts its middle at 39.5,
        // the same as that of the single button at 35..44.
        c.box(25, 25, 54, 32, 3);
        // Uses the step's own row, unlike the questions with their fixed row 27, so that a text of
        // several lines can start higher and still end above the button.
        label(c, s.x1, s.y1, 32, s.text);
        button(c, 35, 29, 44, 31, "   OK");
        break;
    // The braces confine the string, so a case added after this one would not jump past its
    // construction, which C++ forbids.
    case Op::number: {
        c.box(26, 23, 54, 32, 3);
        std::string text(s.text);
        // Two line breaks move the field name from row 25 to 27. The joined string is a local,
        // which is enough because label() draws it before returning.
        text += "\r\r";
        text += s.text2;
        label(c, s.x1, 25, 32, text);
        // The field names are padded to end at column 40, directly left of this box: "   Sample"
        // from 32 and "  Instrument" from 29 both do. Inside are three cells, 42..44, on row 27. A
        // longer name would have its end overwritten by the border.
        c.box(41, 26, 45, 28, 27);
        button(c, 35, 29, 44, 31, " Cancel");
        break;
    }
    }
}

}  // namespace

// Scans the whole table and draws the matching steps in order. A kind without steps leaves the
// canvas as it was, with no error. It can call itself by way of the "same" operation.
void Canvas::layout(int kind) {
    for (const Step& s : steps) {
        if (s.kind != kind) continue;
        // Matches the exact values of the BACKGROUND macro, the same ones Canvas::box widens to
        // the canvas size. The three places have to change together, or the background falls back
        // to 80 x 50 cells.
        if (s.op == Op::box && s.x1 == 0 && s.y1 == 0 && s.x2 == 79 && s.y2 == 49 && s.a == 4) {
            // The page background covers the whole canvas whatever the origin.
            const int col = origin_col, row = origin_row;
            // With origin_col = 10 the box would begin at canvas column 10, leaving columns 0..9
            // unpainted and pushing its right border off the canvas.
            origin_col = origin_row = 0;
            box(0, 0, 79, 49, 4);
            // The origin has to be back before the next step, because the other boxes and labels
            // of the page are placed relative to it.
            origin_col = col;
            origin_row = row;
            // Skips draw(), which would paint the background a second time with the caller's
            // origin.
            continue;
        }
        draw(*this, s);
    }
}

void Canvas::caption(std::initializer_list<unsigned char> name) { caption(name.begin(), name.size()); }

void Canvas::caption(const unsigned char* name, std::size_t size) {
    std::string title;
    // Stops at a zero byte or at size, whichever comes first. The bytes are copied as they are and
    // later drawn by text(), so control codes such as 13 or 0xFE would appear as glyphs here and
    // not take effect.
    for (std::size_t i = 0; i < size && name[i] != 0; ++i) title += char(name[i]);
    // The divider spans the canvas and the title is centred on it, whatever
    // column origin the caller set for the 80-column panels.
    const int saved = origin_col;
    // The row origin is left in place, so a shifted panel still moves the caption up or down.
    origin_col = 0;
    const int cols = columns();
    // Runs from column 1 to cols - 2 and so spares the first and last column, where the page
    // background has its border.
    for (int col = 1; col <= cols - 2; ++col) glyph(col, 11, 154, 0x21);
    // Drawn after the dots so that the title and its two blanks replace them. For "Help" on 80
    // columns the start is (78 - 4) / 2 + 1 = 38, which puts the word itself on 39..42. A title
    // too long for the canvas is clipped at both ends, by glyph() on the left and text() on the
    // right.
    text((cols - 2 - int(title.size())) / 2 + 1, 11, " " + title + " ", 0x20);
    origin_col = saved;
}

}  // namespace vl::ui
