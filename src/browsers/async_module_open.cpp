// The record of a background import: the worker publishes exactly one
// result; a stereo question waits for the UI thread's answer or for the
// cancellation.
#include <stdexcept>

#include "browsers/module_browser.hpp"

namespace vl {

namespace {

struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("Cancelled") {}
};

}  // namespace

AsyncModuleOpen::AsyncModuleOpen(std::filesystem::path file, std::string member, Job job) {
    worker = std::thread([this, file = std::move(file), member = std::move(member), job = std::move(job)] {
        Result outcome;
        try {
            if (!job) throw std::runtime_error(background_import_not_built);
            outcome = job(*this, file, member);
        } catch (const std::exception& e) {
            outcome = Result{};
            outcome.message = e.what();
            if (outcome.message.empty()) outcome.message = "Cancelled";
        }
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
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    result.reset();
}

VlStereoChannel AsyncModuleOpen::ask_stereo(unsigned sample, const std::array<uint8_t, 80>& header) {
    std::unique_lock lock(mutex);
    request = StereoRequest{uint32_t(sample), header};
    prompt_shown = false;
    answer.reset();
    if (cancelled) throw Cancelled();
    wake.wait(lock, [this] { return cancelled || answer.has_value(); });
    if (cancelled) throw Cancelled();
    request.reset();
    return *answer;
}

void AsyncModuleOpen::check_cancelled() {
    std::lock_guard lock(mutex);
    if (cancelled) throw Cancelled();
}

}  // namespace vl
