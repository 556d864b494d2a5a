/*
 * Serves one connected client in a loop on the calling thread. Each turn reads a length and that
 * many bytes, posts the request to the queue, waits for its reply and writes that back as one
 * frame. A return at any step ends the connection, and the caller then disconnects the client.
 */
#include "automation/pipe_server.hpp"

#include <future>
#include <memory>
#include <utility>

namespace vl::automation {

void serve_connection(const PipeConnection& connection, CommandQueue& queue, const RequestHandler& handler,
                      const PipeLimits& limits) {
    for (;;) {
        uint8_t length_bytes[4] = {};
        if (!connection.read(reinterpret_cast<char*>(length_bytes), 4)) return;
        const uint32_t length = frame_length(length_bytes);
        // Checked before the length sizes the buffer, so a client's number cannot force an
        // oversized allocation.
        if (!request_length_ok(length)) return;
        std::string request(length, '\0');
        if (!connection.read(request.data(), length)) return;

        auto deferred = std::make_shared<DeferredReply>();
        std::future<std::string> future = deferred->reply.get_future();
        if (!queue.post(deferred_call(deferred, handler, std::move(request)))) return;
        std::string reply;
        if (await_reply(*deferred, future, limits, connection.wait_stop, reply) == ReplyOutcome::stopped) return;
        const std::string frame = reply_frame(reply);
        if (!connection.write(frame.data(), static_cast<uint32_t>(frame.size()))) return;
    }
}

PipeServer::PipeServer(std::string pipe_name, CommandQueue& queue, RequestHandler handler, PipeLimits limits)
    : pipe_name_(std::move(pipe_name)), queue_(queue), handler_(std::move(handler)), limits_(limits) {}

}  // namespace vl::automation
