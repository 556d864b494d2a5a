/*
 * Reads JSON text into a tree of Value nodes, writes such a tree back as compact text, and gives
 * typed access to single nodes. Parsing is recursive descent over one shared position; the first
 * error sets a flag that the callers test on their way out. Value::parse builds into a local tree,
 * so a failed parse leaves the caller's value alone. The accessors answer a wrong kind with an
 * empty result or a fallback instead of throwing.
 */
#include "util/json.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vl::automation::json {

// Being noexcept lets a growing std::vector<Value> move its elements instead of copying whole
// subtrees. The standard leaves moved-from containers valid but unspecified, so they are cleared;
// the source keeps its kind, boolean and number.
Value::Value(Value&& other) noexcept
    : kind(other.kind),
      boolean(other.boolean),
      number(other.number),
      string(std::move(other.string)),
      array(std::move(other.array)),
      object(std::move(other.object)) {
    other.string.clear();
    other.array.clear();
    other.object.clear();
}

Value& Value::operator=(Value&& other) noexcept {
    // Without this test a self-move would reach the clear() calls below and lose the contents.
    if (this != &other) {
        kind = other.kind;
        boolean = other.boolean;
        number = other.number;
        string = std::move(other.string);
        array = std::move(other.array);
        object = std::move(other.object);
        other.string.clear();
        other.array.clear();
        other.object.clear();
    }
    return *this;
}

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : text_(text), pos_(0), end_(text.size()) {}

    // One value, then nothing but white space: "1 2" reads the 1 and fails on the 2.
    bool run(Value& out) {
        parse_value(out, 0);
        if (failed_) return false;
        skip_ws();
        if (pos_ != end_) fail("Trailing data after JSON");
        return !failed_;
    }

    const std::string& error() const { return error_; }

private:
    void fail(const char* message) {
        // Only the first message is kept, since it is the one nearest the cause.
        if (!failed_) {
            failed_ = true;
            error_ = message;
        }
    }

    void skip_ws() {
        while (pos_ < end_) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // depth counts the containers already open around this value. In [[1]] the outer array is read
    // at 0, the inner one at 1 and the number at 2. out must be a fresh Value, because strings and
    // arrays are appended to.
    void parse_value(Value& out, unsigned depth) {
        skip_ws();
        if (pos_ >= end_) {
            fail("Unexpected end of JSON");
            return;
        }
        char c = text_[pos_];
        if (c == '{' || c == '[') {
            // Every nested container costs a few stack frames; refuse before
            // hostile input can exhaust the stack.
            if (depth >= Value::max_depth) {
                fail("JSON nesting exceeds 512 levels");
                return;
            }
            if (c == '{')
                parse_object(out, depth + 1);
            else
                parse_array(out, depth + 1);
        } else if (c == '"') {
            // parse_string starts after the opening quote, for keys as well as for values.
            ++pos_;
            out.kind = Value::string_kind;
            parse_string(out.string);
        } else {
            parse_literal(out);
        }
    }

    void parse_object(Value& out, unsigned depth) {
        ++pos_;  // the brace
        out.kind = Value::object_kind;
        skip_ws();
        if (pos_ < end_ && text_[pos_] == '}') {
            ++pos_;
            return;
        }
        for (;;) {
            // A comma leads back here, where a key is required, so {"a":1,} fails with "Expected
            // string".
            skip_ws();
            if (pos_ >= end_ || text_[pos_] != '"') {
                fail("Expected string");
                return;
            }
            ++pos_;
            std::string key;
            parse_string(key);
            if (failed_) return;
            skip_ws();
            if (pos_ >= end_ || text_[pos_] != ':') {
                fail("Expected :");
                return;
            }
            ++pos_;
            // The member is read in its place in the map: a large document's
            // many small objects then cost no temporary value and no move.
            // Writers mostly give keys in order, which the hint at the end
            // makes cheap; a repeated key starts over and the last one wins.
            const std::size_t before = out.object.size();
            const auto at = out.object.try_emplace(out.object.end(), std::move(key));
            // The hinted try_emplace returns no inserted flag, so an unchanged size is what
            // reveals a repeated key. The old value has to be reset because parsing appends:
            // {"a":"x","a":"y"} would otherwise give "xy".
            if (out.object.size() == before) at->second = Value();
            parse_value(at->second, depth);
            if (failed_) return;
            skip_ws();
            if (pos_ < end_ && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < end_ && text_[pos_] == '}') {
                ++pos_;
                return;
            }
            fail("Expected , or }");
            return;
        }
    }

    void parse_array(Value& out, unsigned depth) {
        ++pos_;  // the bracket
        out.kind = Value::array_kind;
        skip_ws();
        if (pos_ < end_ && text_[pos_] == ']') {
            ++pos_;
            return;
        }
        for (;;) {
            // The reference to the new element stays valid during the call, because the nested
            // parse adds only to that element and never to out.array. After a comma another value
            // is required, so [1,] fails on the bracket as an invalid number.
            parse_value(out.array.emplace_back(), depth);
            if (failed_) return;
            skip_ws();
            if (pos_ < end_ && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < end_ && text_[pos_] == ']') {
                ++pos_;
                return;
            }
            fail("Expected , or ]");
            return;
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // cp comes from four hex digits and is at most 0xFFFF, so three bytes are enough. 0xE9 becomes
    // C3 A9 and 0x20AC becomes E2 82 AC.
    static void put_utf8(std::string& s, unsigned cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Surrogates are not paired: each \u escape stands on its own.
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // After the opening quote.
    void parse_string(std::string& s) {
        while (pos_ < end_) {
            // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative
            // and fail the control character test below.
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c < 0x20) {
                fail("Control character in string");
                return;
            }
            if (c != '\\') {
                // A run of plain bytes is copied at once: large documents are
                // mostly such runs.
                size_t run = pos_ + 1;
                // The byte at pos_ has already been tested, so the run holds at least one byte and
                // the outer loop moves on.
                while (run < end_) {
                    const unsigned char d = static_cast<unsigned char>(text_[run]);
                    if (d == '"' || d == '\\' || d < 0x20) break;
                    ++run;
                }
                s.append(text_, pos_, run - pos_);
                pos_ = run;
                continue;
            }
            ++pos_;
            if (pos_ >= end_) {
                fail("Truncated escape");
                return;
            }
            char e = text_[pos_++];
            switch (e) {
                case '"': s.push_back('"'); break;
                case '/': s.push_back('/'); break;
                case '\\': s.push_back('\\'); break;
                case 'b': s.push_back('\b'); break;
                case 'f': s.push_back('\f'); break;
                case 'n': s.push_back('\n'); break;
                case 'r': s.push_back('\r'); break;
                case 't': s.push_back('\t'); break;
                case 'u': {
                    // pos_ never passes end_ here, so the unsigned difference cannot wrap.
                    if (end_ - pos_ < 4) {
                        fail("Truncated unicode escape");
                        return;
                    }
                    unsigned cp = 0;
                    for (int i = 0; i < 4; ++i) {
                        int d = hex_digit(text_[pos_ + i]);
                        if (d < 0) {
                            fail("Bad unicode escape");
                            return;
                        }
                        // Builds the code from the left: "20ac" gives 0x2, 0x20, 0x20A and then
                        // 0x20AC.
                        cp = cp * 16 + static_cast<unsigned>(d);
                    }
                    pos_ += 4;
                    put_utf8(s, cp);
                    break;
                }
                default:
                    fail("Unknown escape");
                    return;
            }
        }
        fail("Unterminated string");
    }

    // Tests only the prefix. What follows is left to the caller: "nullx" reads as null, then fails
    // on the x as trailing data.
    bool literal(const char* word, size_t n) {
        return end_ - pos_ >= n && text_.compare(pos_, n, word) == 0;
    }

    void parse_literal(Value& out) {
        if (literal("null", 4)) {
            out.kind = Value::null_kind;
            pos_ += 4;
            return;
        }
        if (literal("true", 4)) {
            out.kind = Value::boolean_kind;
            out.boolean = true;
            pos_ += 4;
            return;
        }
        if (literal("false", 5)) {
            out.kind = Value::boolean_kind;
            out.boolean = false;
            pos_ += 5;
            return;
        }
        // The text is a std::string, so strtod always meets a terminator.
        const char* start = text_.c_str() + pos_;
        char* stop = nullptr;
        double v = std::strtod(start, &stop);
        // strtod leaves stop at start when it finds no number, and returns infinity for one that
        // is too large, such as 1e999; both are refused.
        if (stop == start || !std::isfinite(v)) {
            fail("Invalid number");
            return;
        }
        out.kind = Value::number_kind;
        out.number = v;
        pos_ += static_cast<size_t>(stop - start);
    }

    // A reference, not a copy, so the text must outlive the parser.
    const std::string& text_;
    size_t pos_;
    size_t end_;
    std::string error_;
    bool failed_ = false;
};

void dump_string(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Whole numbers below 1e15 in size are written without fraction or exponent, so 3.0 gives 3. Other
// finite values get 17 significant digits, enough to read back the same double: 0.1 gives
// 0.10000000000000001.
void dump_number(std::string& out, double v) {
    char buf[64];
    int n;
    // snprintf is the C99 one on every target (mingw's libstdc++ selects its
    // own C99 stdio), so the exponent always has at least two digits.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        n = std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        n = std::snprintf(buf, sizeof buf, "%.17g", v);
    // snprintf returns the length it wanted to write, so the count is capped to what the buffer
    // can hold; a negative result appends nothing.
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void dump_into(std::string& out, const Value& v) {
    switch (v.kind) {
        case Value::null_kind: out += "null"; break;
        case Value::boolean_kind: out += v.boolean ? "true" : "false"; break;
        case Value::number_kind: dump_number(out, v.number); break;
        case Value::string_kind: dump_string(out, v.string); break;
        case Value::array_kind: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.array) {
                if (!first) out.push_back(',');
                first = false;
                dump_into(out, e);
            }
            out.push_back(']');
            break;
        }
        case Value::object_kind: {
            out.push_back('{');
            bool first = true;
            // The map is sorted by key, so members come out in that order and not as they were
            // read: {"b":1,"a":2} is written as {"a":2,"b":1}.
            for (const auto& [key, member] : v.object) {
                if (!first) out.push_back(',');
                first = false;
                dump_string(out, key);
                out.push_back(':');
                dump_into(out, member);
            }
            out.push_back('}');
            break;
        }
        default: break;
    }
}

}  // namespace

// On failure only error is written; on success only out, so an earlier error text stays in place.
bool Value::parse(const std::string& text, Value& out, std::string& error) {
    Parser parser(text);
    Value result;
    if (!parser.run(result)) {
        error = parser.error();
        return false;
    }
    out = std::move(result);
    return true;
}

std::string Value::dump(const Value& value) {
    std::string out;
    dump_into(out, value);
    return out;
}

// A wrong kind yields a static empty string, so the returned reference is valid in both cases;
// items() and members() do the same.
const std::string& Value::as_string() const {
    static const std::string empty;
    return kind == string_kind ? string : empty;
}

const std::vector<Value>& Value::items() const {
    static const std::vector<Value> empty;
    return kind == array_kind ? array : empty;
}

const std::map<std::string, Value>& Value::members() const {
    static const std::map<std::string, Value> empty;
    return kind == object_kind ? object : empty;
}

// Takes whole numbers in 0..4294967295 only: 3.0 gives 3, while -1, 3.5 and 4294967296 give the
// fallback. The range is tested before the cast because converting a double that does not fit is
// undefined.
uint32_t Value::as_unsigned(uint32_t fallback) const {
    if (kind != number_kind || !std::isfinite(number) || number < 0 || number > 4294967295.0 ||
        number != std::floor(number))
        return fallback;
    return static_cast<uint32_t>(number);
}

}  // namespace vl::automation::json
