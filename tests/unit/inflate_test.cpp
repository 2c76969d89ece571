#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/inflate.h"

namespace {

std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Raw DEFLATE streams written by zlib: a stored block, a block with the fixed
// codes and one with codes of its own.
const char storedBlock[] =
    "011700e8ff4d616e69666573742d56657273696f6e3a20312e300d0a";
const char fixedBlock[] =
    "f34dccccd375ce492c2eb652482c28d0f305f279b900";
const char dynamicBlock[] =
    "8dd23b4e03411444d1dc92f7e00d18cdfb4d773b43222072c20a0633182420c04ed83d9f0c55505571ddec1c"
    "97f7f5b05b3fae9f5fd3cf6e4e6fcbe5b2dd3cdcdfeebde6fdddeb79bd5c0fbbe5f1f4b43e9f5f7e3fdbcd76"
    "73fc97999035cc9c67969805cfdc304b21eb9815cfa2309b79968e5913b28159e759cd980d9ecd0199094a1a"
    "2a31414943252628e9a8c40425039598a064a012e34a6c4225c69598a1126b42864a8c2b314725c69558a012"
    "e74a2c51899b90a112e74aac5089732536a3124f2143252e2869a8c405251d95b8a0a4a31217940c54e25c89"
    "4fa824b8123754122664a824b8127754125c89072a89143254125c89272a09aec40b9544133254125c89cfa8"
    "2404250d95a4a0a4a39214947454928292814a922b890995640a192a49ae240c952457128e4ab209192a49ae"
    "240295245712894a8a2b8942256542864a8a2b89199594a0a4a192129434545282928e4a4a50325049094a06"
    "2a29ae242754525c49da9f926f";

// What dynamicBlock holds: the per-entry sections of a signed jar's manifest.
std::string entrySections() {
    std::string text;
    char line[80];
    for (int i = 0; i < 60; i++) {
        std::snprintf(line, sizeof line, "Name: entry%04d.class\r\nSHA-256-Digest: abcdefgh%04d\r\n\r\n",
                      i, i * 7);
        text += line;
    }
    return text;
}

// What inflateRaw writes into a buffer of `limit` bytes (a canary after it
// shows any write past its end).
std::string inflated(const std::vector<unsigned char>& bytes, size_t limit, bool* ok) {
    std::vector<unsigned char> buffer(limit + 1, 0xa5);
    size_t produced = 12345;
    *ok = inflateRaw(bytes.data(), bytes.size(), buffer.data(), limit, &produced);
    EXPECT_EQ(buffer[limit], 0xa5) << "written past the buffer";
    EXPECT_LE(produced, limit);
    return std::string(buffer.begin(), buffer.begin() + produced);
}

}  // namespace

TEST(inflateRaw, readsEachKindOfBlock) {
    struct {
        const char* hex;
        std::string expected;
    } cases[] = {
        {storedBlock, "Manifest-Version: 1.0\r\n"},
        {fixedBlock, "Main-Class: app.Main\r\n"},
        {dynamicBlock, entrySections()},
    };
    for (const auto& test : cases) {
        bool ok = false;
        EXPECT_EQ(inflated(fromHex(test.hex), 1 << 20, &ok), test.expected);
        EXPECT_TRUE(ok);
    }
}

TEST(inflateRaw, stopsAtTheLimitWithWhatItHas) {
    bool ok = false;
    EXPECT_EQ(inflated(fromHex(dynamicBlock), 100, &ok), entrySections().substr(0, 100));
    EXPECT_TRUE(ok);
}

TEST(inflateRaw, refusesDataCutShortOrDamaged) {
    std::vector<unsigned char> dynamic = fromHex(dynamicBlock);
    std::vector<std::vector<unsigned char>> bad = {
        {},
        std::vector<unsigned char>(dynamic.begin(), dynamic.begin() + dynamic.size() / 2),
        {0x07},                          // block type 3 does not exist
        {0x01, 0x05, 0x00, 0x05, 0x00},  // a stored length without its complement
        {0x01, 0x01, 0x00, 0xfe, 0xff},  // a stored block whose byte is missing
        {0x02, 0x01, 0x00, 0x00},          // a distance before the first byte
    };
    for (const auto& bytes : bad) {
        bool ok = true;
        EXPECT_EQ(inflated(bytes, 1 << 20, &ok), "");
        EXPECT_FALSE(ok);
    }
}
