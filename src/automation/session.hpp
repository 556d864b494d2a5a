#pragma once
// The open document as automation sees it: an identity that changes whenever
// the document is replaced, a revision that moves on whenever its content is
// seen to have changed, and the idempotency keys of the last mutating
// requests. Passive: every automation operation calls `observe`, which
// re-hashes the whole song. UI thread only, no lock.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

#include "song/vl_song.hpp"

namespace vl {
class PatternEditor;
}

namespace vl::automation {

class DocumentSession {
public:
    // A constructed session already has an identity: the constructor resets.
    DocumentSession();

    // A new identity (from the monotonic clock and a process-wide counter),
    // revision 1, nothing observed and no remembered request ids.
    void reset();
    // Hashes the editor's song; the first observation after a reset only
    // records, every later one that sees another hash adds 1 to the revision.
    // Without a song nothing changes.
    void observe(const PatternEditor& editor);
    // False for an empty id; otherwise whether the id is remembered.
    bool request_seen(const std::string& id) const;
    // Remembers a new id (the last 64 are kept, oldest forgotten first);
    // false with nothing changed for an empty or already remembered id.
    bool remember_request(const std::string& id);

    uint64_t document_id = 0;
    uint32_t revision = 1;
    uint64_t observed_hash = 0;
    bool hash_observed = false;
    std::deque<std::string> request_order;
    std::unordered_set<std::string> request_index;
};

inline constexpr std::size_t max_remembered_requests = 64;

// 64-bit FNV-1a of the song's content as `observe` sees it: the title and the
// message each with its length first, the header image, the orders, the MIDI
// block, the instrument records, every sample's header, 16-bit flag and frame
// count, the song's frame counter (which stands for the frames themselves, so
// the cost does not grow with the samples) and every pattern's row count and
// cells.
uint64_t song_hash(const VlSong& song);

// The clock `reset` reads, as nanoseconds. Null (the default) is the steady
// clock; a fixed clock lets two resets fall on one tick.
using SessionClock = int64_t (*)();
void set_session_clock(SessionClock clock);

// The process-wide reset counter: the value the latest `reset` of any session
// mixed into its identity (0 before the first).
uint64_t session_resets();

}  // namespace vl::automation
