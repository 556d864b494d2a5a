// A small client of the automation pipe, run under Wine against the test host
// (pipe_host_win.cpp) or the real program. Prints one line per check and
// "N passed, M failed" at the end; the exit code is 1 when a check failed.
//
// usage:
//   pipe_client.exe PIPE checks SCRATCH   the server's cases and the document
//                                         end to end (SCRATCH: an empty folder)
//   pipe_client.exe PIPE load SEED STEPS  one connection, STEPS bursts of mixed
//                                         requests (seed 1 first lays a known
//                                         pattern down)
//   pipe_client.exe PIPE final STEPS SEED...  the pattern equals every edit sent
//   pipe_client.exe - tracker             the real program: no pipe answers at
//                                         its process's name; posts WM_APP+0x2A
#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "automation/pipe_server.hpp"
#include "util/json.hpp"

namespace {

using vl::automation::json::Value;
namespace json = vl::automation::json;

// Bumped by check() alone and read once, at the end of main, which wants at least one pass as well
// as no failure: a run that checked nothing doesn't count as a success.
int passed = 0, failed = 0;

// Returns its own argument, so that a caller can print a failure and leave early in one
// expression, as the functions below do when no connection opens.
bool check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    // Flushed line by line, so that the results so far are visible even if a later blocking read
    // hangs or the process is killed.
    std::fflush(stdout);
    (ok ? passed : failed)++;
    return ok;
}

std::wstring wide(const std::string& text) {
    // UTF-16 never needs more units than UTF-8 has bytes, so the byte count plus one for the
    // terminator is enough.
    std::wstring out(text.size() + 1, L'\0');
    // The length -1 makes the call convert up to and including the terminator, so n counts it and
    // the resize cuts it off: "abc" gives n = 4 and a length of 3. A failed conversion gives n = 0
    // and an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), int(out.size()));
    out.resize(n > 0 ? std::size_t(n - 1) : 0);
    return out;
}

// A connection to the server; waits while the single instance is busy with
// the previous client.
HANDLE connect(const std::string& name) {
    const std::wstring w = wide(name);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Opened without FILE_FLAG_OVERLAPPED, so every read and write on the handle blocks until
        // the server acts or the connection ends.
        HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        // Tested after the attempt, so the pipe is tried at least once and once more after the
        // last wait.
        if (std::chrono::steady_clock::now() >= until) return INVALID_HANDLE_VALUE;
        WaitNamedPipeW(w.c_str(), 200);
        // WaitNamedPipeW returns at once when no pipe of that name exists yet; without this pause
        // the loop would spin while the host starts.
        Sleep(10);
    }
}

bool write_all(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // A write may take only part of the bytes, hence the loop. Zero bytes written counts as a
        // failure, since the loop could otherwise go round for ever.
        if (!WriteFile(h, bytes.data() + done, DWORD(bytes.size() - done), &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

// True only when exactly size bytes have arrived. If the connection ends halfway it returns false
// and data holds just the part read so far.
bool read_all(HANDLE h, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        if (!ReadFile(h, data + done, DWORD(size - done), &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

// Takes the announced length apart from the body, so that a case can send a header its body
// doesn't match. The length goes out lowest byte first: 1048576 (0x00100000) becomes 00 00 10 00.
std::string frame(const std::string& body, uint32_t length) {
    std::string f;
    for (int i = 0; i < 4; ++i) f.push_back(char(length >> (8 * i) & 0xFF));
    return f + body;
}
std::string frame(const std::string& body) { return frame(body, uint32_t(body.size())); }

// Reads the four length bytes, then exactly that many bytes of body. An announced length of zero
// succeeds with an empty body, with no second read.
bool receive(HANDLE h, std::string& body) {
    uint8_t length[4];
    if (!read_all(h, reinterpret_cast<char*>(length), 4)) return false;
    body.assign(vl::automation::frame_length(length), '\0');
    return body.empty() || read_all(h, body.data(), body.size());
}

// Sends one request and blocks for one reply. A broken connection comes back as a text that is no
// JSON, so comparisons against an expected reply fail instead of the client crashing.
std::string ask(HANDLE h, const std::string& request) {
    std::string reply;
    if (!write_all(h, frame(request)) || !receive(h, reply)) return "<no reply>";
    return reply;
}

// Never reports an error: text that doesn't parse becomes a string value that quotes it. Looking
// up a key in that finds nothing, so callers can chain at() without testing first.
Value parsed(const std::string& text) {
    Value v;
    std::string error;
    if (!Value::parse(text, v, error)) v = json::text_value("<not JSON> " + text);
    return v;
}

// A missing key, or a value that is no object, yields one shared default value, so nested lookups
// need no checks between them. Otherwise the reference points into v, which must outlive it; take
// a copy when v is a temporary.
const Value& at(const Value& v, const char* key) {
    static const Value none;
    if (v.kind != Value::object_kind) return none;
    const auto it = v.object.find(key);
    return it == v.object.end() ? none : it->second;
}

// The document a client addresses, as "capabilities" tells it.
struct Address {
    std::string instance, document;
    // Sent as expected_revision by mutate(), so it must be brought up to date after every change,
    // from the reply or by read(), before the next mutating request.
    uint64_t revision = 0;
    bool read(HANDLE h) {
        const Value reply = parsed(ask(h, R"({"api_version":1,"method":"capabilities","request_id":"cap"})"));
        const Value& result = at(reply, "result");
        instance = at(result, "instance_id").string;
        document = at(result, "document_id").string;
        revision = uint64_t(at(result, "revision").number);
        return !instance.empty() && !document.empty();
    }
    // Joins the parts as they stand, without escaping. params must be a complete JSON object, and
    // any free text in it must have gone through json_text().
    std::string request(const std::string& id, const std::string& method, const std::string& params) const {
        return R"({"api_version":1,"request_id":")" + id + R"(","instance_id":")" + instance +
               R"(","document_id":")" + document + R"(","method":")" + method + R"(","params":)" + params + "}";
    }
    // A mutating request at the current revision.
    std::string mutate(const std::string& id, const std::string& method, const std::string& params) const {
        // Here params is the inside of an object without its braces, or empty. With id e1 and
        // revision 3, empty params give {"request_id":"e1","expected_revision":3}; otherwise a
        // comma and the given members follow the 3. The id stands both here and in the outer
        // request.
        return request(id, method, R"({"request_id":")" + id + R"(","expected_revision":)" + std::to_string(revision) +
                                       (params.empty() ? "" : "," + params) + "}");
    }
};

// Quotes and escapes a string for use inside params; Windows paths need it for their backslashes.
std::string json_text(const std::string& text) { return json::Value::dump(json::text_value(text)); }

// Blocks until the server either ends the connection (true) or sends something (false). In the
// second case one byte of the reply has been consumed, so the handle is no use for receive()
// afterwards.
bool dropped(HANDLE h) {
    char byte;
    DWORD n = 0;
    return !ReadFile(h, &byte, 1, &n, nullptr) || n == 0;
}

// ---------------------------------------------------------------- checks
void server_cases(const std::string& pipe) {
    HANDLE h = connect(pipe);
    if (!check(h != INVALID_HANDLE_VALUE, "a client connects")) return;
    // Two requests written at once, answered in order.
    check(write_all(h, frame("test:mark one") + frame("test:mark two")), "two requests sent together");
    std::string first, second;
    const bool both = receive(h, first) && receive(h, second);
    check(both && first == "marked one" && second == "marked two",
          "two requests on one connection answered in order (" + first + ", " + second + ")");
    // The handle has to be closed before the next connect(), which would otherwise wait for the
    // single instance until its 20 seconds are up.
    CloseHandle(h);

    // The two lengths just outside the accepted range of 1 to 1048576.
    for (const uint32_t length : {0u, 1048577u}) {
        h = connect(pipe);
        // Only the four header bytes are sent, so the server must decide from the length alone,
        // without waiting for a body.
        write_all(h, frame("", length));
        check(dropped(h), "length " + std::to_string(length) + " drops the connection unanswered");
        CloseHandle(h);
        h = connect(pipe);
        check(h != INVALID_HANDLE_VALUE && ask(h, "test:mark after" + std::to_string(length)) ==
                                                "marked after" + std::to_string(length),
              "the next client is served after length " + std::to_string(length));
        CloseHandle(h);
    }

    // The longest request is read whole (the dispatcher answers that it is no JSON).
    h = connect(pipe);
    // Exactly the largest accepted length. Blanks hold no JSON value and don't begin with "test:",
    // so the bad_request answer shows that the request got through to the dispatcher.
    const Value longest = parsed(ask(h, std::string(1048576, ' ')));
    check(at(at(longest, "error"), "code").string == "bad_request", "a request of 1,048,576 bytes is read and answered");
    CloseHandle(h);

    // A client that sends nothing is dropped after one read step (3 s in the host).
    h = connect(pipe);
    const auto connected = std::chrono::steady_clock::now();
    const bool gone = dropped(h);
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connected);
    // The lower bound leaves 100 ms under the 3 s step, because the server may start its clock
    // before this client takes its own time. The upper one is wide enough for a slow machine.
    check(gone && idle.count() >= 2900 && idle.count() < 9000,
          "a silent client is dropped after " + std::to_string(idle.count()) + " ms");
    CloseHandle(h);

    h = connect(pipe);
    // The host only posts the block and answers at once, so the UI thread goes to sleep after this
    // reply. The next request then waits in the queue, and the host's start deadline must be well
    // under 1500 ms for it to time out.
    check(ask(h, "test:block 1500") == "ok", "the host takes the block");
    const std::string late = ask(h, "test:mark late");
    check(late == vl::automation::timeout_reply && late.size() == 82,
          "a UI blocked past the deadline gives the exact 82-byte timeout reply (" + late + ")");
    // Until the UI thread is free again every request times out.
    int pings = 1;
    while (ask(h, "test:mark ping") != "marked ping" && pings < 30) ++pings;
    // An answer to the first request leaves pings at 1, and two timeouts before it leave 3.
    // Reaching 30 counts as a failure whatever the last reply was.
    check(pings < 30, "the UI thread answers again after " + std::to_string(pings) + " request(s)");
    const auto begun = std::chrono::steady_clock::now();
    // Unlike test:block, this sleeps inside the handler. The request has already started by then,
    // so the start deadline no longer applies to it.
    const std::string slow = ask(h, "test:slow 1500");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    check(slow == "slow" && took.count() >= 1500,
          "a request started in time gets its own reply after " + std::to_string(took.count()) + " ms");
    const std::string marks = ask(h, "test:marks");
    // Asked only after the UI thread has answered later requests, so the timed-out one has had its
    // chance to run. Finding "two" from the first connection shows that the list really holds the
    // earlier marks.
    check(marks.find("late") == std::string::npos && marks.find("two") != std::string::npos,
          "the timed-out request never ran (marks: " + marks + ")");
    check(ask(h, "test:throw") == R"({"error":{"code":"internal_error","message":"abc"}})",
          "a throwing handler gives the internal-error object");

    // The pipe's DACL, read back through the client's handle: the current user only.
    PACL dacl = nullptr;
    // Owns the memory that dacl points into. Only this pointer is freed, and not before the last
    // use of dacl in the check's message.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                      nullptr, &descriptor);
    bool user_only = false;
    // A null DACL would mean access for everyone, so it must fail here just as a second entry
    // does.
    if (got == ERROR_SUCCESS && dacl && dacl->AceCount == 1) {
        void* ace = nullptr;
        HANDLE token = nullptr;
        // Receives the TOKEN_USER structure and, behind it in the same buffer, the SID its pointer
        // refers to.
        char user[256];
        DWORD size = 0;
        if (GetAce(dacl, 0, &ace) && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
            GetTokenInformation(token, TokenUser, user, sizeof user, &size)) {
            // The SID is stored inline in the entry: SidStart is its first part, so the address of
            // that member is the address of the SID. The type is tested first because this layout
            // belongs to access-allowed entries.
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            user_only = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                        EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
        }
        if (token) CloseHandle(token);
    }
    check(user_only, "the pipe's DACL names only the current user (status " + std::to_string(got) + ", " +
                         std::to_string(dacl ? dacl->AceCount : 0) + " entries)");
    if (descriptor) LocalFree(descriptor);
    CloseHandle(h);

    // Lives in this process while the host still holds the name, so start() must fail. The empty
    // wake callback and the handler returning "x" are there only to satisfy the constructors.
    vl::automation::CommandQueue queue([] {});
    vl::automation::PipeServer other(pipe, queue, [](const std::string&) { return std::string("x"); });
    std::string error;
    const bool started = other.start(error);
    check(!started && error == "Cannot create the automation pipe (another instance may use this name)",
          "a second server on the name fails (" + error + ")");
}

// Runs on one connection and in a fixed order: the save needs the edit before it, the render needs
// the single order, and song.new comes last because it replaces the song. The test:state requests
// are answered by the test host alone.
void document_cases(const std::string& pipe, const std::string& scratch) {
    HANDLE h = connect(pipe);
    if (!check(h != INVALID_HANDLE_VALUE, "a client connects for the document")) return;
    Address a;
    check(a.read(h), "capabilities name the instance and the document");

    // render.start refusals.
    CreateDirectoryW(wide(scratch + "\\folder.wav").c_str(), nullptr);
    // Leaves an empty file behind; the handle is closed at once so that only the file's existence
    // matters to the render.
    HANDLE f = CreateFileW(wide(scratch + "\\exists.wav").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    struct Refusal {
        std::string destination, message;
    };
    // "C:x.wav" is relative to the current folder of drive C, so it isn't absolute. "upper.WAV"
    // pins down that the ending is matched by case, and "folder.wav" that a folder blocks the name
    // just as a file does.
    const std::vector<Refusal> refusals = {
        {"C:x.wav", "Use an absolute path ending in .wav"},
        {scratch + "\\upper.WAV", "Use an absolute path ending in .wav"},
        {scratch + "\\exists.wav", "Destination already exists; choose a new WAV filename"},
        {scratch + "\\folder.wav", "Destination already exists; choose a new WAV filename"},
        {scratch + "\\missing\\a.wav", "Destination folder does not exist"},
    };
    for (const Refusal& r : refusals) {
        const Value reply = parsed(ask(h, a.request("r", "render.start", R"({"destination":)" + json_text(r.destination) + "}")));
        const Value& error = at(reply, "error");
        check(at(error, "code").string == "render_failed" && at(error, "message").string == r.message,
              "render.start refuses " + r.destination + " (" + at(error, "message").string + ")");
    }

    // Edit a cell, save: the file name and the saved state follow.
    Value reply = parsed(ask(h, a.mutate("e1", "pattern.apply_edits",
                                         R"("cells":[{"row":0,"channel":0,"note":61,"instrument":1,"volume":40}])")));
    check(at(at(reply, "result"), "applied").number == 1, "a cell is edited");
    // The edit has moved the revision on; song.save below is sent with this one.
    a.revision = uint64_t(at(at(reply, "result"), "revision").number);
    Value state = parsed(ask(h, "test:state"));
    check(at(state, "modified").boolean, "the edit marks the document modified");
    const std::string saved = scratch + "\\saved.vl";
    reply = parsed(ask(h, a.mutate("s1", "song.save", R"("destination":)" + json_text(saved))));
    check(at(reply, "error").kind == Value::null_kind, "song.save answers with a result");
    state = parsed(ask(h, "test:state"));
    check(at(state, "file").string == saved && !at(state, "modified").boolean,
          "after song.save the file name is the destination and the song counts as saved (" + at(state, "file").string + ")");
    check(GetFileAttributesW(wide(saved).c_str()) != INVALID_FILE_ATTRIBUTES, "the saved song is on the disk");

    // Render and poll to done: the edited pattern, played once.
    a.read(h);
    // The address was read again just before, since the reply to song.save wasn't used to update
    // the revision.
    reply = parsed(ask(h, a.mutate("o1", "song.arrange", R"("orders":[0])")));
    check(at(at(reply, "result"), "orders").number == 1, "song.arrange gives the song its one order");
    const std::string wav = scratch + "\\render.wav";
    reply = parsed(ask(h, a.request("r1", "render.start", R"({"destination":)" + json_text(wav) + R"(,"maximum_seconds":60})")));
    const double job = at(at(reply, "result"), "job").number;
    check(job >= 1, "render.start gives a job");
    Value status;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls at least once. The sleep stands last in the condition, so it happens only when another
    // round follows; the comma gives the void call a true value. When the 60 seconds run out, the
    // loop ends with done still false and the check below fails.
    do {
        // The assignment copies the result out before the temporary reply is destroyed.
        status = at(parsed(ask(h, a.request("p", "render.status", R"({"job":)" + std::to_string(int(job)) + "}"))), "result");
    } while (!at(status, "done").boolean && std::chrono::steady_clock::now() < until && (Sleep(20), true));
    check(at(status, "done").boolean && !at(status, "cancelled").boolean && at(status, "error").string.empty(),
          "the render ends done, not cancelled, without error (" + json::Value::dump(status) + ")");
    // For information only: the number of frames is printed but not checked.
    std::printf("render frames %.0f\n", at(status, "frames").number);

    // A new song: the file name goes.
    a.read(h);
    reply = parsed(ask(h, a.mutate("n1", "song.new", R"("title":"fresh","discard_current":true)")));
    check(at(reply, "error").kind == Value::null_kind, "song.new answers with a result");
    state = parsed(ask(h, "test:state"));
    // The same field held the saved path a few steps earlier, so an empty string here shows that
    // song.new cleared it.
    check(at(state, "file").string.empty(), "after song.new the file name is empty");
    CloseHandle(h);
}

// ---------------------------------------------------------------- load
struct Cell {
    // Rows run from 0 to 63 and channels from 0 to 7. The member order matters, as cells are built
    // from plain brace lists.
    uint32_t row, channel;
    int note, instrument, volume, effect, param;
};

// The edits of one client, one batch per step, the same in every run.
std::vector<std::vector<Cell>> edits_of(uint32_t seed, int steps) {
    // The load and final runs are separate processes that share only seed and steps, so the
    // numbers come from fixed unsigned arithmetic, which wraps the same way everywhere. Changing a
    // constant or the number of draws changes both sides together.
    uint32_t r = seed * 2654435761u + 12345u;
    const auto next = [&r] {
        r = r * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, and the small remainders
        // taken below would show it, so they are dropped.
        return r >> 8;
    };
    std::vector<std::vector<Cell>> batches;
    for (int s = 0; s < steps; ++s) {
        std::vector<Cell> batch;
        const uint32_t n = 1 + next() % 4;
        while (batch.size() < n) {
            // A brace list is evaluated from left to right, so the seven draws always land in the
            // same members. Function arguments would give no such guarantee.
            Cell c{next() % 64, next() % 8, int(1 + next() % 96), int(1 + next() % 9), int(next() % 65),
                   int(next() % 20), int(next() % 256)};
            // A cell already in the batch is thrown away and drawn again, so no batch edits a cell
            // twice and its result doesn't depend on the order within it. With at most 4 of 512
            // cells taken, the loop soon ends.
            bool again = false;
            for (const Cell& b : batch) again = again || (b.row == c.row && b.channel == c.channel);
            if (!again) batch.push_back(c);
        }
        batches.push_back(batch);
    }
    return batches;
}

std::string cells_json(const std::vector<Cell>& cells) {
    std::string out = "[";
    for (const Cell& c : cells) {
        // The fixed text takes 71 characters and the seven numbers at most 75, so even the widest
        // 32-bit values fit with the terminator.
        char one[160];
        std::snprintf(one, sizeof one, R"(%s{"row":%u,"channel":%u,"note":%d,"instrument":%d,"volume":%d,"effect":%d,"param":%d})",
                      out.size() > 1 ? "," : "", c.row, c.channel, c.note, c.instrument, c.volume, c.effect, c.param);
        out += one;
    }
    return out + "]";
}

void load(const std::string& pipe, uint32_t seed, int steps) {
    HANDLE h = connect(pipe);
    if (!check(h != INVALID_HANDLE_VALUE, "load client " + std::to_string(seed) + " connects")) return;
    Address a;
    if (!check(a.read(h), "load client reads the document")) return;
    // final_pattern() starts from this same blank pattern, so seed 1 has to run before the other
    // seeds; later it would wipe their edits.
    if (seed == 1) {
        std::vector<Cell> blank;
        for (uint32_t row = 0; row < 64; ++row)
            for (uint32_t ch = 0; ch < 8; ++ch) blank.push_back({row, ch, 0, 0, 0, 0, 0});
        const Value reply = parsed(ask(h, a.mutate("base", "pattern.apply_edits", R"("cells":)" + cells_json(blank))));
        a.revision = uint64_t(at(at(reply, "result"), "revision").number);
        check(at(at(reply, "result"), "applied").number == 512, "the known pattern is laid down");
    }
    int requests = 0, wrong = 0;
    std::string first_wrong;
    const auto batches = edits_of(seed, steps);
    for (int s = 0; s < steps; ++s) {
        const std::string id = "c" + std::to_string(seed) + "-" + std::to_string(s) + "-";
        // Must stay in the order in which the frames are appended below, because replies are
        // matched to ids by position.
        const std::vector<std::string> ids = {id + "edit", id + "sum", id + "read", id + "sel", id + "cap"};
        // The only mutating request of the burst: the revision for another one would be known only
        // after this one's reply.
        std::string burst = frame(a.mutate(ids[0], "pattern.apply_edits", R"("cells":)" + cells_json(batches[s])));
        burst += frame(a.request(ids[1], "song.summary", "{}"));
        // The start row stays at 59 or less, so four rows always fit: step 59 reads rows 59 to 62,
        // step 60 starts again at row 0.
        burst += frame(a.request(ids[2], "pattern.read", R"({"row":)" + std::to_string(s % 60) + R"(,"rows":4,"channels":4})"));
        burst += frame(a.request(ids[3], "editor.selection", "{}"));
        burst += frame(a.request(ids[4], "capabilities", "{}"));
        if (!write_all(h, burst)) {
            wrong++;
            break;
        }
        for (std::size_t k = 0; k < ids.size(); ++k) {
            std::string body;
            ++requests;
            if (!receive(h, body)) {
                wrong++;
                first_wrong = "no reply to " + ids[k];
                // The break leaves only the inner loop; setting s to steps ends the outer one too,
                // as no further reply can be expected.
                s = steps;
                break;
            }
            const Value reply = parsed(body);
            const bool ok = at(reply, "request_id").string == ids[k] && at(reply, "result").kind == Value::object_kind;
            if (!ok && first_wrong.empty()) first_wrong = ids[k] + " got " + body.substr(0, 200);
            wrong += ok ? 0 : 1;
            // Taken from the edit's reply, ready for the edit in the next burst.
            if (k == 0) a.revision = uint64_t(at(at(reply, "result"), "revision").number);
        }
    }
    // The count catches a run that broke off early, as each step adds five requests.
    check(wrong == 0 && requests == 5 * steps,
          "load client " + std::to_string(seed) + ": " + std::to_string(requests) +
              " requests, each answered once, in order, with its request_id" +
              (first_wrong.empty() ? "" : " (first wrong: " + first_wrong + ")"));
    CloseHandle(h);
}

void final_pattern(const std::string& pipe, int steps, const std::vector<uint32_t>& seeds) {
    std::map<std::pair<uint32_t, uint32_t>, Cell> expected;
    for (uint32_t row = 0; row < 64; ++row)
        for (uint32_t ch = 0; ch < 8; ++ch) expected[{row, ch}] = {row, ch, 0, 0, 0, 0, 0};
    // A later edit overwrites an earlier one, so the seeds must be given in the order in which
    // their load runs took place, with the same number of steps.
    for (uint32_t seed : seeds)
        for (const auto& batch : edits_of(seed, steps))
            for (const Cell& c : batch) expected[{c.row, c.channel}] = c;
    HANDLE h = connect(pipe);
    Address a;
    if (!check(h != INVALID_HANDLE_VALUE && a.read(h), "the final reader connects")) return;
    const Value result = at(parsed(ask(h, a.request("fin", "pattern.read", R"({"rows":64,"channels":8})"))), "result");
    const Value& cells = at(result, "cells");
    int differ = 0;
    for (const Value& c : cells.array) {
        const Cell& e = expected[{uint32_t(at(c, "row").number), uint32_t(at(c, "channel").number)}];
        // The whole comparison is one true or false, so a cell counts once however many of its
        // values differ.
        differ += at(c, "note").number != e.note || at(c, "instrument").number != e.instrument ||
                  at(c, "volume").number != e.volume || at(c, "effect").number != e.effect ||
                  at(c, "param").number != e.param;
    }
    // The size is needed as well: a failed request gives no cells, and so no differences.
    check(cells.array.size() == 512 && differ == 0,
          "the final pattern equals the edits sent (" + std::to_string(cells.array.size()) + " cells, " +
              std::to_string(differ) + " differ)");
    // Ends the host without waiting for the reply, so this mode has to be the last one run against
    // it.
    write_all(h, frame("test:quit"));
    CloseHandle(h);
}

void tracker() {
    HWND window = FindWindowW(L"VLNativePattern", nullptr);
    if (!check(window != nullptr, "the program's main window is found")) return;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    const std::string name = vl::automation::pipe_name_for_process(process);
    // One attempt, without connect() and its waiting, since the pipe is expected to be missing.
    HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Fetched before CloseHandle or any other call can replace it. Only ERROR_FILE_NOT_FOUND will
    // do: a busy pipe also refuses the open, but it exists.
    const DWORD code = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    check(h == INVALID_HANDLE_VALUE && code == ERROR_FILE_NOT_FOUND,
          "no pipe answers at " + name + " (error " + std::to_string(code) + ")");
    // Shows only that the message was queued; what the program does with it isn't observed here.
    check(PostMessageW(window, WM_APP + 0x2A, 0, 0) != 0, "WM_APP+0x2A is posted to the program");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pipe_client PIPE checks SCRATCH | load SEED STEPS | final STEPS SEED... | - tracker\n");
        return 2;
    }
    // In tracker mode the first argument is just a placeholder and isn't used.
    const std::string pipe = argv[1], mode = argv[2];
    if (mode == "checks" && argc == 4) {
        server_cases(pipe);
        document_cases(pipe, argv[3]);
    } else if (mode == "load" && argc == 5) {
        load(pipe, uint32_t(std::stoul(argv[3])), std::stoi(argv[4]));
    } else if (mode == "final" && argc >= 5) {
        std::vector<uint32_t> seeds;
        for (int i = 4; i < argc; ++i) seeds.push_back(uint32_t(std::stoul(argv[i])));
        final_pattern(pipe, std::stoi(argv[3]), seeds);
    } else if (mode == "tracker") {
        tracker();
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // Exit code 2 is kept for wrong usage, so a caller can tell it from a failed check.
    return failed == 0 && passed > 0 ? 0 : 1;
}
