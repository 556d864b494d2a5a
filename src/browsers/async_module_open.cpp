// The record of a background import: the worker publishes exactly one
// result; a stereo question waits for the UI thread's answer or for the
// cancellation.
#include <cwctype>
#include <fstream>
#include <stdexcept>

#include "browsers/module_browser.hpp"
#include "song/song_import.hpp"

namespace vl {

namespace {

// Unwinds the job from whatever depth it has reached; the worker's handler catches it like any
// other failure and turns its text into the result's message.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("Cancelled") {}
};

}  // namespace

AsyncModuleOpen::AsyncModuleOpen(std::filesystem::path file, std::string member, Job job) {
    if (!job) job = module_import_job();
    // The thread keeps a pointer to this object, so the object must stay at its address until the
    // join in the destructor. The path, member name and job are moved into the thread and do not
    // depend on the caller's arguments.
    worker = std::thread([this, file = std::move(file), member = std::move(member), job = std::move(job)] {
        Result outcome;
        try {
            outcome = job(*this, file, member);
        } catch (const std::exception& e) {
            outcome = Result{};
            outcome.message = e.what();
            // A failed import must carry some text. An archive error with an empty description,
            // for example, arrives here as an empty what() and is reported as "Cancelled".
            if (outcome.message.empty()) outcome.message = "Cancelled";
        }
        // The lock is taken only after the job has returned, because the job locks the same mutex
        // in ask_stereo and check_cancelled.
        std::lock_guard lock(mutex);
        if (result) {
            result->song = std::move(outcome.song);
            result->zip = std::move(outcome.zip);
            result->message = std::move(outcome.message);
        } else {
            result.emplace(std::move(outcome));
        }
    });
}

AsyncModuleOpen::~AsyncModuleOpen() {
    {
        // The flag is set under the mutex so that a worker between testing its wait condition and
        // going to sleep cannot miss the wake-up.
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    wake.notify_all();
    // Blocks until the job ends. A file read or a parse is not interrupted; it stops at its next
    // cancellation check or stereo question. The members must outlive the worker, so the join
    // comes before they are destroyed.
    if (worker.joinable()) worker.join();
    result.reset();
}

VlStereoChannel AsyncModuleOpen::ask_stereo(unsigned sample, const std::array<uint8_t, 80>& header) {
    std::unique_lock lock(mutex);
    // The question, the cleared prompt flag and the dropped answer change under one lock. Without
    // the reset of the answer, the reply for an earlier sample would satisfy the wait at once.
    request = StereoRequest{uint32_t(sample), header};
    prompt_shown = false;
    answer.reset();
    if (cancelled) throw Cancelled();
    wake.wait(lock, [this] { return cancelled || answer.has_value(); });
    // Cancellation wins even when an answer arrived at the same time.
    if (cancelled) throw Cancelled();
    request.reset();
    return *answer;
}

void AsyncModuleOpen::check_cancelled() {
    std::lock_guard lock(mutex);
    if (cancelled) throw Cancelled();
}

}  // namespace vl

// ---- the import's own steps ------------------------------------------------------

namespace vl {

namespace {

constexpr uint64_t archive_file_limit = ModuleZipBrowser::archive_limit;

bool is_archive(const std::filesystem::path& file) {
    // Only the name decides, in any letter case: "SONG.ZIP" counts, while a file called just
    // ".zip" has no extension and does not.
    std::wstring ext = utf16_from_utf8(utf8_of(file.extension()));
    for (wchar_t& c : ext) c = wchar_t(std::towlower(wint_t(c)));
    return ext == L".zip";
}

std::vector<uint8_t> read_file_whole(const std::filesystem::path& file, uint64_t limit) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot read module: missing file or size limit exceeded");
    // Opening at the end makes the position the file size, so the limit is checked before memory
    // is allocated. A file of exactly the limit passes, and an empty one gives an empty buffer.
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > limit)
        throw std::runtime_error("Cannot read module: missing file or size limit exceeded");
    std::vector<uint8_t> bytes(std::size_t(size), 0);
    in.seekg(0);
    if (size > 0) in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in || in.gcount() != size) throw std::runtime_error("Cannot read module");
    return bytes;
}

}  // namespace

AsyncModuleOpen::Result import_module(AsyncModuleOpen& self, const std::filesystem::path& file,
                                      const std::string& member, const SongReader& reader) {
    const bool archive = is_archive(file);
    std::vector<uint8_t> buffer = read_file_whole(file, archive ? archive_file_limit : song_file_limit);
    self.check_cancelled();
    AsyncModuleOpen::Result outcome;
    if (archive) {
        auto chooser = std::make_unique<ModuleZipBrowser>();
        std::string error;
        if (!chooser->open(std::move(buffer), error)) throw std::runtime_error(error);
        // An archive without a chosen member ends the import with the opened browser and no song;
        // with a member, the extracted bytes replace the archive in the buffer and are read like a
        // plain file.
        if (member.empty()) {
            outcome.zip = std::move(chooser);
        } else {
            std::string bytes;
            if (!chooser->read(member, bytes, error)) throw std::runtime_error(error);
            chooser.reset();
            buffer.assign(bytes.begin(), bytes.end());
        }
    }
    self.check_cancelled();
    if (!outcome.zip) {
        // The reader runs on the worker thread, so a stereo question in the callback suspends the
        // parse until it is answered.
        outcome.song = reader(buffer, [&self](unsigned sample, const std::array<uint8_t, 80>& header) {
            return self.ask_stereo(sample, header);
        });
    }
    self.check_cancelled();
    return outcome;
}

AsyncModuleOpen::Job module_import_job(SongReader reader) {
    // An empty reader is replaced here, so the job built below always has one to call.
    if (!reader)
        reader = [](const std::vector<uint8_t>& bytes, const VlStereoCallback& stereo) {
            return load_song(bytes, stereo);
        };
    return [reader = std::move(reader)](AsyncModuleOpen& self, const std::filesystem::path& file,
                                        const std::string& member) {
        return import_module(self, file, member, reader);
    };
}

}  // namespace vl
