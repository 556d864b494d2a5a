/*
 * Covers the parts of an HTTP exchange that work on plain values: checking a request, building and
 * wiping its header block, wording failures and interpreting response headers. check_request()
 * belongs before any connection; RequestHeaders then owns the header text and zeroes it when
 * destroyed. On the response side, narrow_header() turns received units into bytes, and the length
 * and date functions read text of that kind. A date that cannot be read gives no value, and as a
 * retry delay it counts as 0.
 */
#include "util/online_catalog_http.hpp"

#include <cstring>

namespace vl::online_catalog {

// The cancel flag is tested first, so a cancelled request reports "cancelled" even if its URL is
// bad too.
std::optional<HttpUrlParts> check_request(const TransportRequest& request, TransportResponse& response) {
    if (cancelled(request)) {
        response.error = "cancelled";
        return std::nullopt;
    }
    auto parts = parse_http_url(request.url);
    if (!parts) {
        response.error = "only absolute HTTP(S) URLs are supported";
        return std::nullopt;
    }
    if (!permits_authorization(request.url, request.authorization)) {
        response.error = "Authorization is not allowed for this endpoint";
        return std::nullopt;
    }
    if (request.method != "GET" && request.method != "POST") {
        response.error = "Unsupported HTTP method";
        return std::nullopt;
    }
    return parts;
}

bool redirects_allowed(const TransportRequest& request) {
    return request.method == "GET" && request.authorization.empty();
}

std::string request_headers(const TransportRequest& request) {
    static constexpr std::string_view authorization = "Authorization: ", content_type =
        "Content-Type: application/x-www-form-urlencoded\r\n",
        none_match = "If-None-Match: ", modified_since = "If-Modified-Since: ", end = "\r\n";
    // The views point into the request, so no extra copy of the authorization value is made. An
    // empty `value` marks a line whose `name` is already complete, CR LF included, as with
    // Content-Type.
    struct Line {
        std::string_view name, value;
        bool present;
    };
    const Line lines[] = {
        {authorization, request.authorization, !request.authorization.empty()},
        {content_type, {}, request.method == "POST"},
        {none_match, request.if_none_match, !request.if_none_match.empty()},
        {modified_since, request.if_modified_since, !request.if_modified_since.empty()},
    };
    // This sum must follow the same conditions as the append loop below; if it came out too small,
    // the string could regrow and release a buffer holding the authorization value. A value "abc"
    // after "Authorization: " counts 15 + 3 + 2 = 20.
    std::size_t size = 0;
    for (const Line& l : lines)
        if (l.present) size += l.name.size() + l.value.size() + (l.value.empty() ? 0 : end.size());
    std::string h;
    h.reserve(size);
    for (const Line& l : lines) {
        if (!l.present) continue;
        h.append(l.name);
        if (!l.value.empty()) h.append(l.value).append(end);
    }
    return h;
}

namespace {

std::atomic<RequestHeaders::ReleaseProbe> release_probe{nullptr};

// Covers size() units, not spare capacity, and keeps the length, so the destructor can still pass
// the zeroed buffers to the probe.
template <typename Text>
void wipe_units(Text& text) {
    volatile typename Text::value_type* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

}  // namespace

void wipe(std::string& text) {
    wipe_units(text);
    text.clear();
}

void wipe(std::wstring& text) {
    wipe_units(text);
    text.clear();
}

RequestHeaders::RequestHeaders(const TransportRequest& request) : text_(request_headers(request)) {
    // Reserving first keeps the widening from regrowing, which would release unwiped buffers.
    // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9.
    wide_.reserve(text_.size());
    for (char c : text_) wide_.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

RequestHeaders::~RequestHeaders() {
    // Wiped in place, then shown to the probe while the memory is still held.
    const std::size_t text_bytes = text_.size(), wide_bytes = wide_.size() * sizeof(wchar_t);
    wipe_units(text_);
    wipe_units(wide_);
    // Loaded once, so a concurrent set_release_probe(nullptr) cannot slip in between the test and
    // the calls.
    if (const ReleaseProbe probe = release_probe.load()) {
        probe(text_.data(), text_bytes);
        probe(wide_.data(), wide_bytes);
    }
}

void RequestHeaders::set_release_probe(ReleaseProbe probe) { release_probe.store(probe); }

std::string failure_text(const TransportRequest& request, std::string_view step, uint32_t code) {
    if (cancelled(request)) return "cancelled";
    return std::string(step) + " (WinHTTP " + std::to_string(code) + ")";
}

std::string narrow_header(std::u16string_view units) {
    std::string s;
    for (char16_t u : units) {
        if (u == 0) break;
        s.push_back(static_cast<char>(u & 0xFF));
    }
    return s;
}

bool content_length_exceeds(std::string_view text, uint64_t max_bytes) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still
        // fits, giving exactly UINT64_MAX, while a 6 returns here, before later characters are
        // looked at.
        if (value > (UINT64_MAX - digit) / 10) return true;  // beyond any limit
        value = value * 10 + digit;
    }
    return value > max_bytes;
}

bool body_ended_early(std::string_view content_length, uint64_t received) {
    if (content_length.empty()) return false;
    uint64_t value = 0;
    for (char c : content_length) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return true;  // more than any body received
        value = value * 10 + digit;
    }
    return value > received;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: for 6 November, (153 * 8 + 2) / 5 = 245, plus 6 - 1, gives 250. The
    // unsigned sum with -3 wraps back to the right month index.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 6 November 1994: era 4, yoe 394 and doe 144155, so 584388 + 144155 - 719468 = 9075 days.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A forward-only cursor over text it does not own. word() and number() may have advanced even when
// they return false, so callers give up at that point; literal() moves just on a match, which lets
// parse_http_date() branch on it.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}
    bool done() const { return pos_ == s_.size(); }
    void blanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    bool literal(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool word(std::string& out) {
        size_t start = pos_;
        while (pos_ < s_.size() && ((s_[pos_] >= 'A' && s_[pos_] <= 'Z') || (s_[pos_] >= 'a' && s_[pos_] <= 'z')))
            ++pos_;
        out = std::string(s_.substr(start, pos_ - start));
        return !out.empty();
    }
    bool number(int min_digits, int max_digits, int& out) {
        int n = 0;
        out = 0;
        while (pos_ < s_.size() && n < max_digits && s_[pos_] >= '0' && s_[pos_] <= '9') {
            out = out * 10 + (s_[pos_] - '0');
            ++pos_;
            ++n;
        }
        return n >= min_digits;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

int month_number(const std::string& name) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (name == months[i]) return i + 1;
    return 0;
}

bool time_of_day(Scanner& s, int& h, int& m, int& sec) {
    return s.number(2, 2, h) && s.literal(':') && s.number(2, 2, m) && s.literal(':') && s.number(2, 2, sec);
}

}  // namespace

std::optional<int64_t> parse_http_date(std::string_view text) {
    Scanner s(trim_blanks(text));
    std::string weekday, month_name, zone;
    int day = 0, year = 0, h = 0, m = 0, sec = 0;
    // The weekday must be a word but is not compared with the date.
    if (!s.word(weekday)) return std::nullopt;
    if (s.literal(',')) {
        s.blanks();
        if (!s.number(1, 2, day)) return std::nullopt;
        if (s.literal('-')) {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
            if (!s.word(month_name) || !s.literal('-') || !s.number(2, 4, year)) return std::nullopt;
            // 94 becomes 1994, 69 becomes 2069 and 70 becomes 1970.
            if (year < 100) year += year < 70 ? 2000 : 1900;
        } else {  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
            s.blanks();
            if (!s.word(month_name)) return std::nullopt;
            s.blanks();
            if (!s.number(4, 4, year)) return std::nullopt;
        }
        s.blanks();
        if (!time_of_day(s, h, m, sec)) return std::nullopt;
        s.blanks();
        if (!s.word(zone) || zone != "GMT") return std::nullopt;
    } else {  // asctime: Sun Nov  6 08:49:37 1994
        s.blanks();
        if (!s.word(month_name)) return std::nullopt;
        s.blanks();
        if (!s.number(1, 2, day)) return std::nullopt;
        s.blanks();
        if (!time_of_day(s, h, m, sec)) return std::nullopt;
        s.blanks();
        if (!s.number(4, 4, year)) return std::nullopt;
    }
    s.blanks();
    int month = month_number(month_name);
    // A second of 60 is let through, as in a leap second, and counts as the first second of the
    // next minute; done() refuses trailing text.
    if (!s.done() || month == 0 || day < 1 || day > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
    // 9075 days and 08:49:37 give 784080000 + 28800 + 2940 + 37 = 784111777.
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + h * 3600 +
           m * 60 + sec;
}

uint64_t retry_after_seconds(std::string_view text, std::optional<int64_t> (*parse_date)(std::string_view),
                             int64_t now_ms) {
    text = trim_blanks(text);
    if (text.empty()) return 0;
    bool digits = true;
    for (char c : text)
        if (c < '0' || c > '9') digits = false;
    if (digits) {
        uint64_t value = 0;
        for (char c : text) {
            uint64_t d = uint64_t(c - '0');
            if (value > (UINT64_MAX - d) / 10) return UINT64_MAX;
            value = value * 10 + d;
        }
        return value;
    }
    auto when = parse_date ? parse_date(text) : std::nullopt;
    if (!when) return 0;
    int64_t ahead_ms = *when * 1000 - now_ms;
    if (ahead_ms <= 0) return 0;
    // 1500 ms ahead gives 2 s; rounding down would end the wait before the date.
    return static_cast<uint64_t>((ahead_ms + 999) / 1000);
}

}  // namespace vl::online_catalog
