#pragma once
// The automation protocol, API version 1: one JSON request in, one reply out.
// The dispatcher checks the envelope, the caller's target (this instance and
// the open document), the host's switch and, for the mutating methods, the
// idempotency key and the expected revision, then runs a snapshot, command,
// composition or render job and wraps the outcome in the reply envelope.
// Every refusal is an error reply; only an exception thrown by a snapshot,
// command, capabilities or render call (or running out of memory) leaves
// `handle`, and the transport answers it.
//
// UI thread only: the editor, the session and the host are touched without
// locks.
#include <array>
#include <cstdint>
#include <string>

#include "util/json.hpp"

namespace vl {
class PatternEditor;
}

namespace vl::automation {

class DocumentSession;
struct Disk;

inline constexpr uint32_t api_version = 1;

// The 19 methods in the order the capabilities list them.
inline constexpr std::array<const char*, 19> method_names = {
    "capabilities",     "song.summary",   "editor.selection", "pattern.read",      "sample.list",
    "instrument.list",  "pattern.apply_edits", "transport.play", "transport.stop", "history.undo",
    "render.start",     "render.status",  "render.cancel",    "library.list",      "song.new",
    "sample.import",    "instrument.create", "song.arrange",  "song.save"};

// What the dispatcher needs of the application: the switch, the hooks around
// the compositions and the render jobs.
class IpcHandlers {
public:
    virtual ~IpcHandlers() = default;
    // Before a composition that changes the document ("song.save" and
    // "library.list" run without it).
    virtual void before_composition(const std::string& method) = 0;
    // After a composition other than "library.list" succeeded, with its
    // result as the composition built it.
    virtual void after_composition(const std::string& method, const json::Value& result) = 0;
    virtual bool automation_enabled() const { return false; }
    // False with `error` set (or left empty) when the job cannot start.
    virtual bool render_start(const std::string& destination, uint32_t maximum_seconds, uint32_t tail_seconds,
                              std::string& error, uint32_t& job) = 0;
    // False for a job the host does not know.
    virtual bool render_status(unsigned job, json::Value& out) = 0;
    virtual bool render_cancel(unsigned job) = 0;
};

class IpcDispatcher {
public:
    // Stores the four; the editor, session and handlers (may be null) belong
    // to the caller and outlive the dispatcher.
    IpcDispatcher(PatternEditor& editor, DocumentSession& session, std::string instance_id, IpcHandlers* handlers);

    // The shell replaces its editor object when a song is opened; later
    // requests read the new one.
    void set_editor(PatternEditor& editor);
    // The disk the compositions use (the host's by default).
    void set_disk(const Disk& disk);

    json::Value handle(const json::Value& request);
    // Request text in, reply text out. Text that is not JSON is answered like
    // a request that is not an object: "bad_request" without "request_id".
    std::string handle_text(const std::string& text);
    // True when the request names this instance and the open document;
    // otherwise false with the error payload written to `error`.
    bool check_identity(const json::Value& request, json::Value& error) const;
    // The result of "capabilities"; observes the document first.
    json::Value method_capabilities();

private:
    json::Value run(const std::string& method, const json::Value& params);
    json::Value run_composition(const std::string& method, const json::Value& params);
    json::Value run_render(const std::string& method, const json::Value& params);

    PatternEditor* editor_;
    DocumentSession& session_;
    std::string instance_id_;
    IpcHandlers* handlers_;
    const Disk* disk_;
};

// A member of `params` as an unsigned 32-bit value: 0 when absent (or when
// `params` is not an object), 4294967295 when it is not a whole number in
// 0..4294967295.
uint32_t unsigned_param(const json::Value& params, const char* name);
// {"error": {"code": code, "message": message}}
json::Value make_error(const std::string& code, std::string message);
// The reply envelope: "api_version" 1; "request_id" echoed when the request
// carries it as a string, null otherwise, absent when `request` is null; and
// the payload's "result" and "error" members, each when present.
json::Value response(const json::Value* request, const json::Value& payload);

}  // namespace vl::automation
