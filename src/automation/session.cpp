#include "automation/session.hpp"

#include <chrono>
#include <memory>

#include "editor/pattern_editor.hpp"

namespace vl::automation {
namespace {

constexpr uint64_t fnv_basis = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

static_assert(sizeof(PatternCell) == 5, "cells are hashed as one run of bytes");

class Fnv {
public:
    void bytes(const uint8_t* data, std::size_t size) {
        uint64_t h = state_;
        for (std::size_t i = 0; i < size; ++i) {
            h ^= data[i];
            h *= fnv_prime;
        }
        state_ = h;
    }
    // A value as 8 bytes, least significant first.
    void u64(uint64_t value) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
        bytes(b, 8);
    }
    void byte(uint8_t value) { bytes(&value, 1); }
    uint64_t value() const { return state_; }

private:
    uint64_t state_ = fnv_basis;
};

SessionClock session_clock = nullptr;
uint64_t reset_counter = 0;  // never reset, shared by every session

int64_t clock_now() {
    if (session_clock) return session_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

uint64_t song_hash(const VlSong& song) {
    Fnv f;
    // The lengths mark where the title ends and the message begins: a byte
    // moved from one to the other is a change.
    f.u64(song.title.size());
    f.bytes(reinterpret_cast<const uint8_t*>(song.title.data()), song.title.size());
    f.u64(song.message.size());
    f.bytes(reinterpret_cast<const uint8_t*>(song.message.data()), song.message.size());
    f.bytes(song.header.data(), song.header.size());
    f.bytes(song.orders.data(), song.orders.size());
    f.bytes(song.midi.data(), song.midi.size());
    f.u64(song.instruments.size());
    for (const InstrumentRecord& r : song.instruments) f.bytes(r.data(), r.size());
    f.u64(song.samples.size());
    // Frames edited in place keep the header as it was, so the frames belong
    // to the content too. Reading them all would cost as much as the samples
    // hold on every request; every path that writes frames raises the song's
    // frame counter instead, and that counter stands for them.
    for (const VlSample& s : song.samples) {
        f.bytes(s.header.data(), s.header.size());
        f.byte(s.sixteen_bit ? 1 : 0);
        f.u64(s.pcm.size());
    }
    f.u64(song.frame_edits);
    f.u64(song.patterns.size());
    for (const VlPattern& p : song.patterns) {
        f.u64(p.rows);
        f.bytes(reinterpret_cast<const uint8_t*>(p.cells.data()), p.cells.size() * sizeof(PatternCell));
    }
    return f.value();
}

void set_session_clock(SessionClock clock) { session_clock = clock; }

uint64_t session_resets() { return reset_counter; }

DocumentSession::DocumentSession() { reset(); }

void DocumentSession::reset() {
    const int64_t t = clock_now();
    const uint64_t c = ++reset_counter;
    Fnv f;
    f.u64(static_cast<uint64_t>(t));
    f.u64(c);
    document_id = f.value();
    revision = 1;
    observed_hash = 0;
    hash_observed = false;
    request_order.clear();
    request_index.clear();
}

void DocumentSession::observe(const PatternEditor& editor) {
    const std::shared_ptr<const VlSong> song = editor.song;
    if (!song) return;
    const uint64_t hash = song_hash(*song);
    if (!hash_observed) {
        observed_hash = hash;
        hash_observed = true;
    } else if (hash != observed_hash) {
        ++revision;
        observed_hash = hash;
    }
}

bool DocumentSession::request_seen(const std::string& id) const {
    return !id.empty() && request_index.count(id) != 0;
}

bool DocumentSession::remember_request(const std::string& id) {
    if (id.empty() || request_index.count(id) != 0) return false;
    request_order.push_back(id);
    request_index.insert(id);
    while (request_order.size() > max_remembered_requests) {
        request_index.erase(request_order.front());
        request_order.pop_front();
    }
    return true;
}

}  // namespace vl::automation
