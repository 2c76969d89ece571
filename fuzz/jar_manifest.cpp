// Reading a jar's manifest from any bytes: raw DEFLATE decompression (the
// first byte picks the output limit) and the main section's attributes of
// the text it gives and of the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/inflate.h"
#include "base/jarmanifest.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t limit = static_cast<size_t>(data[0]) * 64 + 1;
    std::vector<unsigned char> output(limit);
    size_t produced = limit + 1;
    bool ok = inflateRaw(data + 1, size - 1, output.data(), limit, &produced);
    FUZZ_CHECK(produced <= limit);
    FUZZ_CHECK(ok || produced == 0);
    std::string text(output.begin(), output.begin() + (produced <= limit ? produced : 0));
    for (const std::string& manifest :
         {text, std::string(reinterpret_cast<const char*>(data + 1), size - 1)}) {
        size_t badLine = 0;
        stringBuffer value;
        bool found = manifestMainAttribute(manifest, "Main-Class", value, &badLine);
        // A value never spans a line end; continuation lines are joined.
        std::string_view attribute(value.bytes() ? value.bytes() : "", value.getLength());
        FUZZ_CHECK(found || attribute.empty());
        FUZZ_CHECK(attribute.find_first_of("\r\n") == std::string_view::npos);
    }
    return 0;
}
