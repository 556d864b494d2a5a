#pragma once
// The automation pipe server: one named pipe, one thread that serves one
// client at a time. The serving of a connected client is portable
// (`serve_connection`: frames, the hand-over to the UI thread, deadlines);
// the pipe, its security and its overlapped waits are the Windows side's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "automation/command_queue.hpp"
#include "automation/pipe_protocol.hpp"

namespace vl::automation {

// One connected client's byte stream as the serving loop sees it.
struct PipeConnection {
    // Reads or writes exactly `size` bytes; false when the client has gone,
    // stalls past the step limit or the server stops.
    std::function<bool(char* data, uint32_t size)> read;
    std::function<bool(const char* data, uint32_t size)> write;
    // Waits up to the given time for the server's stop; true once it stops.
    std::function<bool(std::chrono::milliseconds)> wait_stop;
};

// Serves requests one at a time until the connection ends: a failed read or
// write, a length of 0 or above 1048576, a full queue, or stop. Each request
// is posted to `queue` and answered with the handler's reply (an empty or
// oversized one as an internal error), the internal error of an exception it
// threw, or the timeout text when the UI thread did not start it in time.
void serve_connection(const PipeConnection& connection, CommandQueue& queue, const RequestHandler& handler,
                      const PipeLimits& limits);

class PipeServer {
public:
    // Stores them; nothing is opened or started.
    PipeServer(std::string pipe_name, CommandQueue& queue, RequestHandler handler, PipeLimits limits = {});
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer();

    // Creates the pipe (the first instance of its name, the current user's
    // only) and the stop event and starts the pipe thread; false with `error`
    // set when it cannot. Only while not running.
    bool start(std::string& error);
    // Ends the pipe thread promptly, whatever it waits for, and closes the
    // pipe; any number of times; `start` may follow.
    void stop();

private:
    void run();
    // One overlapped operation or the stop event, up to `timeout_ms`.
    bool wait_io(void* overlapped, uint32_t& transferred, uint32_t timeout_ms);
    // Exactly `size` bytes, each step within the step limit.
    bool transfer(void* buffer, uint32_t size, bool write);

    std::string pipe_name_;
    CommandQueue& queue_;
    RequestHandler handler_;
    PipeLimits limits_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    void* pipe_ = nullptr;        // HANDLE
    void* stop_event_ = nullptr;  // HANDLE, manual reset
};

// "\\.\pipe\vl-windows-port-" and this process's id.
std::string default_pipe_name();

}  // namespace vl::automation
