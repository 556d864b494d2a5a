#pragma once
// The Demozoo API client: one process-wide gate that lets one request be in
// flight at a time and spaces them, a small cache of recent answers, and the
// API calls with their fixed messages. The key goes only to the API root, as
// the "Api-Key " Authorization header.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "online/demozoo_catalog.hpp"
#include "util/online_catalog_http.hpp"

namespace vl::online_catalog::demozoo {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t key_limit = 4096;
inline constexpr std::uint64_t auth_test_body_limit = 16384;
inline constexpr std::chrono::seconds cache_lifetime{120};
inline constexpr std::uint64_t cache_bytes_limit = 8388608;
inline constexpr std::size_t cache_items_limit = 16;
inline constexpr std::chrono::milliseconds gate_slice{25};
inline constexpr std::chrono::seconds min_spacing{1};
// A server's Retry-After is obeyed up to five minutes: one answer must not
// hold back every later request of the process (the key check included)
// until the program restarts.
inline constexpr std::uint64_t retry_after_cap_seconds = 300;

struct RequestGate {
    std::mutex mutex;
    std::function<Clock::time_point()> clock;
    std::function<void(std::chrono::nanoseconds)> sleep;
    Clock::time_point next_allowed = Clock::time_point::min();

    RequestGate();
};

// The one gate of the process, shared by the catalog worker and the key check.
RequestGate& provider_gate();

struct ResponseCache {
    struct Item {
        TransportResponse response;
        Clock::time_point expires;
    };
    std::map<std::string, Item> items;
    std::uint64_t bytes = 0;

    void clear() {
        items.clear();
        bytes = 0;
    }
};

// Overwrites a secret's characters with zero bytes before its buffer can be
// released or reused.
void wipe(std::string& secret);

struct Client {
    Transport& transport;
    RequestGate& gate;
    ResponseCache* cache = nullptr;

    // One gated, optionally cached GET of an API URL; failures come back in
    // the response's `error`, never as exceptions.
    TransportResponse request(std::string_view url, std::string_view key, const std::atomic<bool>* cancel);

    bool releasers(std::string_view name, bool is_group, std::string_view key, ReleaserPage& page,
                   std::string& error, const std::atomic<bool>* cancel);
    bool releaser_page(std::string_view url, std::string_view key, ReleaserPage& page, std::string& error,
                       const std::atomic<bool>* cancel);
    bool music(std::string_view title, std::uint32_t author_id, std::string_view key, Page& page,
               std::string& error, const std::atomic<bool>* cancel);
    bool page(std::string_view url, std::string_view key, Page& page, std::string& error,
              const std::atomic<bool>* cancel);
    bool detail(std::uint32_t production_id, std::string_view key, Production& production, std::string& error,
                const std::atomic<bool>* cancel);
    bool check_key(std::string_view key, std::string& error, const std::atomic<bool>* cancel);
};

}  // namespace vl::online_catalog::demozoo
