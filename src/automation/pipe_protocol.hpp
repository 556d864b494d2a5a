#pragma once
// What the automation pipe server decides, apart from the pipe itself:
// frames, its own two error replies, the security text of the pipe, its
// time limits, and the hand-over of one request to the UI thread.
//
// A request crosses threads as a `DeferredReply`: the pipe thread posts a
// callback holding it into the command queue and waits; the UI thread runs
// the handler only if it takes the request before the pipe thread gives up.
// One compare-exchange on the state decides, so a request either runs and
// is answered (however late), or times out and never runs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace vl::automation {

class CommandQueue;

// Largest frame body, both directions.
inline constexpr uint32_t max_frame_body = 1048576;

// The server's time limits; tests shorten them.
struct PipeLimits {
    // From the post until the UI thread must have started the request.
    std::chrono::milliseconds start_deadline{10000};
    // Each single read or write step on the pipe.
    std::chrono::milliseconds io_step{10000};
    // How often the reply wait looks at the stop event.
    std::chrono::milliseconds stop_poll{10};
};

// The reply to a request the UI thread did not start in time (82 bytes).
inline constexpr const char* timeout_reply =
    "{\"error\":{\"code\":\"timeout\",\"message\":\"Editor request cancelled before execution\"}}";

// {"error":{"code":"internal_error","message":message}}
std::string internal_error_reply(const std::string& message);

// The 4-byte little-endian length of a frame.
uint32_t frame_length(const uint8_t* bytes);
// Whether a request of that length is read (1..1048576); any other length
// ends the connection.
bool request_length_ok(uint32_t length);
// The frame that answers with `reply`. A reply no frame can carry, empty or
// longer than 1048576 bytes, is answered with an internal error instead, so
// the client always gets a readable reply and the connection stays.
std::string reply_frame(const std::string& reply);

// The pipe's security descriptor: a protected DACL giving the user `user_sid`
// (its string form) all access and nobody else any, and a mandatory label at
// `integrity_sid` (the server's integrity level, e.g. "S-1-16-8192") that
// refuses writes from lower levels.
std::string pipe_sddl(const std::string& user_sid, const std::string& integrity_sid);

// The pipe name of the process with that id.
std::string pipe_name_for_process(unsigned long process_id);

struct DeferredReply {
    static constexpr int pending = 0;
    static constexpr int running = 1;
    static constexpr int cancelled = 2;
    std::atomic<int> state{pending};
    std::promise<std::string> reply;
};

using RequestHandler = std::function<std::string(const std::string&)>;

// The callback the pipe thread posts for one request: runs `handler` on the
// request text only when it takes the request first, and keeps the handler's
// reply or exception in the promise.
std::function<void()> deferred_call(std::shared_ptr<DeferredReply> deferred, RequestHandler handler,
                                    std::string request);

enum class ReplyOutcome { answered, timed_out, stopped };

// The pipe thread's wait for one reply. `wait_stop(d)` waits up to d for the
// stop event and tells whether it is set. `answered`: `reply` holds the
// handler's text, or the internal error built from the exception it threw.
// `timed_out`: the request never started and never will; `reply` is the
// timeout text. `stopped`: nothing is to be written.
ReplyOutcome await_reply(DeferredReply& deferred, std::future<std::string>& future, const PipeLimits& limits,
                         const std::function<bool(std::chrono::milliseconds)>& wait_stop, std::string& reply);

}  // namespace vl::automation
