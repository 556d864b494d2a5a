#pragma once
// Render WAV: a snapshot of the song rendered to a WAV file on a thread of
// its own while the window stays live in a nested message loop. The portable
// part holds the decisions (destination, checks, the shared state, the
// thread body, the command's run with its loop and timer as hooks); the
// window-system unit supplies the save dialog, the timer and the messages.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "editor/pattern_editor.hpp"
#include "player/wav_export.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl {

// Shared between the UI thread and the export thread; published while it runs.
struct WavExportState {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<bool> tail{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> order{0};
    std::atomic<uint32_t> row{0};
    bool uses_midi_instruments = false;
    WavExportResult result;  // written by the thread before done, read after the join
    std::string error;
};

// The export running now, or null (read by the painter and the window procedure).
extern std::atomic<WavExportState*> active_export;

inline constexpr uint32_t wav_export_done_message = 0x8028;  // WM_APP+0x28
inline constexpr uintptr_t wav_export_timer = 3;

// The proposed destination: the document's own path, or "untitled.wav" in
// the module browser folder, with the extension ".wav".
std::filesystem::path default_export_path(const std::filesystem::path& document, const std::filesystem::path& browser);
// "Use the .wav extension for audio export" unless the extension is .wav in any case.
void check_export_extension(const std::filesystem::path& chosen);
// Whether an instrument sends to MIDI channel 1..17 (byte 60): such notes are not in the file.
bool uses_midi_instruments(const VlSong& song);
// The options of the export from the desktop settings.
WavExportOptions export_options(bool output_protection, bool boundary_declick, int32_t interpolation);

// The renderer the thread runs: vl::export_wav, or a stand-in in tests.
using WavRenderer = std::function<WavExportResult(std::shared_ptr<const VlSong>, const std::filesystem::path&,
                                                  const std::function<bool(const WavExportProgress&)>&,
                                                  const WavExportOptions&)>;

// The thread's body: renders, stores the result or the error, sets done and calls `finished`.
void run_wav_export(const WavRenderer& renderer, std::shared_ptr<const VlSong> snapshot,
                    const std::filesystem::path& destination, const WavExportOptions& options,
                    WavExportState& state, const std::function<void()>& finished);

// The status text at the end of the command.
std::string wav_export_status(const WavExportState& state, const std::filesystem::path& destination);

// What the command asks of the window.
struct WavExportHooks {
    std::function<std::filesystem::path()> document;  // the current document's path
    std::function<std::filesystem::path()> browser_folder;
    // The save dialog with the proposed path; empty when cancelled.
    std::function<std::filesystem::path(const std::filesystem::path& proposed)> choose;
    std::function<void()> stop_audio;
    std::function<bool()> start_timer;
    std::function<void()> stop_timer;
    std::function<void()> show_progress;  // invalidate and update at once
    // Runs one message of the nested loop; false on WM_QUIT or an error.
    std::function<bool()> pump;
    std::function<void()> finished_message;  // posted by the thread when it ends
    std::function<void()> refresh;           // caption and a full repaint
    WavRenderer renderer;
    WavExportOptions options;
};

// The command: returns without a word when the dialog is cancelled; failures
// before the start throw; otherwise `status` gets the outcome.
void export_song_wav(PatternEditor& editor, const WavExportHooks& hooks, std::string& status);

// The progress box over the finished page while `state` runs: the whole
// seconds written (frames / 44,100), the position of the last block, the
// tail, the external-MIDI warning and a requested cancel.
void draw_export_progress(ui::Canvas& canvas, const WavExportState& state);

// Whether a click on canvas cell (column, row) of a canvas of `columns` by
// `rows` cells hits the progress box's Cancel button (rows 29..31, columns
// 33..46 of the centred 80 by 50 screen).
bool export_cancel_hit(int column, int row, int columns, int rows);

}  // namespace vl
