#pragma once
// The modal dialogs of the text screen: questions, messages, number prompts
// and the small editors the tracker shows over the current page. A dialog is a
// plain value: the shell builds one, feeds it keys and clicks until `open`
// drops, draws it after the page at every paint, and reads `accepted` and the
// fields of its kind. Coordinates are cells of the 80 x 50 screen.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vl {

class PatternEditor;

namespace ui {
class Canvas;
}

class EditorDialog {
public:
    // One thumb bar of the pattern editor's dialogs: a 16-bit variable of the
    // editor's data segment, the bar's left end and the variable's range.
    struct Thumb {
        uint32_t variable = 0;
        int32_t col = 0;
        int32_t row = 0;
        int32_t min = 0;
        int32_t max = 0;
    };
    // The "Save changes to song?" question.
    struct SaveChanges {};
    // New Song: 1 clear, 0 keep; patterns, samples, instruments, order list.
    struct NewSong {
        uint8_t patterns = 1;
        uint8_t samples = 1;
        uint8_t instruments = 1;
        uint8_t orders = 1;
    };

    bool open = true;
    bool accepted = false;
    // Enter was pressed in an instrument prompt's number field (valid or not).
    bool entered = false;
    PatternEditor* editor = nullptr;
    char name[27] = {};
    bool name_edit = false;
    uint32_t kind = 0;
    uint32_t focus = 0;
    uint8_t clear[4] = {1, 1, 1, 1};
    std::vector<Thumb> thumbs;
    bool typing = false;
    bool percent_bar = false;
    std::string input;
    std::string prompt;
    uint32_t cursor = 0;
    // The length field's digit position; the shell may point it at its own.
    uint32_t* digit_cursor = &cursor;
    uint32_t value = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t sub_kind = 0;

    // The channel last chosen in the "Loading Stereo Sample" prompt (0 left, 1 right).
    static uint32_t stereo_focus_;

    EditorDialog(SaveChanges, PatternEditor& editor);
    EditorDialog(std::array<uint8_t, 26> sample_name, PatternEditor& editor);
    EditorDialog(NewSong flags, PatternEditor& editor);
    // A dialog the emulated pattern editor asks for by number; CoreError
    // "Unknown pattern dialog" for a number it does not have.
    EditorDialog(uint32_t id, PatternEditor& editor);
    // A question or number prompt chosen by its exact text.
    EditorDialog(PatternEditor& editor, std::string prompt, uint32_t value, uint32_t minimum, uint32_t maximum);

    // The digit position points into the dialog itself; copies keep their own.
    EditorDialog(const EditorDialog& other);
    EditorDialog& operator=(const EditorDialog& other);
    ~EditorDialog() = default;

    void key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void character(uint32_t ch);
    void click(int col, int row);
    bool right_click(int col, int row);
    void draw(ui::Canvas& canvas) const;
    // Applies the undo list's selected entry (kind 104) and accepts.
    void accept();

    // Scan codes the dialogs look at (extended keys as 0x80 + scan).
    static constexpr uint32_t esc = 1, backspace = 14, tab = 15, enter = 28, space = 57;
    static constexpr uint32_t up = 200, down = 208, left = 203, right = 205, home = 199, end = 207;

private:
    void reset_fields();
    void finish(bool accept_it);

    // Question families.
    void save_changes_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void yes_no_key(uint32_t scan, uint32_t ch);
    void ok_cancel_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void stereo_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void question_click(int col, int row);
    void question_draw(ui::Canvas& canvas) const;

    // Value editors.
    void name_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    // Appends ch while the name holds fewer than 25 characters.
    void append_to_name(uint32_t ch);
    void new_song_key(uint32_t scan);
    void number_key(uint32_t scan, uint32_t ch);
    void percent_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void instrument_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void length_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void length_digits(uint32_t scan, uint32_t ch, bool plain);
    void thumbs_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt);
    void multichannel_key(uint32_t scan, uint32_t ch, bool shift, bool alt);
    void undo_key(uint32_t scan, bool alt);
    void undo_accept();
    void value_click(int col, int row);
    void value_draw(ui::Canvas& canvas) const;
    void value_box_draw(ui::Canvas& canvas) const;

    uint32_t variable(const Thumb& t) const;
    void set_variable(const Thumb& t, int64_t v);
};

}  // namespace vl
