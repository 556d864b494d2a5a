/*
 * Renders a copy of the song to a WAV file on a worker thread while the calling thread keeps
 * pumping messages. export_song_wav settles the destination, takes the copy, publishes a
 * WavExportState and starts run_wav_export. Progress and the done flag come back through atomics
 * in that state, and a cancel request goes the other way. The result and the error text are plain
 * members, so they are read only after the join.
 */
#include "app/shell/wav_export_command.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>

#include "app/config/config_text.hpp"
#include "core/error.hpp"
#include "ui/canvas/frames.hpp"

namespace vl {

// Points at a local of export_song_wav, which puts the previous pointer back before that local
// dies, so a reader must not keep the pointer for later.
std::atomic<WavExportState*> active_export{nullptr};

std::filesystem::path default_export_path(const std::filesystem::path& document,
                                          const std::filesystem::path& browser) {
    std::filesystem::path path = document.empty() ? browser / "untitled.wav" : document;
    // Only the last extension is replaced: tune.v2.abc becomes tune.v2.wav.
    path.replace_extension(".wav");
    return path;
}

void check_export_extension(const std::filesystem::path& chosen) {
    std::string extension = chosen.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension != ".wav") throw CoreError("Use the .wav extension for audio export");
}

bool uses_midi_instruments(const VlSong& song) {
    return std::any_of(song.instruments.begin(), song.instruments.end(),
                       [](const InstrumentRecord& record) { return record[60] >= 1 && record[60] <= 17; });
}

WavExportOptions export_options(bool output_protection, bool boundary_declick, int32_t interpolation) {
    WavExportOptions options;
    options.maximum_seconds = 3600;
    options.tail_seconds = 10;
    options.output_protection = output_protection;
    options.boundary_declick = boundary_declick;
    // A value outside 0 to 3 is pulled to the nearer end before the cast, so 7 becomes 3 and -1
    // becomes 0.
    options.interpolation = audio::Interpolation(std::clamp(interpolation, 0, 3));
    return options;
}

void run_wav_export(const WavRenderer& renderer, std::shared_ptr<const VlSong> snapshot,
                    const std::filesystem::path& destination, const WavExportOptions& options,
                    WavExportState& state, const std::function<void()>& finished) {
    try {
        state.result = renderer(
            std::move(snapshot), destination,
            [&state](const WavExportProgress& progress) {
                state.frames.store(progress.frames);
                state.order.store(progress.position.order);
                state.row.store(progress.position.row);
                state.tail.store(progress.in_tail);
                return !state.cancel.load();
            },
            options);
    } catch (const std::exception& error) {
        state.error = error.what();
        // wav_export_status takes an empty error as no failure, so an exception without text is
        // given one.
        if (state.error.empty()) state.error = "unknown error";
    } catch (...) {
        state.error = "unknown error";
    }
    state.done.store(true);
    // Called after done is set, so a loop woken by it finds the flag. It runs outside the try, and
    // an exception leaving the thread body would end the program, so it must not throw.
    if (finished) finished();
}

std::string wav_export_status(const WavExportState& state, const std::filesystem::path& destination) {
    if (!state.error.empty()) return "WAV export failed: " + state.error;
    if (!state.result.cancelled) return "WAV exported: " + dos_label(destination.filename());
    return "WAV export cancelled.";
}

void export_song_wav(PatternEditor& editor, const WavExportHooks& hooks, std::string& status) {
    const std::filesystem::path proposed =
        default_export_path(hooks.document ? hooks.document() : std::filesystem::path(),
                            hooks.browser_folder ? hooks.browser_folder() : std::filesystem::path());
    if (proposed.native().size() > 32767) throw CoreError("Export path is too long");
    const std::filesystem::path destination = hooks.choose(proposed);
    if (destination.empty()) return;
    check_export_extension(destination);

    // The flush comes before the copy. From here on the thread reads only the copy, so the
    // editor's song may change while it renders.
    editor.flush();
    const auto snapshot = std::make_shared<const VlSong>(*editor.song);
    if (hooks.stop_audio) hooks.stop_audio();

    WavExportState state;
    state.uses_midi_instruments = uses_midi_instruments(*snapshot);
    WavExportState* const previous = active_export.exchange(&state);
    std::thread worker;
    bool timer = false;
    // Whatever way the command is left: cancel, stop the timer, join, unpublish.
    struct Finish {
        WavExportState& state;
        std::thread& worker;
        bool& timer;
        const WavExportHooks& hooks;
        WavExportState* previous;
        ~Finish() {
            // The object is declared after state, worker and timer, so this runs while they still
            // exist. Cancel is set before the join so that an early exit by exception does not
            // wait for the whole song to render.
            state.cancel.store(true);
            if (timer && hooks.stop_timer) hooks.stop_timer();
            if (worker.joinable()) worker.join();
            active_export.store(previous);
        }
    } finish{state, worker, timer, hooks, previous};

    const WavRenderer renderer = hooks.renderer ? hooks.renderer : WavRenderer(export_wav);
    worker = std::thread(run_wav_export, renderer, snapshot, destination, hooks.options, std::ref(state),
                         hooks.finished_message);
    if (hooks.start_timer && !hooks.start_timer()) {
        state.cancel.store(true);
        throw CoreError("Cannot start export progress timer");
    }
    timer = true;
    if (hooks.show_progress) hooks.show_progress();
    while (!state.done.load()) {
        // The pump may block until a message comes, so finished_message or the timer has to wake
        // it before the loop can see done.
        if (!hooks.pump()) {
            state.cancel.store(true);
            break;
        }
    }
    if (hooks.stop_timer) hooks.stop_timer();
    timer = false;
    worker.join();
    status = wav_export_status(state, destination);
    if (hooks.refresh) hooks.refresh();
}

bool export_cancel_hit(int column, int row, int columns, int rows) {
    // Takes off the margin that centres the 80 by 50 screen. On 100 by 60 cells the margins are 10
    // and 5, so the button lies at columns 43 to 56 and rows 34 to 36; a smaller canvas has no
    // margin.
    const int c = column - std::max(columns - 80, 0) / 2;
    const int r = row - std::max(rows - 50, 0) / 2;
    return r >= 29 && r <= 31 && c >= 33 && c <= 46;
}

void draw_export_progress(ui::Canvas& canvas, const WavExportState& state) {
    // The division drops the fraction: 100,000 frames show as 2 seconds.
    ui::draw_wav_export(canvas, unsigned(state.frames.load() / 44100), state.order.load(), state.row.load(),
                        state.tail.load(), state.uses_midi_instruments, state.cancel.load());
}

}  // namespace vl
