// The protocol's conformance table (fixtures/protocol_table.py): request text
// in, exact reply text out, through the text handler over the real editor and
// session, with a host that records its hook calls and fakes render jobs.
// The expected replies come from Python's own JSON encoder; the ids are taken
// from capabilities replies and checked against the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/protocol.hpp"
#include "automation/session.hpp"
#include "composition_disk.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

using vl::automation::json::Value;

// The dispatcher gets this as its instance id, and run_scenario puts it wherever the table says
// "@INSTANCE@", in requests and expected replies alike.
constexpr const char* kTableInstance = "pid-4242";

// Records every call as one line; refuses renders to busy.wav (with a text)
// and quiet.wav (without one); knows the jobs it started.
struct RecordingHost : vl::automation::IpcHandlers {
    std::vector<std::string> calls;
    bool enabled = true;
    // Text of the exception after_composition raises; empty means it does not throw. A
    // "throw_after" action with no argument clears it again.
    std::string throw_after;
    // Counts from 1 in each scenario, because run_scenario builds a new host. A refused render
    // uses up no number.
    uint32_t next_job = 1;
    std::set<unsigned> jobs;

    void before_composition(const std::string& method) override { calls.push_back("before_composition " + method); }
    void after_composition(const std::string& method, const Value& result) override {
        // Recorded before the throw below, so a '?' step sees the call even when the hook fails.
        calls.push_back("after_composition " + method + " " + Value::dump(result));
        if (!throw_after.empty()) throw std::runtime_error(throw_after);
    }
    bool automation_enabled() const override { return enabled; }
    bool render_start(const std::string& destination, uint32_t maximum_seconds, uint32_t tail_seconds,
                      std::string& error, uint32_t& job) override {
        calls.push_back("render_start " + destination + " " + std::to_string(maximum_seconds) + " " +
                        std::to_string(tail_seconds));
        // Matched as a substring, so a full path ending in the name is refused too. The call is
        // already recorded by then, so refused renders also show up in a '?' step.
        if (destination.find("busy.wav") != std::string::npos) {
            error = "Destination already exists; choose a new WAV filename";
            return false;
        }
        // Returns with `error` exactly as the caller passed it in, which is how a refusal without
        // a text is played.
        if (destination.find("quiet.wav") != std::string::npos) return false;
        job = next_job++;
        jobs.insert(job);
        return true;
    }
    bool render_status(unsigned job, Value& out) override {
        calls.push_back("render_status " + std::to_string(job));
        if (!jobs.count(job)) return false;
        std::string error;
        // A known job is reported as running however often it is asked for; job 1 gives
        // {"job":1,"state":"running"}.
        Value::parse("{\"job\":" + std::to_string(job) + ",\"state\":\"running\"}", out, error);
        return true;
    }
    bool render_cancel(unsigned job) override {
        calls.push_back("render_cancel " + std::to_string(job));
        // The job stays in the set, so cancelling it twice succeeds both times and its status
        // remains "running".
        return jobs.count(job) != 0;
    }
};

struct TableStep {
    // '>' acts on the host or session, '<' holds a request, '=' the exact reply to it, '?' the
    // host calls made since the last '?'. run_scenario fails on anything else.
    char kind;
    std::string text;
    int line;
};

struct TableScenario {
    std::string name;
    std::vector<TableStep> steps;
};

std::vector<TableScenario> read_table(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as stored: a carriage return at a line's end would stay in the
    // text and break the exact comparison.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::vector<TableScenario> scenarios;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A line is a kind, one space and the text, so blank lines are errors. "? " with nothing
        // after it is valid and expects that no host call was made.
        if (line.size() < 2 || line[1] != ' ') throw std::runtime_error("bad table line " + std::to_string(number));
        if (line[0] == '#') {
            scenarios.push_back({line.substr(2), {}});
        } else {
            if (scenarios.empty()) throw std::runtime_error("table step before a scenario");
            scenarios.back().steps.push_back({line[0], line.substr(2), number});
        }
    }
    return scenarios;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: it would match at every position and the loop would
// not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The "document_id" of a reply's result, when it has a result with one.
std::string result_document(const std::string& reply, bool& capabilities) {
    Value v;
    std::string error;
    capabilities = false;
    // An unreadable reply, or one without an object "result" such as an error, gives an empty id
    // and leaves `capabilities` false.
    if (!Value::parse(reply, v, error) || v.kind != Value::object_kind) return {};
    const auto result = v.object.find("result");
    if (result == v.object.end() || result->second.kind != Value::object_kind) return {};
    const auto& members = result->second.object;
    // A reply counts as a capabilities reply when its result has both of these members; the method
    // that was asked for is not looked at.
    capabilities = members.count("instance_id") && members.count("methods");
    const auto id = members.find("document_id");
    return id != members.end() && id->second.kind == Value::string_kind ? id->second.string : std::string();
}

// Plays one scenario on its own editor, session and host, so nothing carries over between
// scenarios. A '<' step only stores the request; each '=' step sends it, so two '=' in a row send
// the same text twice, and a '<' without '=' sends nothing.
void run_scenario(const TableScenario& scenario) {
    vl::PatternEditor editor;
    // The first store of a new editor writes its own header fields (bytes
    // 30..31) into the song; starting from a stored document keeps every
    // revision in the table the work of the requests.
    editor.flush();
    vl::automation::DocumentSession session;
    RecordingHost host;
    bool with_host = true;
    // The dispatcher takes its host pointer when it is built, so "handlers none" has to be found
    // beforehand. The scan ends at the first step that is not an action; a later "handlers" line
    // is skipped by the main loop without effect.
    for (const TableStep& s : scenario.steps) {
        if (s.kind != '>') break;
        if (s.text == "handlers none") with_host = false;
    }
    vl::automation::IpcDispatcher dispatcher(editor, session, kTableInstance, with_host ? &host : nullptr);
    dispatcher.set_disk(vl::test::files_disk());

    // Document ids as decimal text. Both start empty, so "@DOCUMENT@" expands to nothing until a
    // capabilities or "@NEXT@" reply has supplied an id.
    std::string current, previous, request;
    for (const TableStep& s : scenario.steps) {
        SCOPED_TRACE("table line " + std::to_string(s.line));
        const auto fill = [&](std::string text) {
            replace_all(text, "@INSTANCE@", kTableInstance);
            replace_all(text, "@DOCUMENT@", current);
            replace_all(text, "@PREVIOUS@", previous);
            return text;
        };
        if (s.kind == '>') {
            const std::string word = s.text.substr(0, s.text.find(' '));
            // Everything after the first space, further spaces included; empty when the action is
            // a single word.
            const std::string rest = s.text.size() > word.size() ? s.text.substr(word.size() + 1) : "";
            if (word == "handlers") continue;
            if (word == "enabled") host.enabled = rest != "off";
            else if (word == "throw_after") host.throw_after = rest;
            else if (word == "document_id") session.document_id = std::stoull(rest);
            else if (word == "reset") session.reset();
            else FAIL() << "unknown action " << s.text;
        } else if (s.kind == '<') {
            // Filled with the ids known at this step. If a reply changes the document, resending
            // this request still names the old one.
            request = fill(s.text);
        } else if (s.kind == '=') {
            const std::string actual = dispatcher.handle_text(request);
            bool capabilities = false;
            const std::string document = result_document(actual, capabilities);
            if (capabilities) {
                EXPECT_EQ(document, std::to_string(session.document_id));
                current = document;
            }
            std::string expected = s.text;
            // "@NEXT@" marks a reply that moves to a new document: its id must differ from the
            // current one and match the session. If the current id is 5 and the reply says 6,
            // `previous` becomes 5 and `current` 6.
            if (expected.find("@NEXT@") != std::string::npos) {
                EXPECT_NE(document, current);
                EXPECT_EQ(document, std::to_string(session.document_id));
                replace_all(expected, "@NEXT@", document);
                previous = current;
                current = document;
            }
            // Filled after the ids have moved, so on a "@NEXT@" line "@DOCUMENT@" already means
            // the new id and "@PREVIOUS@" the one just left.
            EXPECT_EQ(actual, fill(expected));
        } else if (s.kind == '?') {
            std::string made;
            for (const std::string& call : host.calls) made += (made.empty() ? "" : "|") + call;
            EXPECT_EQ(made, s.text);
            // Cleared so that the next '?' step lists only the calls made after this one.
            host.calls.clear();
        } else {
            FAIL() << "unknown step " << s.kind;
        }
    }
}

TEST(ProtocolTable, RequestsGetTheirExactReplies) {
    const std::filesystem::path folder = vl::test::data_dir() / "automation" / "protocol";
    // "song.save" never replaces a file: a table run before this one left its song.
    std::filesystem::remove(folder / "save" / "table.vl");
    const std::vector<TableScenario> scenarios = read_table(folder / "table.txt");
    // Without this, a table with no scenarios would pass without checking anything.
    ASSERT_FALSE(scenarios.empty());
    for (const TableScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A FAIL inside returns from that scenario only; the ones after it still run.
        run_scenario(scenario);
    }
}

}  // namespace
