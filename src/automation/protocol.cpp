/*
 * Answers one automation request given as JSON text with one reply as JSON text. handle_text
 * parses and limits the size, handle checks version, identity and permission, and run carries out
 * the named method on the editor, passing composition and render methods to their own functions.
 * Each of these yields a payload holding either a result or an error, which response wraps in the
 * envelope. The session carries the document id, the revision and the request keys already used,
 * and it is brought up to date by observing the editor. Nothing here takes a lock, so calls must
 * not overlap each other or other use of the editor.
 */
#include "automation/protocol.hpp"

#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "automation/commands.hpp"
#include "automation/composition.hpp"
#include "automation/pipe_protocol.hpp"
#include "automation/session.hpp"
#include "automation/snapshot.hpp"
#include "editor/pattern_editor.hpp"

namespace vl::automation {
namespace {

using json::Value;
using json::object_value;
using json::text_value;
using json::number_value;
using json::bool_value;

// Marks a number that is missing its proper form. It is also the largest 32-bit value, so a client
// that really sends 4294967295 cannot be told apart from one that sends nonsense.
constexpr uint32_t malformed = 4294967295u;
constexpr uint32_t default_maximum_seconds = 3600;
constexpr uint32_t default_tail_seconds = 10;
constexpr uint32_t max_tail_seconds = 60;
constexpr uint32_t max_cell_byte = 255;





// Ids travel as text because a JSON number is held as a double, which is exact only up to 2^53:
// 9007199254740993 would come back as 9007199254740992.
Value id_value(uint64_t id) { return text_value(std::to_string(id)); }

// Returns null for a value that is not an object as well as for an absent name, so callers can
// probe unchecked input. The pointer leads into the given object and is good only while that
// object lives and keeps the member.
const Value* member(const Value& object, const char* name) {
    if (object.kind != Value::object_kind) return nullptr;
    const auto it = object.object.find(name);
    return it == object.object.end() ? nullptr : &it->second;
}

// An absent member and one of another type both give null, so callers cannot distinguish the two.
const std::string* text_member(const Value& object, const char* name) {
    const Value* v = member(object, name);
    return v && v->kind == Value::string_kind ? &v->string : nullptr;
}

// The counterpart of make_error: response looks for exactly these two member names, "result" and
// "error".
Value result_payload(Value result) {
    Value payload = object_value();
    payload.object["result"] = std::move(result);
    return payload;
}

// The failure of a snapshot or transport function, or of an edit batch for
// another reason than a stale revision or a repeated key.
template <typename T>
Value status_error(const ApiResult<T>& r) {
    return make_error("invalid_params", r.message);
}

// An idempotency key of 1..64 bytes.
const std::string* idempotency_key(const Value& params) {
    const std::string* key = text_member(params, "request_id");
    if (!key || key->empty() || key->size() > max_request_id_length) return nullptr;
    return key;
}

// A render duration: the default only when the member is absent.
uint32_t seconds_param(const Value& params, const char* name, uint32_t fallback) {
    // A member that is present but malformed is not replaced by the default. A tail_seconds of 2.5
    // becomes 4294967295 and then fails the range check in run_render.
    return member(params, name) ? unsigned_param(params, name) : fallback;
}

// These names go to run_composition, which treats all of them except library.list as changes that
// need a request key and the current revision. A name added here gets those checks too.
bool is_composition(const std::string& method) {
    return method == "library.list" || method == "song.new" || method == "sample.import" ||
           method == "instrument.create" || method == "song.arrange" || method == "song.save";
}

// The order is a contract: it must match the byte order of a cell in pattern.read and the slots
// array in pattern.apply_edits, both of which are indexed alongside it.
const char* const cell_fields[] = {"note", "instrument", "volume", "effect", "param"};

}  // namespace

// Absent gives 0, while anything but a whole number in range gives the malformed mark: 12 gives
// 12, but 2.5, -1 and the string "12" give 4294967295. Callers therefore have to range-check the
// result or pass it to something that does.
uint32_t unsigned_param(const Value& params, const char* name) {
    const Value* v = member(params, name);
    if (!v) return 0;
    if (v->kind != Value::number_kind) return malformed;
    const double n = v->number;
    // The range is tested before the cast, because converting a double that does not fit in
    // uint32_t is undefined.
    if (!std::isfinite(n) || n < 0 || n > 4294967295.0 || n != std::floor(n)) return malformed;
    return static_cast<uint32_t>(n);
}

Value make_error(const std::string& code, std::string message) {
    Value inner = object_value();
    inner.object["code"] = text_value(code);
    inner.object["message"] = text_value(std::move(message));
    Value payload = object_value();
    payload.object["error"] = std::move(inner);
    return payload;
}

// Builds the envelope around a payload. A null request leaves request_id out, for input that is
// not an object; a request without a string id gets the member with a default Value. This is the
// id at the top level of the request, not the request_id inside params that guards against
// repeated changes.
Value response(const Value* request, const Value& payload) {
    Value envelope = object_value();
    envelope.object["api_version"] = number_value(api_version);
    if (request) {
        const std::string* id = text_member(*request, "request_id");
        envelope.object["request_id"] = id ? text_value(*id) : Value();
    }
    if (const Value* result = member(payload, "result")) envelope.object["result"] = *result;
    if (const Value* error = member(payload, "error")) envelope.object["error"] = *error;
    return envelope;
}

// The editor is kept by address, so it must outlive the dispatcher or be replaced through
// set_editor first. A null handlers pointer is allowed and means there is no host: automation then
// counts as enabled and render methods are unavailable.
IpcDispatcher::IpcDispatcher(PatternEditor& editor, DocumentSession& session, std::string instance_id,
                             IpcHandlers* handlers)
    : editor_(&editor), session_(session), instance_id_(std::move(instance_id)), handlers_(handlers),
      disk_(&host_disk()) {}

// Changes only the pointer. The session keeps its document id, revision and remembered keys until
// something else updates them.
void IpcDispatcher::set_editor(PatternEditor& editor) { editor_ = &editor; }

void IpcDispatcher::set_disk(const Disk& disk) { disk_ = &disk; }

// Text that does not parse is answered without a request_id, since there is none to echo. The size
// can be judged only after the reply is dumped, so the method has already run by then, and an
// oversized reply does not mean that nothing was done.
std::string IpcDispatcher::handle_text(const std::string& text) {
    Value request;
    std::string error;
    if (!Value::parse(text, request, error))
        return Value::dump(response(nullptr, make_error("bad_request", "Request is not valid JSON: " + error)));
    std::string reply = Value::dump(handle(request));
    if (reply.size() <= max_frame_body) return reply;
    // No frame carries it, and a bare internal error would leave the client
    // guessing. A whole pattern of 200 rows and 64 channels comes to about
    // 1.1 MB; 100 rows of 64 channels, or 200 rows of 32, stay near half the
    // frame whatever the cells hold.
    const std::string* method = text_member(request, "method");
    const std::string limit = std::to_string(max_frame_body);
    if (method && *method == "pattern.read")
        return Value::dump(response(
            &request, make_error("invalid_params",
                                 "The cells come to " + std::to_string(reply.size()) + " bytes, past the " + limit +
                                     "-byte reply limit; read the pattern in parts of at most 100 rows (\"row\", "
                                     "\"rows\") or 32 channels (\"channel\", \"channels\") a request")));
    return Value::dump(response(&request, make_error("internal_error", "The reply comes to " +
                                                                           std::to_string(reply.size()) +
                                                                           " bytes, past the " + limit +
                                                                           "-byte reply limit")));
}

// The order of the checks decides which error a client sees. The version comes first, since the
// rest of the request is read by that version's rules, and the capabilities method is answered
// before the identity check, because it is where a client learns the instance and document ids it
// must send with every other method.
Value IpcDispatcher::handle(const Value& request) {
    if (request.kind != Value::object_kind)
        return response(nullptr, make_error("bad_request", "Request must be a JSON object"));
    const Value* version = member(request, "api_version");
    if (!version || version->kind != Value::number_kind || version->as_unsigned(0) != api_version)
        return response(&request,
                        make_error("incompatible_version", "Unsupported api_version; expected " +
                                                               std::to_string(api_version)));
    const std::string* method = text_member(request, "method");
    if (!method) return response(&request, make_error("bad_request", "method is required"));
    // Missing params, or params of another type, count as an empty object, so the methods report
    // the members they need. It is static because the reference below may refer to it.
    static const Value no_params = object_value();
    const Value* given = member(request, "params");
    const Value& params = given && given->kind == Value::object_kind ? *given : no_params;

    if (*method == "capabilities") return response(&request, result_payload(method_capabilities()));
    Value error;
    if (!check_identity(request, error)) return response(&request, error);
    // Asked on every request, so a change of the setting takes effect with the next one.
    // Capabilities was answered above and still works while automation is off, reporting that
    // state.
    if (handlers_ && !handlers_->automation_enabled())
        return response(&request, make_error("not_enabled", "Automation is disabled in the tracker settings"));
    return response(&request, run(*method, params));
}

// Both ids must match before a method may touch the document, so a request meant for another
// tracker or for a document since replaced is refused. On failure the error holds a complete
// payload.
bool IpcDispatcher::check_identity(const Value& request, Value& error) const {
    const std::string* instance = text_member(request, "instance_id");
    if (!instance || *instance != instance_id_) {
        error = make_error("wrong_instance", "This request targets a different tracker instance");
        return false;
    }
    const std::string* document = text_member(request, "document_id");
    if (!document) {
        error = make_error("wrong_document", "document_id is required");
        return false;
    }
    // Parses the id by hand so that signs, spaces and trailing characters are refused. Empty text
    // is invalid from the start, as the loop would otherwise leave it as 0. Leading zeros are
    // accepted: "007" equals 7.
    bool valid = !document->empty();
    uint64_t id = 0;
    for (const char c : *document) {
        if (c < '0' || c > '9') {
            valid = false;
            break;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. With id at 1844674407370955161, a digit of 5
        // gives exactly UINT64_MAX and passes, while for 6 the bound drops to 1844674407370955160
        // and the id is refused.
        if (id > (UINT64_MAX - digit) / 10) {
            valid = false;
            break;
        }
        id = id * 10 + digit;
    }
    if (!valid || id != session_.document_id) {
        error = make_error("wrong_document", "The request refers to another document");
        return false;
    }
    return true;
}

// Observes the editor first, so that the revision reported takes in the keyboard edits made so far
// and a client can use it as its expected revision.
Value IpcDispatcher::method_capabilities() {
    const PatternEditor& editor = *editor_;
    session_.observe(editor);
    Value doc = object_value();
    doc.object["api_version"] = number_value(api_version);
    doc.object["instance_id"] = text_value(instance_id_);
    doc.object["document_id"] = id_value(session_.document_id);
    doc.object["revision"] = number_value(session_.revision);
    // Without a host nothing refuses a request, so automation is on.
    doc.object["automation_enabled"] = bool_value(handlers_ ? handlers_->automation_enabled() : true);
    // A play request still waiting in the queue counts as playing, even though the play mode may
    // not have changed yet.
    doc.object["playing"] = bool_value(!editor.play_requests.empty() || editor.play_mode != 0);
    Value methods;
    methods.kind = Value::array_kind;
    for (const char* name : method_names) methods.array.push_back(text_value(name));
    doc.object["methods"] = std::move(methods);
    return doc;
}

// Each branch returns a complete payload and never an envelope. Arguments are checked here only
// where the called function does not report on them through its status; a name that matches no
// branch falls through to unknown_method at the end.
Value IpcDispatcher::run(const std::string& method, const Value& params) {
    PatternEditor& editor = *editor_;
    if (is_composition(method)) return run_composition(method, params);

    if (method == "song.summary") {
        const auto r = song_summary(editor, session_);
        if (r.status != status::ok) return status_error(r);
        const SongSummary& s = r.value;
        Value v = object_value();
        v.object["document_id"] = id_value(s.document_id);
        v.object["revision"] = number_value(s.revision);
        v.object["title"] = text_value(s.title);
        v.object["orders"] = number_value(s.orders);
        v.object["tempo"] = number_value(s.tempo);
        v.object["speed"] = number_value(s.speed);
        v.object["patterns"] = number_value(s.patterns);
        v.object["instruments"] = number_value(s.instruments);
        v.object["samples"] = number_value(s.samples);
        return result_payload(std::move(v));
    }
    if (method == "editor.selection") {
        // The editor does not know the sample and instrument pages' cursors.
        const auto r = editor_selection(editor, session_, 0, 0);
        if (r.status != status::ok) return status_error(r);
        const EditorSelection& s = r.value;
        Value v = object_value();
        v.object["document_id"] = id_value(s.document_id);
        v.object["revision"] = number_value(s.revision);
        v.object["pattern"] = number_value(s.pattern);
        v.object["row"] = number_value(s.row);
        v.object["channel"] = number_value(s.channel);
        v.object["order"] = number_value(s.order);
        v.object["sample"] = number_value(s.sample);
        v.object["instrument"] = number_value(s.instrument);
        v.object["has_block"] = bool_value(s.has_block);
        // The block's corners are sent only when there is a block, so a client must look at
        // has_block before reading them.
        if (s.has_block) {
            v.object["block_top"] = number_value(s.block_top);
            v.object["block_left"] = number_value(s.block_left);
            v.object["block_bottom"] = number_value(s.block_bottom);
            v.object["block_right"] = number_value(s.block_right);
        }
        return result_payload(std::move(v));
    }
    if (method == "pattern.read") {
        // Absent numbers go in as 0 and malformed ones as 4294967295. This branch checks none of
        // them itself and relies on the returned status.
        const auto r = read_pattern(editor, session_, unsigned_param(params, "pattern"), unsigned_param(params, "row"),
                                    unsigned_param(params, "rows"), unsigned_param(params, "channel"),
                                    unsigned_param(params, "channels"));
        if (r.status != status::ok) return status_error(r);
        const PatternRegion& p = r.value;
        Value v = object_value();
        v.object["document_id"] = id_value(p.document_id);
        v.object["revision"] = number_value(p.revision);
        v.object["pattern"] = number_value(p.pattern);
        v.object["row"] = number_value(p.row);
        v.object["rows"] = number_value(p.rows);
        v.object["channel"] = number_value(p.channel);
        v.object["channels"] = number_value(p.channels);
        Value cells;
        cells.kind = Value::array_kind;
        cells.array.reserve(p.cells.size());
        // The cells come row by row, and the index is turned back into coordinates. For a region
        // starting at row 4 and channel 10 that is 32 channels wide, cell 70 lies at row 4 + 2 = 6
        // and channel 10 + 6 = 16.
        for (std::size_t i = 0; i < p.cells.size(); ++i) {
            const auto& bytes = p.cells[i];
            Value c = object_value();
            c.object["row"] = number_value(p.row + static_cast<uint32_t>(i / p.channels));
            c.object["channel"] = number_value(p.channel + static_cast<uint32_t>(i % p.channels));
            for (std::size_t f = 0; f < 5; ++f) c.object[cell_fields[f]] = number_value(bytes[f]);
            cells.array.push_back(std::move(c));
        }
        v.object["cells"] = std::move(cells);
        return result_payload(std::move(v));
    }
    if (method == "sample.list") {
        const auto r = list_samples(editor, session_);
        if (r.status != status::ok) return status_error(r);
        Value list;
        list.kind = Value::array_kind;
        for (const SampleInfo& s : r.value) {
            Value item = object_value();
            item.object["index"] = number_value(s.index);
            item.object["name"] = text_value(s.name);
            item.object["frames"] = number_value(s.frames);
            item.object["sixteen_bit"] = bool_value(s.sixteen_bit);
            list.array.push_back(std::move(item));
        }
        Value v = object_value();
        // The list itself carries no document id or revision, so they are taken from the session
        // after the call.
        v.object["document_id"] = id_value(session_.document_id);
        v.object["revision"] = number_value(session_.revision);
        v.object["samples"] = std::move(list);
        return result_payload(std::move(v));
    }
    if (method == "instrument.list") {
        const auto r = list_instruments(editor, session_);
        if (r.status != status::ok) return status_error(r);
        Value list;
        list.kind = Value::array_kind;
        for (const InstrumentInfo& s : r.value) {
            Value item = object_value();
            item.object["index"] = number_value(s.index);
            item.object["name"] = text_value(s.name);
            list.array.push_back(std::move(item));
        }
        Value v = object_value();
        v.object["document_id"] = id_value(session_.document_id);
        v.object["revision"] = number_value(session_.revision);
        v.object["instruments"] = std::move(list);
        return result_payload(std::move(v));
    }
    if (method == "pattern.apply_edits") {
        // The whole batch is converted and checked before the editor is touched, so one bad cell
        // refuses all of them and leaves the pattern as it was. The count is limited first, before
        // it sizes the reserve below.
        const Value* cells = member(params, "cells");
        if (!cells || cells->kind != Value::array_kind || cells->array.empty() ||
            cells->array.size() > max_batch_cells)
            return make_error("invalid_params",
                              "cells must be an array of 1.." + std::to_string(max_batch_cells) + " items");
        const std::string* key = text_member(params, "request_id");
        if (!key || key->empty()) return make_error("invalid_params", "request_id must be a non-empty string");
        ApplyEditsRequest request;
        request.request_id = *key;
        request.pattern = unsigned_param(params, "pattern");
        const Value* expected = member(params, "expected_revision");
        // An absent revision goes in as 0 rather than being refused here; the comparison is made
        // by apply_pattern_edits.
        request.expected_revision = expected ? expected->as_unsigned(0) : 0;
        request.cells.reserve(cells->array.size());
        for (const Value& element : cells->array) {
            const Value* row = member(element, "row");
            const Value* channel = member(element, "channel");
            // The mark serves as the fallback of the conversion, so coordinates that cannot be
            // read are refused, and so is a genuine 4294967295.
            if (!row || !channel || row->as_unsigned(malformed) == malformed ||
                channel->as_unsigned(malformed) == malformed)
                return make_error("invalid_params", "Each cell needs integer row/channel coordinates");
            CellEdit edit;
            edit.row = row->as_unsigned(malformed);
            edit.channel = channel->as_unsigned(malformed);
            // Pointers into this one edit, in the order of cell_fields, so that the loop can fill
            // the optionals by index. They are built anew for every cell because the edit is local
            // to the loop.
            std::optional<uint8_t>* slots[] = {&edit.note, &edit.instrument, &edit.volume, &edit.effect, &edit.param};
            for (std::size_t f = 0; f < 5; ++f) {
                const Value* field = member(element, cell_fields[f]);
                // Absent and 0 differ: a cell with only row, channel and volume 0 sets the volume
                // to 0 and leaves the other four slots empty.
                if (!field) continue;
                const uint32_t byte = field->as_unsigned(malformed);
                // One comparison catches both faults, since the malformed mark is far above 255
                // just as 256 is.
                if (byte > max_cell_byte)
                    return make_error("invalid_params",
                                      std::string(cell_fields[f]) + " must be an integer byte, 0..255");
                *slots[f] = static_cast<uint8_t>(byte);
            }
            if (!edit.note && !edit.instrument && !edit.volume && !edit.effect && !edit.param)
                return make_error("invalid_params", "Every cell needs at least one field");
            request.cells.push_back(edit);
        }
        const auto r = apply_pattern_edits(editor, session_, request);
        // The stale revision and the repeated key get codes of their own, because a client reacts
        // to them differently: it reads the document again for the first and need not resend for
        // the second.
        if (r.status == status::stale_revision) return make_error("stale_revision", r.message);
        if (r.status == status::already_applied) return make_error("duplicate_request", r.message);
        if (r.status != status::ok) return status_error(r);
        Value v = object_value();
        v.object["document_id"] = id_value(session_.document_id);
        v.object["revision"] = number_value(r.value.revision);
        v.object["applied"] = number_value(r.value.applied);
        return result_payload(std::move(v));
    }
    if (method == "transport.play") {
        const std::string* mode = text_member(params, "mode");
        // The match is exact and has no default, so a missing mode is refused as well. After this
        // test anything other than "pattern" is known to be "song".
        if (!mode || (*mode != "pattern" && *mode != "song"))
            return make_error("invalid_params", "mode must be pattern or song");
        TransportRequest request;
        request.pattern = *mode == "pattern";
        request.index = unsigned_param(params, "index");
        request.row = unsigned_param(params, "row");
        const auto r = transport_play(editor, session_, request);
        if (r.status != status::ok) return status_error(r);
        Value v = object_value();
        v.object["revision"] = number_value(r.value.revision);
        v.object["playing"] = bool_value(r.value.playing);
        return result_payload(std::move(v));
    }
    if (method == "transport.stop") {
        const auto r = transport_stop(editor, session_);
        if (r.status != status::ok) return status_error(r);
        Value v = object_value();
        v.object["revision"] = number_value(r.value.revision);
        v.object["playing"] = bool_value(false);
        return result_payload(std::move(v));
    }
    if (method == "history.undo") {
        // Keyboard edits made since the last request count before the revision is compared.
        session_.observe(editor);
        const std::string* key = idempotency_key(params);
        if (!key) return make_error("invalid_params", "Undo requires a unique request_id (1..64 characters)");
        // The key is looked up before the revision is compared. A retry carries the revision it
        // was first sent with, which the undo itself may have made stale, and the client should
        // hear that the undo was done.
        if (session_.request_seen(*key)) return make_error("duplicate_request", "Undo request already applied");
        if (unsigned_param(params, "expected_revision") != session_.revision)
            return make_error("stale_revision", "Refresh the revision before undoing");
        const auto r = history_undo(editor, session_);
        if (r.status != status::ok) return make_error("undo_unavailable", r.message);
        // Remembered only after success, so an undo refused for any reason may be sent again with
        // the same key.
        session_.remember_request(*key);
        Value v = object_value();
        v.object["revision"] = number_value(r.value);
        return result_payload(std::move(v));
    }
    // Without a host every name starting with "render." is answered as unavailable, even one that
    // does not exist. With a host, a name such as "render.pause" passes the inner test and ends as
    // unknown_method.
    if (method.rfind("render.", 0) == 0) {
        if (!handlers_) return make_error("unavailable", "The host has no render service");
        if (method == "render.start" || method == "render.status" || method == "render.cancel")
            return run_render(method, params);
    }
    return make_error("unknown_method", "Unknown method: " + method);
}

// Runs a composition method between two observations of the session. For a change it checks the
// key and the revision, tells the host, composes, records the key and tells the host again;
// library.list skips all of that and only composes. The document id and revision in the reply are
// read last, so they describe the state after the change.
Value IpcDispatcher::run_composition(const std::string& method, const Value& params) {
    PatternEditor& editor = *editor_;
    // One observation serves the checks and the composition, so keyboard
    // edits made meanwhile count against the expected revision.
    session_.observe(editor);
    const bool mutating = method != "library.list";
    std::string key;
    if (mutating) {
        const std::string* given = idempotency_key(params);
        if (!given) return make_error("invalid_params", "Unique request_id required (1..64 characters)");
        if (session_.request_seen(*given)) return make_error("duplicate_request", "Request already applied");
        // An absent expected_revision reads as 0 and a malformed one as 4294967295, so leaving it
        // out does not skip the comparison.
        if (unsigned_param(params, "expected_revision") != session_.revision)
            return make_error("stale_revision", "Refresh document revision before editing");
        key = *given;
    }
    Value result;
    try {
        // Saving does not stop playback; every other change does.
        if (mutating && method != "song.save" && handlers_) handlers_->before_composition(method);
        result = Composition::run(editor, method, params, *disk_);
    } catch (const std::exception& e) {
        return make_error("composition_failed", e.what());
    }
    if (method == "song.new") session_.reset();
    // Remembered after the reset, so the new document refuses the key too.
    if (mutating) session_.remember_request(key);
    // Observed again so that the revision in the reply includes this change and can serve as the
    // expected revision of the next request.
    session_.observe(editor);
    if (mutating && handlers_) {
        try {
            // By now the document has changed and the key is remembered. If the host throws here,
            // the client gets an error, but sending the same key again is answered as a duplicate
            // instead of composing twice.
            handlers_->after_composition(method, result);
        } catch (const std::exception& e) {
            return make_error("composition_failed", e.what());
        }
    }
    // The ids are added as members, which needs an object; a result of any other kind is replaced
    // by an empty one.
    if (result.kind != Value::object_kind) result = object_value();
    result.object["document_id"] = id_value(session_.document_id);
    result.object["revision"] = number_value(session_.revision);
    return result_payload(std::move(result));
}

// Needs a host: it uses handlers_ without a check, which run has already made. Jobs are known by
// the number that render_start fills in, and the client passes it back for status and cancel.
Value IpcDispatcher::run_render(const std::string& method, const Value& params) {
    if (method == "render.start") {
        const std::string* destination = text_member(params, "destination");
        if (!destination || destination->empty()) return make_error("invalid_params", "destination is required");
        const uint32_t maximum = seconds_param(params, "maximum_seconds", default_maximum_seconds);
        const uint32_t tail = seconds_param(params, "tail_seconds", default_tail_seconds);
        // The default maximum is also the upper limit, so a client can only shorten it. A maximum
        // of 0 is refused while a tail of 0 is allowed, and malformed values fail as too large:
        // absent members give 3600 and 10, which pass.
        if (maximum < 1 || maximum > default_maximum_seconds || tail > max_tail_seconds)
            return make_error("invalid_params", "Render duration out of range");
        std::string error;
        uint32_t job = 0;
        if (!handlers_->render_start(*destination, maximum, tail, error, job))
            return make_error("render_failed", error.empty() ? "Cannot start the render" : error);
        Value v = object_value();
        v.object["job"] = number_value(job);
        return result_payload(std::move(v));
    }
    // An absent job reads as 0 and a malformed one as 4294967295. Neither is refused here; the
    // host's answer decides whether such a job exists.
    const uint32_t job = unsigned_param(params, "job");
    if (method == "render.status") {
        Value status;
        if (!handlers_->render_status(job, status)) return make_error("not_found", "No such render job");
        return result_payload(std::move(status));
    }
    // Reached for render.cancel only because run lets no more than three names through. Another
    // render method admitted there needs its own branch above this line, or it would cancel the
    // job.
    if (!handlers_->render_cancel(job)) return make_error("not_found", "No such render job");
    Value v = object_value();
    v.object["cancelled"] = bool_value(true);
    return result_payload(std::move(v));
}

}  // namespace vl::automation
