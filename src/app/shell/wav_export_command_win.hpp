#pragma once
// Render WAV over the window system: the save dialog, the nested loop, and
// the input filter while an export runs.
#include <windows.h>

#include "app/shell/wav_export_command.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

// What the window-system command works on: the shell's globals.
struct WavExportWindow {
    PatternEditor& editor;
    std::filesystem::path document;
    std::filesystem::path browser;
    WavExportOptions options;
    std::function<void()> stop_audio;  // stop_audio(false)
    std::string& status;
    std::function<void()> refresh;  // title and a repaint of the whole window
};

// Render WAV: the save dialog, then the export with a nested message loop.
void export_song_wav(HWND window, WavExportWindow& context);

// While an export runs, the window procedure asks this first: repaints on the
// thread's message and timer 3, cancels on WM_CLOSE, Enter, Esc and a click on
// Cancel, and swallows every other input. True when the message was taken;
// `drain_midi` is set for a MIDI input message, whose events are to be dropped.
bool wav_export_filter(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const ui::Viewport& viewport,
                       int columns, int rows, bool& drain_midi);

}  // namespace vl
