// Reading a jar's manifest from any bytes: raw DEFLATE decompression (the
// first byte picks the output limit) and the main section's attributes of
// the text it gives and of the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/inflate.h"
#include "base/jarmanifest.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t limit = static_cast<size_t>(data[0]) * 64 + 1;
    std::string text = "left over";
    bool ok = inflateRaw(data + 1, size - 1, limit, text);
    FUZZ_CHECK(text.size() <= limit);
    FUZZ_CHECK(ok || text.empty());
    for (const std::string& manifest :
         {text, std::string(reinterpret_cast<const char*>(data + 1), size - 1)}) {
        size_t badLine = 0;
        std::optional<std::string> value = manifestMainAttribute(manifest, "Main-Class", &badLine);
        // A value never spans a line end; continuation lines are joined.
        FUZZ_CHECK(!value || value->find_first_of("\r\n") == std::string::npos);
    }
    return 0;
}
