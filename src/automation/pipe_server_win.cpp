// The pipe itself: its security, creation, overlapped waits and the thread
// that connects clients. What a connection carries is serve_connection's.
#include <windows.h>
#include <sddl.h>

#include "automation/pipe_server.hpp"

namespace vl::automation {

namespace {

// UTF-8 to UTF-16: the first call only measures, the second fills the buffer. Empty text returns
// early because the API treats a zero length as an error, and text that cannot be converted also
// comes out empty.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// A length of -1 makes the API count the terminator too, so "S-1-5" measures 6 and is cut back to
// 5. A count of 0 is a failure and 1 is an empty string; both return empty.
std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::size_t(n - 1));
    return out;
}

// A token information block read the documented way: its size first.
bool token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::string& block) {
    DWORD size = 0;
    // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER; any other outcome gives
    // no usable size.
    if (GetTokenInformation(token, kind, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    block.assign(size, '\0');
    return GetTokenInformation(token, kind, block.data(), size, &size) != 0;
}

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    std::string out = narrow(text);
    // ConvertSidToStringSidW allocates the text, and the caller has to release it with LocalFree.
    LocalFree(text);
    return out;
}

// The SDDL text of the pipe: this process's user and integrity level.
bool current_user_sddl(std::string& sddl) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    std::string user, label;
    const bool read = token_information(token, TokenUser, user) && token_information(token, TokenIntegrityLevel, label);
    CloseHandle(token);
    if (!read) return false;
    // The SID pointers lead into the two blocks, so the blocks must outlive these calls. The token
    // itself may already be closed, since the blocks hold their own data.
    const std::string user_sid = sid_text(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    const std::string level_sid = sid_text(reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid);
    if (user_sid.empty() || level_sid.empty()) return false;
    sddl = pipe_sddl(user_sid, level_sid);
    return true;
}

}  // namespace

std::string default_pipe_name() { return pipe_name_for_process(GetCurrentProcessId()); }

PipeServer::~PipeServer() { stop(); }

// Keeps the new handles in locals until both exist, then stores them in the members and starts the
// thread. Every failure path releases what was made before it, so a failed start leaves the
// members null.
bool PipeServer::start(std::string& error) {
    std::string sddl;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!current_user_sddl(sddl) ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        error = "Cannot build the current-user pipe security descriptor";
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // The overlapped flag is what lets every connect, read and write be waited for together with
    // the stop event. With a limit of one instance, a second client cannot connect while one is
    // being served.
    HANDLE pipe = CreateNamedPipeW(wide(pipe_name_).c_str(),
                                   PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   max_frame_body, max_frame_body, 0, &attributes);
    LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) {
        error = "Cannot create the automation pipe (another instance may use this name)";
        return false;
    }
    // Manual reset keeps the event signalled once set, so every later wait on the pipe thread sees
    // the stop as well, not just the first one.
    HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_event) {
        CloseHandle(pipe);
        error = "Cannot create pipe stop event";
        return false;
    }
    // The members are set before the thread exists because run reads them without a lock. Clearing
    // the flag here is what allows a start after a stop.
    pipe_ = pipe;
    stop_event_ = stop_event;
    stopping_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        // Starting a thread can throw. The members go back to null so that a later stop does not
        // close these handles a second time.
        CloseHandle(stop_event);
        CloseHandle(pipe);
        pipe_ = nullptr;
        stop_event_ = nullptr;
        throw;
    }
    return true;
}

// The order matters: the flag and the event first release the pipe thread from its waits, the join
// then makes sure it no longer uses the handles, and only after that are they closed. It must not
// be called on the pipe thread, which cannot join itself. The null checks make repeated calls
// harmless.
void PipeServer::stop() {
    stopping_ = true;
    if (stop_event_) SetEvent(stop_event_);
    if (thread_.joinable()) thread_.join();
    if (pipe_) {
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        pipe_ = nullptr;
    }
    if (stop_event_) {
        CloseHandle(stop_event_);
        stop_event_ = nullptr;
    }
}

bool PipeServer::wait_io(void* overlapped, uint32_t& transferred, uint32_t timeout_ms) {
    OVERLAPPED* o = static_cast<OVERLAPPED*>(overlapped);
    // When both handles are signalled the lowest index is reported, so a stop wins over an
    // operation that has just completed.
    HANDLE handles[2] = {stop_event_, o->hEvent};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
    DWORD n = 0;
    if (woke == WAIT_OBJECT_0 + 1) {
        const bool ok = GetOverlappedResult(pipe_, o, &n, FALSE) != 0;
        transferred = n;
        return ok;
    }
    // Stop, the step limit or a failed wait: the operation must be over
    // before its buffer and event go.
    CancelIoEx(pipe_, o);
    // An operation that managed to complete just before the cancel still counts as failed here,
    // and its byte count is dropped.
    GetOverlappedResult(pipe_, o, &n, TRUE);
    return false;
}

// A byte pipe may move less than was asked, so this repeats from the offset reached: a 4-byte read
// that gets 1 byte and then 3 takes done to 1 and then 4. The time limit starts anew with each
// step, so a whole transfer may last longer than one limit.
bool PipeServer::transfer(void* buffer, uint32_t size, bool write) {
    if (size == 0) return true;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{event};
    uint32_t done = 0;
    for (;;) {
        if (stopping_) return false;
        ResetEvent(event);
        OVERLAPPED o{};
        o.hEvent = event;
        char* at = static_cast<char*>(buffer) + done;
        DWORD n = 0;
        const BOOL finished = write ? WriteFile(pipe_, at, size - done, &n, &o) : ReadFile(pipe_, at, size - done, &n, &o);
        uint32_t moved = 0;
        if (finished) {
            if (!GetOverlappedResult(pipe_, &o, &n, FALSE)) return false;
            moved = n;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            if (!wait_io(&o, moved, uint32_t(limits_.io_step.count()))) return false;
        } else {
            return false;
        }
        // A step that moves nothing would leave the offset where it is and could repeat forever,
        // so it ends the transfer.
        if (moved == 0) return false;
        done += moved;
        if (done == size) return true;
    }
}

void PipeServer::run() {
    PipeConnection connection;
    connection.read = [this](char* data, uint32_t size) { return transfer(data, size, false); };
    connection.write = [this](const char* data, uint32_t size) { return transfer(const_cast<char*>(data), size, true); };
    connection.wait_stop = [this](std::chrono::milliseconds wait) {
        return WaitForSingleObject(stop_event_, DWORD(wait.count())) == WAIT_OBJECT_0;
    };
    while (!stopping_) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event) return;
        OVERLAPPED o{};
        o.hEvent = event;
        bool connected = ConnectNamedPipe(pipe_, &o) != 0;
        if (!connected) {
            const DWORD code = GetLastError();
            uint32_t ignored = 0;
            // ERROR_PIPE_CONNECTED means a client arrived before this call, which is as good as a
            // connect. A pending connect has no time limit; besides a client, the stop event ends
            // it.
            connected = code == ERROR_PIPE_CONNECTED || (code == ERROR_IO_PENDING && wait_io(&o, ignored, INFINITE));
        }
        CloseHandle(event);
        if (connected) serve_connection(connection, queue_, handler_, limits_);
        if (stopping_) return;
        // The same pipe instance is used again, and it can accept the next client only after the
        // last one is disconnected.
        DisconnectNamedPipe(pipe_);
    }
}

}  // namespace vl::automation
