#pragma once
// The shell's automation host: the hooks around the compositions and the
// render jobs, behind the dispatcher's one interface. Portable: the parts are
// references to the shell's own state, so tests give their own.
//
// A render job renders a private copy of the song, taken when it starts, on a
// thread of its own through the program's WAV export; the UI thread polls and
// cancels it. Jobs stay registered after they finish, so their status stays
// readable, until a ninth start needs the place or the shell closes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/shell/automation_hooks.hpp"
#include "automation/protocol.hpp"
#include "player/wav_export.hpp"

namespace vl {

struct AutomationRenderJob {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> frames{0};
    // Written by the job's thread before `done`; read only once `done` is seen.
    WavExportResult result;
    std::string message;
    std::thread thread;
    // What the job renders to, so that no second job is started for it.
    std::filesystem::path destination;

    AutomationRenderJob() = default;
    AutomationRenderJob(const AutomationRenderJob&) = delete;
    AutomationRenderJob& operator=(const AutomationRenderJob&) = delete;
    // Cancels and waits for the export to notice.
    ~AutomationRenderJob();
};

using AutomationRenders = std::map<uint32_t, std::unique_ptr<AutomationRenderJob>>;

inline constexpr std::size_t max_render_jobs = 8;

struct AutomationHostParts {
    AutomationShellParts shell;
    AutomationRenders& renders;
    uint32_t& next_job;
    // Starts a job's thread; empty: a plain std::thread.
    std::function<std::thread(std::function<void()> body)> start_thread = {};
};

class AutomationIpcHandlers final : public automation::IpcHandlers {
public:
    explicit AutomationIpcHandlers(AutomationHostParts parts);

    void before_composition(const std::string& method) override;
    void after_composition(const std::string& method, const automation::json::Value& result) override;
    bool automation_enabled() const override;
    bool render_start(const std::string& destination, uint32_t maximum_seconds, uint32_t tail_seconds,
                      std::string& error, uint32_t& job) override;
    bool render_status(unsigned job, automation::json::Value& out) override;
    bool render_cancel(unsigned job) override;

private:
    AutomationShellHooks hooks_;
    AutomationShellParts shell_;
    AutomationRenders& renders_;
    uint32_t& next_job_;
    std::function<std::thread(std::function<void()>)> start_thread_;
};

}  // namespace vl
