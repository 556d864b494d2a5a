// JSON reader on arbitrary bytes: never crashes, and whatever it accepts
// writes out to text that reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vl::automation::json::Value;
    std::string text(reinterpret_cast<const char*>(data), size);
    Value value;
    std::string error;
    if (!Value::parse(text, value, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::string once = Value::dump(value);
    Value again;
    if (!Value::parse(once, again, error)) std::abort();
    if (Value::dump(again) != once) std::abort();
    return 0;
}
