// The dispatcher around the table: the editor it reads can be replaced, the
// exceptions it lets through or catches, the envelope's own rules for
// payloads no request produces, and the reading of unsigned parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "automation/protocol.hpp"
#include "automation/session.hpp"
#include "editor/pattern_editor.hpp"
#include "util/json.hpp"

namespace {

using vl::PatternEditor;
using vl::automation::DocumentSession;
using vl::automation::IpcDispatcher;
using vl::automation::json::Value;

// Throws instead of asserting, because gtest's ASSERT macros cannot be used in a function that
// returns a value. An escaping exception fails the test.
Value parsed(const std::string& text) {
    Value v;
    std::string error;
    if (!Value::parse(text, v, error)) throw std::runtime_error("bad test JSON: " + error);
    return v;
}

// A request of this instance for the session's document.
std::string addressed(const DocumentSession& session, const std::string& method, const std::string& params = "{}") {
    // The document id is read now, so a request built before the session changes keeps the older
    // id. `params` is pasted in as raw JSON and must be valid by itself.
    return "{\"api_version\":1,\"method\":\"" + method + "\",\"instance_id\":\"pid-9\",\"document_id\":\"" +
           std::to_string(session.document_id) + "\",\"params\":" + params + "}";
}

// Enabled; each operation throws when its flag is set.
struct ThrowingHost : vl::automation::IpcHandlers {
    bool throw_before = false;
    bool throw_render = false;
    bool throw_enabled = false;
    void before_composition(const std::string&) override {
        if (throw_before) throw std::runtime_error("audio would not stop");
    }
    void after_composition(const std::string&, const Value&) override {}
    bool automation_enabled() const override {
        if (throw_enabled) throw std::runtime_error("settings unreadable");
        return true;
    }
    bool render_start(const std::string&, uint32_t, uint32_t, std::string&, uint32_t&) override {
        if (throw_render) throw std::runtime_error("render thread");
        // With the flag clear the render is still refused, and no error text is set.
        return false;
    }
    bool render_status(unsigned, Value&) override {
        if (throw_render) throw std::runtime_error("render status");
        return false;
    }
    bool render_cancel(unsigned) override { return false; }
};

TEST(ProtocolDispatcher, ReadsTheEditorItWasLastPointedAt) {
    // Held by pointer so that it can be destroyed while the dispatcher lives on; a dispatcher
    // still using it would then read a dead object.
    auto first = std::make_unique<PatternEditor>();
    DocumentSession session;
    IpcDispatcher dispatcher(*first, session, "pid-9", nullptr);

    // The shell opens a song into a new editor, points the dispatcher at it,
    // destroys the old one and resets the session.
    auto second = std::make_unique<PatternEditor>();
    second->song->title = "Second song";
    second->flush();
    dispatcher.set_editor(*second);
    first.reset();
    session.reset();

    const Value summary = parsed(dispatcher.handle_text(addressed(session, "song.summary")));
    EXPECT_EQ(summary.object.at("result").object.at("title").string, "Second song");

    // Built after the reset, so it carries the session's present document id.
    const std::string edit = addressed(
        session, "pattern.apply_edits",
        R"({"request_id":"e1","expected_revision":1,"cells":[{"row":3,"channel":4,"note":61,"instrument":2}]})");
    const Value applied = parsed(dispatcher.handle_text(edit));
    ASSERT_TRUE(applied.object.count("result")) << Value::dump(applied);
    // Read from the editor itself rather than the reply, which shows that the write reached the
    // second editor: byte 0 of the cell holds the note, byte 1 the instrument.
    EXPECT_EQ(second->cell(3, 4)[0], 61);
    EXPECT_EQ(second->cell(3, 4)[1], 2);
}

// Exceptions from the render hooks, from the editor's own callback and from automation_enabled
// pass through handle_text to its caller. This differs from before_composition, whose exception
// the next test gets back as an error reply.
TEST(ProtocolDispatcher, SnapshotCommandAndRenderExceptionsLeaveHandle) {
    PatternEditor editor;
    DocumentSession session;
    ThrowingHost host;
    IpcDispatcher dispatcher(editor, session, "pid-9", &host);

    host.throw_render = true;
    EXPECT_THROW(dispatcher.handle_text(addressed(session, "render.start", R"({"destination":"C:\\a.wav"})")),
                 std::runtime_error);
    EXPECT_THROW(dispatcher.handle_text(addressed(session, "render.status", R"({"job":1})")), std::runtime_error);

    editor.stop_playback = [] { throw std::runtime_error("device lost"); };
    EXPECT_THROW(dispatcher.handle_text(addressed(session, "transport.stop")), std::runtime_error);

    // Set last, because every source here throws the same type: set earlier, it could satisfy the
    // checks above in place of the exception they are about.
    host.throw_enabled = true;
    EXPECT_THROW(dispatcher.handle_text("{\"api_version\":1,\"method\":\"capabilities\"}"), std::runtime_error);
}

// The hook's exception becomes a composition_failed reply carrying its text, and the request can
// then be repeated unchanged.
TEST(ProtocolDispatcher, AHookThrowingBeforeTheCompositionLeavesTheSongAlone) {
    PatternEditor editor;
    editor.flush();
    DocumentSession session;
    ThrowingHost host;
    host.throw_before = true;
    IpcDispatcher dispatcher(editor, session, "pid-9", &host);
    const std::string arrange =
        addressed(session, "song.arrange", R"({"orders":[0,0,0],"request_id":"a","expected_revision":1})");
    // The "request_id" in the reply is null although the request has "a": that one sits inside
    // "params", while the envelope copies a member of the request's top level.
    EXPECT_EQ(dispatcher.handle_text(arrange),
              R"({"api_version":1,"error":{"code":"composition_failed","message":"audio would not stop"},)"
              R"("request_id":null})");
    EXPECT_EQ(editor.song->orders[0], vl::order_end);
    // Nothing took effect, so the key is still free.
    host.throw_before = false;
    // The very same text is sent again, with key "a" and expected revision 1, so a result shows
    // that the failure used up neither. 3 is the length of the order list sent.
    EXPECT_EQ(parsed(dispatcher.handle_text(arrange)).object.at("result").object.at("orders").number, 3);
}

// The pattern has 200 * 64 = 12800 cells, so a reply of 1048576 bytes leaves under 82 bytes for
// each. Half the pattern, 6400 cells, has about 163 bytes for each.
TEST(ProtocolDispatcher, AWholePatternPastTheFrameIsReadInTheAdvisedParts) {
    // 200 rows whose every cell takes the most digits a cell can.
    PatternEditor editor;
    vl::VlPattern wide = vl::blank_pattern(200);
    for (auto& c : wide.cells) c = {255, 255, 255, 255, 255};
    // Becomes pattern 1, the number `read` asks for, behind the pattern a new editor already has.
    editor.song->patterns.push_back(wide);
    DocumentSession session;
    IpcDispatcher dispatcher(editor, session, "pid-9", nullptr);
    const auto read = [&](unsigned row, unsigned rows, unsigned channel, unsigned channels) {
        return dispatcher.handle_text(addressed(session, "pattern.read",
                                                "{\"pattern\":1,\"row\":" + std::to_string(row) +
                                                    ",\"rows\":" + std::to_string(rows) + ",\"channel\":" +
                                                    std::to_string(channel) + ",\"channels\":" +
                                                    std::to_string(channels) + "}"));
    };

    const std::string whole = read(0, 200, 0, 64);
    // The refusal is sent as a reply too, so it must fit in a frame itself.
    ASSERT_LE(whole.size(), 1048576u);
    const Value refused = parsed(whole);
    ASSERT_TRUE(refused.object.count("error")) << whole.substr(0, 200);
    EXPECT_EQ(refused.object.at("error").object.at("code").string, "invalid_params");
    const std::string message = refused.object.at("error").object.at("message").string;
    // Only these fragments are looked for, so the rest of the wording may change. They give the
    // limit, the two ways to halve the read and the parameters to move on with.
    for (const char* told : {"1048576", "100 rows", "32 channels", "\"row\"", "\"channels\""})
        EXPECT_NE(message.find(told), std::string::npos) << told << " missing from: " << message;

    // The parts the message advises each fit a frame, and together hold every cell.
    struct Part {
        // In the order of `read`'s arguments: first row, row count, first channel, channel count.
        unsigned row, rows, channel, channels;
    };
    // One split by rows and one by channels, each of two parts with 6400 cells.
    for (const auto& parts : {std::vector<Part>{{0, 100, 0, 64}, {100, 100, 0, 64}},
                              std::vector<Part>{{0, 200, 0, 32}, {0, 200, 32, 32}}}) {
        std::size_t cells = 0;
        for (const Part& p : parts) {
            const std::string text = read(p.row, p.rows, p.channel, p.channels);
            EXPECT_LE(text.size(), 1048576u);
            const Value part = parsed(text);
            ASSERT_TRUE(part.object.count("result")) << text.substr(0, 200);
            for (const Value& c : part.object.at("result").object.at("cells").array) {
                EXPECT_EQ(c.object.at("volume").number, 255);
                ++cells;
            }
        }
        // Summed over both parts of a split, so a part that came back short fails here even if it
        // was well formed.
        EXPECT_EQ(cells, 200u * 64);
    }
}

TEST(ProtocolEnvelope, CopiesWhicheverMembersThePayloadHas) {
    const Value request = parsed(R"({"request_id":"q7","method":"x"})");
    struct Case {
        const char* payload;
        // Null stands for a reply to no request at all; the envelope then has no "request_id"
        // member, rather than a null one.
        const Value* request;
        const char* reply;
    };
    // Only "result" and "error" are taken from the payload, both if both are there. A "result" of
    // null is still copied, since the member exists, and a payload that is not an object leaves
    // the bare envelope.
    const Case cases[] = {
        {R"({"result":{"a":1},"error":{"code":"c","message":"m"}})", &request,
         R"({"api_version":1,"error":{"code":"c","message":"m"},"request_id":"q7","result":{"a":1}})"},
        {R"([1,2])", &request, R"({"api_version":1,"request_id":"q7"})"},
        {R"({"other":1})", &request, R"({"api_version":1,"request_id":"q7"})"},
        {R"({"result":null})", nullptr, R"({"api_version":1,"result":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(Value::dump(vl::automation::response(c.request, parsed(c.payload))), c.reply);
    }
    // An array that merely contains the text "request_id" has no such member. There is a request,
    // though, so the reply says null instead of leaving the member out.
    const Value not_object = parsed("[\"request_id\"]");
    EXPECT_EQ(Value::dump(vl::automation::response(&not_object, parsed("{}"))),
              R"({"api_version":1,"request_id":null})");
    // make_error gives only the payload; "api_version" and "request_id" are added when it goes
    // through `response`.
    EXPECT_EQ(Value::dump(vl::automation::make_error("timeout", "late")),
              R"({"error":{"code":"timeout","message":"late"}})");
}

TEST(ProtocolParams, UnsignedParametersReadZeroWhenAbsentAndAllOnesWhenMalformed) {
    // The largest 32-bit value doubles as the mark for malformed input, so a caller cannot tell a
    // genuine 4294967295 from an error; 4294967294 is the largest number that reads as itself.
    constexpr uint32_t bad = 4294967295u;
    struct Case {
        const char* params;
        uint32_t expected;
    };
    // Absent and null differ: a missing "n" reads 0, a null one is malformed. Params that are not
    // an object have no "n" and so also read 0, as [3] and "n" show.
    const Case cases[] = {
        {R"({})", 0},
        {R"({"n":0})", 0},
        {R"({"n":-0})", 0},
        {R"({"n":7})", 7},
        {R"({"n":4294967294})", 4294967294u},
        {R"({"n":4294967295})", bad},
        {R"({"n":4294967296})", bad},
        {R"({"n":-1})", bad},
        {R"({"n":1.5})", bad},
        {R"({"n":1e300})", bad},
        {R"({"n":"3"})", bad},
        {R"({"n":true})", bad},
        {R"({"n":null})", bad},
        {R"({"n":[3]})", bad},
        {R"([3])", 0},
        {R"("n")", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(vl::automation::unsigned_param(parsed(c.params), "n"), c.expected);
    }
    // JSON has no way to write these, so they are put into a parsed value by hand. Converting them
    // straight to an integer is undefined in C++, so the range has to be checked first.
    for (const double n : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        // Parsing a 0 first makes "n" a member of number kind, so only its value is unusual.
        Value params = parsed(R"({"n":0})");
        params.object["n"].number = n;
        EXPECT_EQ(vl::automation::unsigned_param(params, "n"), bad);
    }
}

}  // namespace
