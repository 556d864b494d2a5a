// Automation request text from another process, through the text handler
// over a real editor and session: whatever arrives, the reply is a JSON
// object with "api_version" 1. The compositions reach only an in-memory disk
// that records what was asked of it, so nothing outside is read or written;
// the host fakes its render jobs.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/composition.hpp"
#include "automation/protocol.hpp"
#include "automation/session.hpp"
#include "editor/pattern_editor.hpp"
#include "util/json.hpp"

namespace {

using vl::automation::json::Value;

// A WAV file of 8 frames of 8-bit mono PCM at 8000 Hz.
std::vector<uint8_t> small_wav() {
    std::vector<uint8_t> w;
    const auto text = [&](const char* s) { w.insert(w.end(), s, s + 4); };
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&](uint16_t v) {
        w.push_back(static_cast<uint8_t>(v));
        w.push_back(static_cast<uint8_t>(v >> 8));
    };
    text("RIFF");
    u32(36 + 8);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    text("data");
    u32(8);
    for (uint8_t b : {128, 160, 192, 160, 128, 96, 64, 96}) w.push_back(b);
    return w;
}

// The name after the last separator of a host path.
std::string leaf(const std::filesystem::path& p) {
    const std::string s = p.string();
    const std::size_t at = s.find_last_of("\\/");
    return at == std::string::npos ? s : s.substr(at + 1);
}

// Every path without an extension is a folder holding four entries; every
// other one a file holding the small WAV; saved songs stay in memory.
struct MemoryDisk {
    std::vector<std::string> asked;
    std::map<std::string, std::vector<uint8_t>> saved;
    std::vector<uint8_t> wav = small_wav();
    vl::automation::Disk disk;

    MemoryDisk() {
        disk.is_directory = [this](const std::filesystem::path& p) {
            asked.push_back("is_directory " + p.string());
            return leaf(p).find('.') == std::string::npos;
        };
        disk.list = [this](const std::filesystem::path& p, std::size_t max, bool& more) {
            asked.push_back("list " + p.string());
            std::vector<vl::automation::DiskEntry> entries = {
                {"kick.wav", false, true}, {"loop.s3i", false, true}, {"kits", true, false}, {"song.vl", false, true}};
            more = entries.size() > max;
            if (more) entries.resize(max);
            return entries;
        };
        disk.size = [this](const std::filesystem::path& p) {
            asked.push_back("size " + p.string());
            return static_cast<uint64_t>(wav.size());
        };
        disk.read = [this](const std::filesystem::path& p, std::vector<uint8_t>& bytes) {
            asked.push_back("read " + p.string());
            bytes = wav;
            return true;
        };
        disk.save_new = [this](const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
            asked.push_back("save_new " + p.string());
            if (!saved.emplace(p.string(), bytes).second) throw std::runtime_error("Destination already exists");
        };
    }
};

struct FakeHost : vl::automation::IpcHandlers {
    uint32_t jobs = 0;
    void before_composition(const std::string&) override {}
    void after_composition(const std::string&, const Value&) override {}
    bool automation_enabled() const override { return true; }
    bool render_start(const std::string& destination, uint32_t, uint32_t, std::string& error, uint32_t& job) override {
        if (jobs >= 8 || destination.find("busy") != std::string::npos) {
            error = "Too many render jobs";
            return false;
        }
        job = ++jobs;
        return true;
    }
    bool render_status(unsigned job, Value& out) override {
        if (job == 0 || job > jobs) return false;
        out.kind = Value::object_kind;
        out.object["job"].kind = Value::number_kind;
        out.object["job"].number = job;
        return true;
    }
    bool render_cancel(unsigned job) override { return job != 0 && job <= jobs; }
};

void check_reply(const std::string& reply) {
    Value v;
    std::string error;
    if (!Value::parse(reply, v, error) || v.kind != Value::object_kind) std::abort();
    const auto version = v.object.find("api_version");
    if (version == v.object.end() || version->second.kind != Value::number_kind || version->second.number != 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vl::PatternEditor editor;
    vl::automation::DocumentSession session;
    session.document_id = 7;  // the seeds' document
    MemoryDisk disk;
    FakeHost host;
    vl::automation::IpcDispatcher dispatcher(editor, session, "pid-1", &host);
    dispatcher.set_disk(disk.disk);
    std::string reply;
    try {
        reply = dispatcher.handle_text(text);
    } catch (const std::exception&) {
        // Only the host's and the commands' own failures leave the handler;
        // the fakes here raise none.
        std::abort();
    }
    check_reply(reply);
    // A second request on the same document: the first one's changes hold.
    check_reply(dispatcher.handle_text(
        "{\"api_version\":1,\"method\":\"song.summary\",\"instance_id\":\"pid-1\",\"document_id\":\"" +
        std::to_string(session.document_id) + "\"}"));
    return 0;
}
