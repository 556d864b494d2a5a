#pragma once
// The value fields of the sample library's detail panel: thumb bars (also
// those of the sample list page, over its own table), number fields and loop
// toggles, each editing a 96-byte record through a control table. Keys come
// as a key packet and a character word; the pointer sets a bar with packet
// 0x8010 and its x pixel, or steps a number field with '+' or '-'.
#include <cstdint>

#include "ui/pages/browser_bodies.hpp"

namespace vl {

// In a control record (PageControl) the columns after up and down hold the
// targets of Tab and Shift+Tab (`left`, `right`) and of PgUp and PgDn
// (`spare_a`, `spare_b`); -1 is no target.
class SampleBrowserThumb {
public:
    struct Result {
        uint32_t handled = 0;  // 0 no, 1 yes, 2 set by the pointer
        bool changed = false;
        uint32_t next = 0;  // the control focused afterwards
    };

    const PageControl* controls = sample_browser_controls.data();
    uint32_t count = uint32_t(sample_browser_controls.size());
    bool entering = false;  // a typed value is being entered
    uint32_t target = 25;   // the control it is for
    int32_t dragging = -1;  // bar held by the pointer
    char digits[4] = {};    // up to three typed characters

    Result key(uint8_t* record, unsigned control, unsigned packet, unsigned ch);
};

class SampleBrowserNumber {
public:
    struct Result {
        bool handled = false;
        bool changed = false;
        uint32_t next = 0;
    };
    // `caret` is the digit position 0..6 of the seven shown digits.
    static Result key(int& caret, uint8_t* record, unsigned control, unsigned packet, unsigned ch);
};

class SampleBrowserToggle {
public:
    struct Result {
        bool handled = false;
        uint32_t next = 0;
    };
    static Result key(uint8_t* record, unsigned control, unsigned packet, unsigned ch);
};

}  // namespace vl
