/*
 * Builds and measures pipe frames and settles between two threads whether a request runs.
 * deferred_call wraps the request for the UI thread while await_reply polls on the pipe thread;
 * both share a DeferredReply whose state leaves `pending` only once, by compare-exchange. The
 * winner either runs the handler and fills the promise, or cancels the request.
 */
#include "automation/pipe_protocol.hpp"

#include <exception>
#include <utility>

#include "util/json.hpp"

namespace vl::automation {

std::string internal_error_reply(const std::string& message) {
    json::Value inner;
    inner.kind = json::Value::object_kind;
    inner.object["code"].kind = json::Value::string_kind;
    inner.object["code"].string = "internal_error";
    inner.object["message"].kind = json::Value::string_kind;
    inner.object["message"].string = message;
    json::Value reply;
    reply.kind = json::Value::object_kind;
    reply.object["error"] = std::move(inner);
    return json::Value::dump(reply);
}

uint32_t frame_length(const uint8_t* bytes) {
    // Widened before shifting, since a byte of 0x80 or more shifted by 24 would overflow int.
    // Bytes 2C 01 00 00 give 44 + 256 = 300.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

bool request_length_ok(uint32_t length) { return length >= 1 && length <= max_frame_body; }

std::string reply_frame(const std::string& reply) {
    std::string body = reply;
    if (body.empty())
        body = internal_error_reply("Empty reply");
    else if (body.size() > max_frame_body)
        body = internal_error_reply("Reply exceeds " + std::to_string(max_frame_body) + " bytes");
    const auto n = static_cast<uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    // Lowest byte first, the order frame_length reads; the length does not count these four bytes.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
    frame += body;
    return frame;
}

std::string pipe_sddl(const std::string& user_sid, const std::string& integrity_sid) {
    return "D:P(A;;GA;;;" + user_sid + ")S:(ML;;NW;;;" + integrity_sid + ")";
}

std::string pipe_name_for_process(unsigned long process_id) {
    return "\\\\.\\pipe\\vl-windows-port-" + std::to_string(process_id);
}

std::function<void()> deferred_call(std::shared_ptr<DeferredReply> deferred, RequestHandler handler,
                                    std::string request) {
    // A promise cannot be copied but std::function needs a copyable callable, hence the shared
    // pointer.
    return [deferred = std::move(deferred), handler = std::move(handler), request = std::move(request)] {
        int expected = DeferredReply::pending;
        // After a cancel the state is no longer pending, so a late callback returns without
        // touching the handler or the promise.
        if (!deferred->state.compare_exchange_strong(expected, DeferredReply::running)) return;
        try {
            deferred->reply.set_value(handler(request));
        } catch (...) {
            deferred->reply.set_exception(std::current_exception());
        }
    };
}

ReplyOutcome await_reply(DeferredReply& deferred, std::future<std::string>& future, const PipeLimits& limits,
                         const std::function<bool(std::chrono::milliseconds)>& wait_stop, std::string& reply) {
    // Steady clock, so changes to the system time do not move the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limits.start_deadline;
    bool bounded = true;
    for (;;) {
        // Looked at first in each round, so a finished reply wins over a stop or an expired
        // deadline. The zero wait does not block; the pause between rounds is left to wait_stop.
        if (future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) break;
        if (wait_stop(limits.stop_poll)) {
            // A request not yet taken never runs; one running is abandoned.
            int expected = DeferredReply::pending;
            deferred.state.compare_exchange_strong(expected, DeferredReply::cancelled);
            return ReplyOutcome::stopped;
        }
        if (bounded && std::chrono::steady_clock::now() >= deadline) {
            int expected = DeferredReply::pending;
            if (deferred.state.compare_exchange_strong(expected, DeferredReply::cancelled)) {
                reply = timeout_reply;
                return ReplyOutcome::timed_out;
            }
            // The UI thread has started it: its reply comes, however late.
            bounded = false;
        }
    }
    try {
        // get() rethrows what the handler threw, carried over from the UI thread by set_exception.
        reply = future.get();
    } catch (const std::exception& e) {
        reply = internal_error_reply(e.what());
    }
    return ReplyOutcome::answered;
}

}  // namespace vl::automation
