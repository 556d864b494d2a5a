/*
 * Sends requests to the Demozoo API and hands the answers to the catalog parsers. Client::request
 * is the one way out: it checks key and address, looks in the optional cache, waits at the gate,
 * calls the transport and turns failures into messages. The other calls build an address, go
 * through it and parse the body. The gate spaces requests and lets one run at a time among the
 * clients that share it. An empty error text means success throughout.
 */
#include "online/demozoo_client.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "util/json.hpp"
#include "util/sha256.hpp"

namespace vl::online_catalog::demozoo {

namespace {

using std::chrono::nanoseconds;

// A null pointer means that the call cannot be cancelled.
bool flag_set(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// Allows visible ASCII only, 0x21 to 0x7E, so a line break or blank cannot get into the
// authorization header. An empty key would pass here; request tests for that first.
bool valid_key(std::string_view key) {
    if (key.size() > key_limit) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x21 && b <= 0x7E;
    });
}

// The cache is keyed by a digest of the key, so the key text is never stored.
std::string cache_key(std::string_view key, std::string_view url) {
    // 64 hex digits, a colon and the address: an answer fetched with one key is not found under
    // another.
    std::string out = vl::addons::hex(vl::addons::sha256(key.data(), key.size()));
    out += ':';
    out.append(url);
    return out;
}

// `d` must not be negative, or the subtraction could itself overflow. A sum beyond the clock's
// range becomes the latest time point.
Clock::time_point saturating_add(Clock::time_point t, nanoseconds d) {
    const auto count = t.time_since_epoch().count();
    if (count > std::numeric_limits<decltype(count)>::max() - d.count()) return Clock::time_point::max();
    return t + d;
}

// Takes the gate's mutex and waits for `next_allowed`, both in slices that
// look at the cancel flag first. The mutex is never waited on blocking, so a
// cancelled caller gives up within one slice. False when cancelled (the lock
// is then released and the gate unchanged).
bool pass_gate(RequestGate& gate, const std::atomic<bool>* cancel, std::unique_lock<std::mutex>& lock) {
    // The lock belongs to the caller, who holds it through the transfer; that is what makes
    // requests at one gate run one after another.
    lock = std::unique_lock<std::mutex>(gate.mutex, std::try_to_lock);
    while (!lock.owns_lock()) {
        if (flag_set(cancel)) return false;
        gate.sleep(gate_slice);
        (void)lock.try_lock();
    }
    for (;;) {
        // Checked even when no wait is due, so a cancelled call does not reach the network.
        if (flag_set(cancel)) {
            lock.unlock();
            return false;
        }
        const Clock::time_point now = gate.clock();
        if (now >= gate.next_allowed) return true;
        // Sleeps for the remaining time or one slice, whichever is shorter, and then reads the
        // clock again, so an early wake-up does no harm.
        gate.sleep(std::min<nanoseconds>(gate.next_allowed - now, gate_slice));
    }
}

// Escapes every byte except ASCII letters, digits and "-._~", so a name cannot add parameters of
// its own: "A&B" becomes "A%26B".
std::string query_value(std::string_view text) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, because a negative char would give a wrong table index after the shift.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += hex_digits[b >> 4];
            out += hex_digits[b & 15];
        }
    }
    return out;
}

std::string api_address(std::string_view relative) { return std::string(demozoo_api_root) + std::string(relative); }

}  // namespace

RequestGate::RequestGate()
    : clock([] { return Clock::now(); }), sleep([](nanoseconds d) {
          // Skips zero and negative durations.
          if (d >= nanoseconds(1)) std::this_thread::sleep_for(d);
      }) {}

// A function-local static gives the whole process one gate, and its initialisation is thread-safe.
RequestGate& provider_gate() {
    static RequestGate gate;
    return gate;
}

// Writes through a volatile pointer, because the compiler could otherwise drop stores to memory
// that is about to be discarded. It covers the current length only, so wipe before shortening the
// string.
void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

// The order matters: key and address are checked before the cache or the network is touched, and a
// cache hit returns without waiting at the gate. The gate's lock does not cover the cache, so
// calls that share a cache must not overlap.
TransportResponse Client::request(std::string_view url, std::string_view key, const std::atomic<bool>* cancel) {
    TransportResponse response;
    if (key.empty()) {
        response.error = "Demozoo API key is not configured";
        return response;
    }
    if (!valid_key(key)) {
        response.error = "Invalid Demozoo key text";
        return response;
    }
    static constexpr std::string_view scheme = "Api-Key ";
    TransportRequest request;
    request.url = std::string(url);
    request.max_bytes = body_limit;
    request.cancel = cancel;
    // Reserved once at full size so appending the key never leaves a copy
    // behind in a released buffer; wiped before the request goes away.
    request.authorization.reserve(scheme.size() + key_limit);
    request.authorization.append(scheme);
    request.authorization.append(key);
    // Runs on each return below, while `request` still exists.
    struct WipeOnExit {
        std::string& s;
        ~WipeOnExit() { wipe(s); }
    } wipe_authorization{request.authorization};

    if (!api_url(url) || !permits_authorization(url, request.authorization)) {
        response.error = "Invalid Demozoo API request";
        return response;
    }
    if (flag_set(cancel)) {
        response.error = "cancelled";
        return response;
    }
    // The authentication test bypasses the cache, so that check_key gets a fresh answer from the
    // service.
    const bool cacheable = cache && url.find("/auth_test/") == std::string_view::npos;
    std::string item_key;
    if (cacheable) {
        item_key = cache_key(key, url);
        const auto it = cache->items.find(item_key);
        if (it != cache->items.end()) {
            if (it->second.expires > gate.clock()) return it->second.response;
            // `bytes` must shrink before the entry goes, because its size is read from the entry.
            cache->bytes -= it->second.response.body.size();
            cache->items.erase(it);
        }
    }

    {
        // This block limits the lock to the wait and the transfer; evaluating and caching happen
        // after its release.
        std::unique_lock<std::mutex> lock;
        if (!pass_gate(gate, cancel, lock)) {
            response.error = "cancelled";
            return response;
        }
        response = transport.get(request);
        // Without a retry time the minimum spacing applies; a very long one is capped. The delay
        // counts from the end of the transfer and applies to failed requests as well.
        const std::uint64_t retry = std::min(response.retry_after, retry_after_cap_seconds);
        const nanoseconds delay = std::max<nanoseconds>(std::chrono::seconds(retry), min_spacing);
        gate.next_allowed = saturating_add(gate.clock(), delay);
    }

    // Tested first, so a transfer broken off by the user is reported as cancelled and not as a
    // network failure.
    if (flag_set(cancel)) {
        response.error = "cancelled";
    } else if (!response.error.empty()) {
        response.error = "Demozoo network request failed";
        if (response.system_error != 0)
            response.error += " (WinHTTP " + std::to_string(response.system_error) + ")";
    } else if (response.status == 401 || response.status == 403) {
        response.error = "Demozoo authorization rejected";
    } else if (response.status == 429) {
        response.error = "Demozoo rate limit; retry later";
    } else if (response.status >= 300 && response.status <= 399) {
        // The new address has not passed api_url, so it is not followed with the key.
        response.error = "Demozoo API redirect refused";
    } else if (response.status != 200) {
        response.error = "Demozoo API request failed (HTTP " + std::to_string(response.status) + ")";
    }
    if (!response.error.empty()) {
        // A failed answer keeps its status but not its content, so an error page cannot be parsed
        // as data.
        response.body.clear();
        response.location.clear();
        return response;
    }

    if (cacheable && response.body.size() <= body_limit) {
        const auto same = cache->items.find(item_key);
        if (same != cache->items.end()) {
            // Replacing an entry must first take out its old size, or `bytes` would count both.
            cache->bytes -= same->second.response.body.size();
            cache->items.erase(same);
        }
        // Every key made with one API key shares its first 65 characters, so
        // this drops the bytewise smallest URL, not the oldest answer.
        while (!cache->items.empty() && (cache->items.size() > cache_items_limit - 1 ||
                                         cache->bytes + response.body.size() > cache_bytes_limit)) {
            // Evicts before inserting until the new answer fits both limits; a cache holding
            // cache_items_limit entries loses at least one.
            cache->bytes -= cache->items.begin()->second.response.body.size();
            cache->items.erase(cache->items.begin());
        }
        // Counts bodies only, not keys or other fields, so each removal must subtract the same
        // body size.
        cache->bytes += response.body.size();
        cache->items[item_key] = {response, gate.clock() + cache_lifetime};
    }
    return response;
}

namespace {

// Joins request and parser for the calls below. Both report through `error`, and the parsers fill
// `out` only on success, so it is untouched after any failure.
template <class Out, class Parse>
bool fetch_parsed(Client& client, std::string_view url, std::string_view key, Out& out, std::string& error,
           const std::atomic<bool>* cancel, Parse parse) {
    TransportResponse response = client.request(url, key, cancel);
    error = response.error;
    if (!error.empty()) return false;
    return parse(response.body, out, error);
}

}  // namespace

// The length limit applies to the raw name; escaping can triple it. The group "A B" is asked for
// as "releasers/?name=A%20B&is_group=true".
bool Client::releasers(std::string_view name, bool is_group, std::string_view key, ReleaserPage& page,
                       std::string& error, const std::atomic<bool>* cancel) {
    if (name.empty() || name.size() > name_limit) {
        error = "Enter an exact author or group name";
        return false;
    }
    const std::string url =
        api_address("releasers/?name=") + query_value(name) + "&is_group=" + (is_group ? "true" : "false");
    return fetch_parsed(*this, url, key, page, error, cancel, parse_releasers);
}

// Takes the `next` address of an earlier page. An empty one, as on the last page, is refused by
// request.
bool Client::releaser_page(std::string_view url, std::string_view key, ReleaserPage& page, std::string& error,
                           const std::atomic<bool>* cancel) {
    return fetch_parsed(*this, url, key, page, error, cancel, parse_releasers);
}

// An empty title or an author id of 0 leaves out that filter. Title "x" with author 7 gives
// "productions/?supertype=music&title=x&author=7".
bool Client::music(std::string_view title, std::uint32_t author_id, std::string_view key, Page& page,
                   std::string& error, const std::atomic<bool>* cancel) {
    if (title.size() > name_limit) {
        error = "Demozoo title is too long";
        return false;
    }
    std::string url = api_address("productions/?supertype=music");
    if (!title.empty()) url += "&title=" + query_value(title);
    if (author_id != 0) url += "&author=" + std::to_string(author_id);
    return fetch_parsed(*this, url, key, page, error, cancel, parse_page);
}

bool Client::page(std::string_view url, std::string_view key, Page& out, std::string& error,
                  const std::atomic<bool>* cancel) {
    return fetch_parsed(*this, url, key, out, error, cancel, parse_page);
}

bool Client::detail(std::uint32_t production_id, std::string_view key, Production& production, std::string& error,
                    const std::atomic<bool>* cancel) {
    // Ids start at 1, as in read_id, so 0 is refused without a request.
    if (production_id == 0) {
        error = "Invalid Demozoo production ID";
        return false;
    }
    return fetch_parsed(*this, api_address("productions/" + std::to_string(production_id) + "/"), key, production, error, cancel,
                 parse_detail);
}

// Status 200 alone does not confirm the key: the body must be a small JSON object whose `message`
// matches the expected text exactly.
bool Client::check_key(std::string_view key, std::string& error, const std::atomic<bool>* cancel) {
    const TransportResponse response = request(api_address("auth_test/"), key, cancel);
    error = response.error;
    if (!error.empty()) return false;
    using vl::automation::json::Value;
    Value value;
    std::string ignored;
    if (response.body.size() > auth_test_body_limit || !Value::parse(response.body, value, ignored) ||
        value.kind != Value::object_kind) {
        error = "Unexpected Demozoo authentication response";
        return false;
    }
    const auto message = value.object.find("message");
    if (message != value.object.end() && message->second.kind == Value::string_kind &&
        message->second.string == "Authenticated OK!") {
        error.clear();
        return true;
    }
    error = "Demozoo did not confirm authentication";
    return false;
}

}  // namespace vl::online_catalog::demozoo
