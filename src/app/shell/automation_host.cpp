/*
 * Serves automation requests to render the song to a WAV file in the background, and passes the
 * composition hooks on to the shell. render_start checks the request, copies the song and starts a
 * thread; render_status and render_cancel then find the job by its number. The request side and
 * the thread share just the job record, through its cancel, frames and done fields, while result
 * and message may be read only once done is set.
 */
#include "app/shell/automation_host.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "app/config/config_text.hpp"

namespace vl {

namespace {

namespace json = automation::json;
namespace fs = std::filesystem;

// The one body of every job's thread. Each job thread touches only its own
// job, the song copy and the texts it was given.
void render_job(AutomationRenderJob* job, std::shared_ptr<const VlSong> song, std::string destination,
                WavExportOptions options) {
    // An exception leaving a thread's body would end the whole program, so failures become the
    // job's message.
    try {
        const fs::path path = path_from_utf8(destination);
        job->result = export_wav(std::move(song), path,
                                 [job](const WavExportProgress& progress) {
                                     job->frames = progress.frames;
                                     // Returning false asks the export to stop; this is where a
                                     // cancel request takes effect.
                                     return !job->cancel.load();
                                 },
                                 options);
    } catch (const std::exception& e) {
        job->message = e.what();
        if (job->message.empty()) job->message = "WAV export failed";
    }
    // Must stay last: render_status reads result and message as soon as it sees done.
    job->done = true;
}

// Whether something, whatever it is, answers to the path.
bool exists_at(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    const fs::file_type type = fs::symlink_status(path, error).type();
    return !error && type != fs::file_type::not_found && type != fs::file_type::none;
}

}  // namespace

// Removing a job waits for its thread, which uses the record through a raw pointer. Setting cancel
// first keeps that wait from lasting for the rest of the render.
AutomationRenderJob::~AutomationRenderJob() {
    cancel = true;
    if (thread.joinable()) thread.join();
}

AutomationIpcHandlers::AutomationIpcHandlers(AutomationHostParts parts)
    : hooks_(parts.shell),
      shell_(parts.shell),
      renders_(parts.renders),
      next_job_(parts.next_job),
      start_thread_(std::move(parts.start_thread)) {}

void AutomationIpcHandlers::before_composition(const std::string& method) { hooks_.before_composition(method); }

void AutomationIpcHandlers::after_composition(const std::string& method, const json::Value& result) {
    hooks_.after_composition(method, result);
}

bool AutomationIpcHandlers::automation_enabled() const { return hooks_.automation_enabled(); }

bool AutomationIpcHandlers::render_start(const std::string& destination, uint32_t maximum_seconds,
                                         uint32_t tail_seconds, std::string& error, uint32_t& job) {
    if (maximum_seconds < 1 || maximum_seconds > 3600 || tail_seconds > 60) {
        error = "Render duration out of range";
        return false;
    }
    const fs::path path = path_from_utf8(destination);
    // Absolute: on Windows a drive and a separator, or a UNC share.
    if (!path.is_absolute() || path.extension() != ".wav") {
        error = "Use an absolute path ending in .wav";
        return false;
    }
    // A destination another job still renders to counts as taken: that job
    // would find the file there when it finishes.
    const fs::path normal = path.lexically_normal();
    // Running jobs are compared by normalised path, so C:\\a\\..\\b.wav and C:\\b.wav count as the
    // same destination.
    bool taken = exists_at(path);
    for (const auto& [id, other] : renders_)
        if (!other->done && other->destination == normal) taken = true;
    if (taken) {
        error = destination_exists_message;
        return false;
    }
    {
        std::error_code ignored;
        if (!fs::is_directory(path.parent_path(), ignored)) {
            error = "Destination folder does not exist";
            return false;
        }
    }
    // Finished jobs are cleared out only when all places are in use, and no more of them than
    // needed. Until then their status can still be asked for.
    if (renders_.size() >= max_render_jobs) {
        for (auto it = renders_.begin(); it != renders_.end() && renders_.size() >= max_render_jobs;)
            it = it->second->done ? renders_.erase(it) : std::next(it);
        if (renders_.size() >= max_render_jobs) {
            error = "Too many concurrent render jobs";
            return false;
        }
    }
    // Stays 0 until a record is about to be stored, which tells the handler below whether there is
    // one to remove.
    uint32_t id = 0;
    try {
        PatternEditor& editor = *shell_.editor;
        // Flushed before the copy, so that the render starts from the editor's current state. The
        // job then works on its own VlSong object.
        editor.flush();
        std::shared_ptr<const VlSong> copy = std::make_shared<const VlSong>(*editor.song);
        auto record = std::make_unique<AutomationRenderJob>();
        record->destination = normal;
        // The pointer stays valid when the unique_ptr moves into the map, as the record itself
        // does not move.
        AutomationRenderJob* raw = record.get();
        id = next_job_;
        // Stored before the thread starts, so a running thread has an owner that will join it.
        renders_.emplace(id, std::move(record));
        ++next_job_;
        WavExportOptions options;
        options.maximum_seconds = maximum_seconds;
        options.tail_seconds = tail_seconds;
        options.output_protection = shell_.desktop_settings.output_protection;
        options.boundary_declick = shell_.desktop_settings.boundary_declick;
        options.interpolation = static_cast<audio::Interpolation>(uint32_t(shell_.desktop_settings.interpolation));
        // The file is put in place only where nothing is by then: a file made
        // meanwhile by anyone else is never overwritten.
        options.replace_existing = false;
        // Mutable, so that the captured song and path can be moved out when the body runs.
        std::function<void()> body = [raw, copy = std::move(copy), destination, options]() mutable {
            render_job(raw, std::move(copy), std::move(destination), options);
        };
        raw->thread = start_thread_ ? start_thread_(std::move(body)) : std::thread(std::move(body));
    } catch (const std::exception& e) {
        // A job whose thread never started would never finish: it does not
        // keep one of the places.
        if (id != 0) {
            const auto it = renders_.find(id);
            if (it != renders_.end() && !it->second->thread.joinable()) renders_.erase(it);
        }
        error = e.what();
        return false;
    }
    job = id;
    return true;
}

// False means the number is unknown, which includes finished jobs that were cleared out for new
// ones.
bool AutomationIpcHandlers::render_status(unsigned job, json::Value& out) {
    const auto it = renders_.find(job);
    if (it == renders_.end()) return false;
    const AutomationRenderJob& j = *it->second;
    // Read once, so done and running cannot contradict each other within one answer. A cancelled
    // job still shows as running until its thread has ended.
    const bool done = j.done.load();
    json::Value status = json::object_value();
    status.object["cancelled"] = json::bool_value(done && j.result.cancelled);
    status.object["done"] = json::bool_value(done);
    status.object["error"] = json::text_value(done ? j.message : std::string());
    status.object["frames"] = json::number_value(static_cast<double>(j.frames.load()));
    status.object["running"] = json::bool_value(!done);
    out = std::move(status);
    return true;
}

// Only raises the flag and does not wait. True means the job was found, even if it had already
// finished.
bool AutomationIpcHandlers::render_cancel(unsigned job) {
    const auto it = renders_.find(job);
    if (it == renders_.end()) return false;
    it->second->cancel = true;
    return true;
}

}  // namespace vl
