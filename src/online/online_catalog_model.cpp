/*
 * Splits, checks, folds and encodes catalog text, judges downloaded bytes and puts entries in
 * order, all without state kept between calls. Search rests on one folding: append_lower_utf8 does
 * the work, lower_utf8 wraps it for needles, and contains_case_folded must give the same answers
 * by its shorter ASCII route. A download's family starts from format_from_path and may be replaced
 * by a signature in the content, after which loader_supported_format has the last word. A change
 * to the folding therefore has to be made in the scalar, SSE2 and code point steps alike.
 */
#include "online/online_catalog_model.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/json.hpp"

namespace vl::online_catalog {

// Leading, trailing and doubled slashes leave no trace: "/a//b/" gives "a" and "b", and "" or "/"
// gives no components. A backslash does not separate; it stays inside its component, where
// valid_path refuses it.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size, after a trailing slash or for empty input; that pass finds
    // nothing, adds nothing and moves start past the end, which ends the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Undoes split_path for components that pass valid_path. An empty component would give a doubled
// slash, which split_path drops again.
std::string join_path(const std::vector<std::string>& components) {
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i) out.push_back('/');
        out += components[i];
    }
    return out;
}

bool valid_path(const std::vector<std::string>& components) {
    for (const std::string& c : components) {
        if (c.empty() || c == "." || c == "..") return false;
        if (c.find_first_of("/\\") != std::string::npos) return false;
    }
    return true;
}

namespace {

// Writes the shortest form for the value, so the length follows from v alone: 0x451 becomes the
// two bytes D1 91.
void put_utf8(std::string& out, std::uint32_t v) {
    if (v < 0x80) {
        out.push_back(char(v));
    } else if (v < 0x800) {
        out.push_back(char(0xC0 | (v >> 6)));
        out.push_back(char(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        out.push_back(char(0xE0 | (v >> 12)));
        out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(char(0x80 | (v & 0x3F)));
    } else {
        // The 4-byte reading yields at most 21 bits, which this form holds.
        out.push_back(char(0xF0 | (v >> 18)));
        out.push_back(char(0x80 | ((v >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(char(0x80 | (v & 0x3F)));
    }
}

// The ranges have different distances to their small letters: U+0401 goes to U+0451 (+0x50),
// U+0416 to U+0436 (+0x20). From U+0460 on, capitals and small letters alternate, so an even value
// is a capital and its partner is the next one.
std::uint32_t fold(std::uint32_t v) {
    if (v >= 'A' && v <= 'Z') return v + 0x20;
    if (v >= 0x400 && v <= 0x40F) return v + 0x50;
    if (v >= 0x410 && v <= 0x42F) return v + 0x20;
    if (v >= 0x460 && v <= 0x481 && (v & 1) == 0) return v + 1;
    return v;
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Only the text is folded; a capital in lower_word would never match.
bool ascii_iequal_prefix(std::string_view text, std::string_view lower_word) {
    if (text.size() < lower_word.size()) return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
        if (c != static_cast<unsigned char>(lower_word[i])) return false;
    }
    return true;
}

}  // namespace

namespace {

// The end of the run of ASCII bytes that starts at `from`.
std::size_t ascii_run_end(std::string_view text, std::size_t from) {
    const std::size_t n = text.size();
    std::size_t run = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the chunk with the first non-ASCII byte.
    for (; run + 16 <= n; run += 16) {
        // The mask has one bit per byte, set where the byte is 0x80 or above, so its lowest set
        // bit is the offset of the first non-ASCII byte. The count of trailing zeros is undefined
        // for 0, hence the test before it.
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + run)));
        if (high != 0) return run + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#endif
    while (run < n && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    return run;
}

// The unsigned subtraction wraps for bytes below 'A' to a huge number, so a single comparison
// checks both ends of A..Z. Bytes from 0x80 up come back unchanged.
char ascii_lower(char c) { return static_cast<unsigned char>(c) - unsigned('A') < 26u ? char(c + 0x20) : c; }

}  // namespace

// text must not point into out, because growing out can move its buffer. The output can be longer
// than the input: a malformed byte becomes the three bytes of U+FFFD.
void append_lower_utf8(std::string_view text, std::string& out) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // A run of ASCII, most of any catalog's text, is folded straight into
        // place rather than a byte at a time through push_back.
        const std::size_t run = ascii_run_end(text, i);
        if (run != i) {
            const std::size_t at = out.size();
            out.resize(at + (run - i));
            // Taken after the resize, which may have moved the buffer.
            char* to = out.data() + at;
            std::size_t k = i;
#if defined(__SSE2__)
            // All of the run is below 0x80, so the signed byte compares see A..Z as they are.
            const __m128i before_a = _mm_set1_epi8('A' - 1), after_z = _mm_set1_epi8('Z' + 1);
            const __m128i to_lower = _mm_set1_epi8(0x20);
            for (; k + 16 <= run; k += 16, to += 16) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
                const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, before_a), _mm_cmplt_epi8(c, after_z));
                // The compare gives 0xFF for capitals and 0 elsewhere; masked with 0x20 it adds
                // the case offset to capitals alone.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi8(c, _mm_and_si128(upper, to_lower)));
            }
#endif
            // Finishes the last bytes of the run, fewer than sixteen with SSE2, or the whole run
            // without it; k and to have advanced together.
            for (; k < run; ++k) *to++ = ascii_lower(text[k]);
            i = run;
            if (i == n) break;
        }
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t v;
        // The ASCII run ended here, so lead is at least 0x80, and below 0xC0 it can only be a
        // continuation byte. An extra of 0 marks it as malformed for the test below.
        if (lead < 0xC0) {
            extra = 0;  // a continuation byte in lead position
            v = 0;
        } else if (lead < 0xE0) {
            extra = 1;
            v = lead & 0x1F;
        } else if (lead < 0xF0) {
            extra = 2;
            v = lead & 0x0F;
        } else {
            extra = 3;
            v = lead & 0x07;
        }
        // The sequence must fit before the end of the input.
        bool good = extra != 0 && i + extra < n;
        for (std::size_t k = 1; good && k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) good = false;
            else v = (v << 6) | (c & 0x3F);
        }
        // Only the lead byte is consumed, so a byte that broke the sequence is read again in its
        // own right. E2 82 41 gives U+FFFD for E2, U+FFFD for 82, then "a"; a line break after a
        // cut sequence survives the same way.
        if (!good) {
            put_utf8(out, 0xFFFD);
            ++i;  // resume at the byte after the lead byte
            continue;
        }
        // D0 81 reads as 0x401, folds to 0x451 and is written as D1 91.
        put_utf8(out, fold(v));
        i += extra + 1;
    }
}

std::string lower_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_lower_utf8(text, out);
    return out;
}

std::string normalize_text(std::string_view text) { return lower_utf8(text); }

// The needle must already be folded by lower_utf8: a capital left in it matches nothing. What
// scratch holds afterwards is of no use to the caller.
bool contains_case_folded(std::string_view text, std::string_view needle, std::string& scratch) {
    if (needle.empty()) return false;
    if (ascii_run_end(text, 0) != text.size()) {
        scratch.clear();
        append_lower_utf8(text, scratch);
        return scratch.find(needle) != std::string::npos;
    }
    // ASCII folds byte for byte, so the text is compared as it is folded. A
    // needle with other bytes is never in it.
    if (needle.size() > text.size()) return false;
    // Cannot wrap below zero, since a needle longer than the text has been turned away. It is the
    // last start at which the needle still fits, which keeps at + k inside the text.
    const std::size_t last = text.size() - needle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        if (ascii_lower(text[at]) != needle[0]) continue;
        std::size_t k = 1;
        while (k < needle.size() && ascii_lower(text[at + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// Expects a path that is not yet encoded: '%' itself becomes %25, so a second pass would encode
// twice. Slashes stay, so the components remain apart.
std::string percent_encode_path(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        // As a signed char, a byte from 0x80 up would be negative and c >> 4 would index outside
        // hex.
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '/' || c == '_' || c == '~';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string format_from_path(std::string_view path) {
    // The directory part is cut off first, so the dot in "a.xm/song" is not taken for an
    // extension.
    const std::size_t sep = path.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    const std::size_t dot = name.rfind('.');
    // No extension in "song", ".xm" or "song."; in "song.old.xm" the last dot counts and gives
    // "XM".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 0x20);
    return loader_supported_format(ext) ? ext : std::string();
}

// Compares upper-case codes exactly; format_from_path raises the extension's case before asking.
bool loader_supported_format(const std::string& format) {
    return format == "VL" || format == "S3M" || format == "MOD" || format == "XM" || format == "MTM" ||
           format == "669";
}

// The first refusal wins, and a refused result has an empty format. Size and content tests come
// before the family, so an HTML page named song.xm is reported as HTML.
DownloadCheck check_download_bytes(std::string_view bytes, std::string_view file_name, std::uint64_t expected_size,
                                   std::uint64_t limit) {
    auto refuse = [](const char* why) { return DownloadCheck{false, {}, why}; };
    if (bytes.size() > limit) return refuse("download exceeds 64 MiB limit");
    // An expected size of 0 means unknown and skips the comparison.
    if (expected_size != 0 && expected_size != bytes.size()) return refuse("download size differs from catalog");
    if (bytes.size() >= 4 && bytes.substr(0, 4) == "<HTM") return refuse("server returned HTML");
    // A server's error page saved under a module's name: its document start,
    // in any letter case, after any leading white space.
    std::size_t lead = 0;
    while (lead < bytes.size() && is_space(static_cast<unsigned char>(bytes[lead]))) ++lead;
    const std::string_view rest = bytes.substr(lead);
    if (ascii_iequal_prefix(rest, "<html") || ascii_iequal_prefix(rest, "<!doctype html"))
        return refuse("server returned HTML");
    if (bytes.size() >= 4 && bytes.substr(0, 2) == "PK") return refuse("unsupported archive");

    // The name's family stands when no signature matches: song.mod without "M.K." at 1080 stays
    // MOD, while song.mod that begins with "Extended Module: " becomes XM.
    std::string family = format_from_path(file_name);
    auto at = [&](std::size_t offset, std::string_view sig) {
        // The length test must come first, since substr throws when the offset lies beyond the
        // end.
        return bytes.size() >= offset + sig.size() && bytes.substr(offset, sig.size()) == sig;
    };
    // The first match decides, so the order matters: the two-byte marks of 669 are tried last and
    // cannot override a longer signature.
    if (at(0, "VORM")) family = "VL";
    else if (at(44, "SCRM")) family = "S3M";
    else if (at(1080, "M.K.")) family = "MOD";
    else if (at(0, "Extended Module: ")) family = "XM";
    else if (at(0, "MTM")) family = "MTM";
    else if (at(0, "if") || at(0, "JN")) family = "669";
    if (!loader_supported_format(family)) return refuse("unsupported module family");
    if (bytes.size() < 16) return refuse("module is too short");
    return DownloadCheck{true, family, {}};
}

// Copies the text and leaves the object untouched. ManifestCatalog::parse relies on the throw to
// turn a wrong kind into its error message.
std::optional<std::string> json_string(const vl::automation::json::Value& object, const char* name) {
    using vl::automation::json::Value;
    if (object.kind != Value::object_kind) return std::nullopt;
    const auto it = object.object.find(name);
    if (it == object.object.end() || it->second.kind == Value::null_kind) return std::nullopt;
    if (it->second.kind != Value::string_kind) throw std::runtime_error(std::string("field ") + name + " must be a string");
    return it->second.string;
}

void sort_result(std::vector<Entry>& entries) {
    // std::string_view compares through char_traits<char>, which orders bytes
    // as unsigned.
    struct Key {
        std::string_view path, id;
        bool operator<(const Key& o) const {
            const int by_path = path.compare(o.path);
            return by_path != 0 ? by_path < 0 : id < o.id;
        }
    };
    auto key = [](const Entry& e) { return Key{e.path, e.id}; };
    // Most results come in catalog order already (the Modland records are
    // kept sorted).
    bool sorted = true;
    // Stops at the first pair out of order. Entries with equal keys count as sorted, which agrees
    // with the stable sort below.
    for (std::size_t i = 1; i < entries.size() && sorted; ++i) sorted = !(key(entries[i]) < key(entries[i - 1]));
    if (sorted) return;
    // An entry is large and its texts lie all over the heap: the sort runs on
    // copies of the keys held together, and then each entry moves once.
    std::size_t bytes = 0;
    for (const Entry& e : entries) bytes += e.path.size() + e.id.size();
    std::string arena;
    // Needed for correctness, not just speed: the keys are views into arena, and a reallocation
    // while it grows would leave the earlier ones dangling.
    arena.reserve(bytes);
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (const Entry& e : entries) {
        const std::size_t at = arena.size();
        arena += e.path;
        arena += e.id;
        keys.push_back({std::string_view(arena).substr(at, e.path.size()),
                        std::string_view(arena).substr(at + e.path.size(), e.id.size())});
    }
    // After the sort, order[i] is the old index of the entry that belongs at position i.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    // Entries move along the cycles of the permutation, within the vector
    // they are in: a second vector of them would be as large again.
    for (std::size_t start = 0; start < order.size(); ++start) {
        // Either the entry is already in place or an earlier cycle settled this position and
        // marked it.
        if (order[start] == start) continue;
        // Lifting out the first entry opens a gap that each move fills and passes on. With order
        // {2, 0, 1}, entry 0 is held, 2 moves to 0, 1 moves to 2, and the held one lands in 1.
        Entry held = std::move(entries[start]);
        std::size_t to = start;
        for (;;) {
            const std::size_t from = order[to];
            // Marks the position as done, so the outer loop does not walk the same cycle again.
            order[to] = to;
            if (from == start) {
                entries[to] = std::move(held);
                break;
            }
            entries[to] = std::move(entries[from]);
            to = from;
        }
    }
}

}  // namespace vl::online_catalog
