#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vl::automation::json {

// One JSON value. All members exist side by side; only the one selected by
// `kind` is meaningful. Object keys are ordered by plain byte comparison,
// which the writer relies on for its byte-exact, repeatable output.
struct Value {
    static constexpr uint32_t null_kind = 0;
    static constexpr uint32_t boolean_kind = 1;
    static constexpr uint32_t number_kind = 2;
    static constexpr uint32_t string_kind = 3;
    static constexpr uint32_t array_kind = 4;
    static constexpr uint32_t object_kind = 5;

    uint32_t kind = 0;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value> object;

    // Nesting of arrays and objects the reader accepts; deeper documents fail
    // with "JSON nesting exceeds 512 levels" instead of exhausting the stack.
    static constexpr unsigned max_depth = 512;

    Value() = default;
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
    // A moved-from value keeps kind, boolean and number; its string, array
    // and object are left empty.
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value() = default;

    // Reads exactly one JSON value from the whole text. On failure `out` is
    // untouched and `error` holds the first problem met.
    static bool parse(const std::string& text, Value& out, std::string& error);
    // Compact text without any white space; deterministic for equal values.
    static std::string dump(const Value& value);

    const std::string& as_string() const;
    const std::vector<Value>& items() const;
    const std::map<std::string, Value>& members() const;
    uint32_t as_unsigned(uint32_t fallback) const;
};

// The values documents are built from.
inline Value object_value() {
    Value v;
    v.kind = Value::object_kind;
    return v;
}

inline Value text_value(std::string s) {
    Value v;
    v.kind = Value::string_kind;
    v.string = std::move(s);
    return v;
}

inline Value number_value(double n) {
    Value v;
    v.kind = Value::number_kind;
    v.number = n;
    return v;
}

inline Value bool_value(bool b) {
    Value v;
    v.kind = Value::boolean_kind;
    v.boolean = b;
    return v;
}

}  // namespace vl::automation::json
