/*
 * Gives the configuration tests one form to compare in: what the program read and what the
 * fixtures expect both become JSON values, which dump turns into text. load reads an expectation,
 * the small builders make a value from plain data, and preferences_value and desktop_value lay out
 * a whole result. python_read sends a file the program wrote through a separate script and parses
 * its output, so that the program's writing is not checked with its own reader.
 */
#pragma once
// Helpers of the configuration tests: the files and expectations the fixture
// script made, and canonical JSON forms of what the program read, so that the
// two compare as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/config/config_desktop.hpp"
#include "app/config/config_preferences.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace cfgtest {

namespace fs = std::filesystem;
using Value = vl::automation::json::Value;

inline fs::path data() { return vl::test::data_dir() / "app" / "config"; }

// Bad text throws instead of giving a half-filled value, so a damaged fixture or reader output
// ends the test with the parser's message.
inline Value parse(const std::string& text) {
    Value v;
    std::string error;
    if (!Value::parse(text, v, error)) throw std::runtime_error("bad JSON: " + error);
    return v;
}

inline Value load(const std::string& name) { return parse(vl::test::read_text(data() / name)); }

inline Value number(double n) {
    Value v;
    v.kind = Value::number_kind;
    v.number = n;
    return v;
}

inline Value boolean(bool b) {
    Value v;
    v.kind = Value::boolean_kind;
    v.boolean = b;
    return v;
}

inline Value text(const std::string& s) {
    Value v;
    v.kind = Value::string_kind;
    v.string = s;
    return v;
}

inline Value array(std::vector<Value> items = {}) {
    Value v;
    v.kind = Value::array_kind;
    v.array = std::move(items);
    return v;
}

inline Value bytes(std::span<const uint8_t> b) {
    Value v = array();
    for (uint8_t x : b) v.array.push_back(number(x));
    return v;
}

// The characters are viewed as unsigned bytes, so one above 127 becomes a number from 128 to 255
// and not a negative one.
inline Value bytes(const std::string& s) {
    return bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

inline Value object(std::initializer_list<std::pair<const std::string, Value>> members) {
    Value v;
    v.kind = Value::object_kind;
    v.object = members;
    return v;
}

inline std::string dump(const Value& v) { return Value::dump(v); }

// What a loaded VL.CFG gives: directories, palette, Info windows, editor
// settings and envelopes.
inline Value preferences_value(const vl::Preferences& p) {
    // Stays a default-constructed value when the preferences give no window layout, which differs
    // from the empty array of a layout with no windows.
    Value windows;
    if (auto layout = p.info_windows()) {
        windows = array();
        // Just the counted windows are listed; records stored beyond the count do not take part in
        // a comparison.
        for (uint32_t i = 0; i < layout->count; ++i) {
            const auto& w = layout->windows[i];
            windows.array.push_back(
                array({number(w.type), number(w.first), number(w.top), number(w.height)}));
        }
    }
    return object({{"directories", array({bytes(p.directory(0)), bytes(p.directory(1)), bytes(p.directory(2))})},
                   {"palette", bytes(p.palette())},
                   {"windows", windows},
                   {"editor", bytes(p.editor_settings())},
                   {"envelopes", bytes(p.envelopes())}});
}

inline Value desktop_value(const vl::DesktopSettings& s) {
    return object({{"adaptive_layout", boolean(s.adaptive_layout)},
                   {"interface_zoom", number(s.interface_zoom)},
                   {"output_protection", boolean(s.output_protection)},
                   {"boundary_declick", boolean(s.boundary_declick)},
                   {"interpolation", number(s.interpolation)},
                   {"remembered_folders", array({text(s.remembered_folders[0]), text(s.remembered_folders[1]),
                                                 text(s.remembered_folders[2])})},
                   {"audio_backend", text(s.audio_backend)},
                   {"audio_device", text(s.audio_device)},
                   {"buffer_frames", number(s.buffer_frames)},
                   {"automation_enabled", boolean(s.automation_enabled)},
                   {"hold_channel_overload", boolean(s.hold_channel_overload)},
                   {"crt_enabled", boolean(s.crt_enabled)},
                   {"crt_preset", number(s.crt_preset)},
                   {"modern_ui", boolean(s.modern_ui)}});
}

#ifndef _WIN32
// The independent reader's view of a file the program wrote.
inline Value python_read(const std::string& kind, const fs::path& file) {
    const fs::path script = vl::test::source_dir() / "tests" / "app" / "config_formats.py";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' read " + kind + " '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run the reader");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The script's exit status is known once the pipe is closed, so the output is read to its end
    // first; on a refusal it becomes part of the error.
    if (pclose(pipe) != 0) throw std::runtime_error("the reader refused " + file.string() + ": " + out);
    return parse(out);
}
#endif

}  // namespace cfgtest
