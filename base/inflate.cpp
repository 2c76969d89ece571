#include "base/inflate.h"

#include <cstdint>

namespace {

constexpr int maxBits = 15;
constexpr int maxLiteralCodes = 288;
constexpr int maxDistanceCodes = 30;

struct bitReader {
    const unsigned char* input;
    size_t size;
    size_t position = 0;
    uint32_t bits = 0;
    int count = 0;
    bool overrun = false;

    int take(int wanted) {
        while (count < wanted) {
            if (position >= size) {
                overrun = true;
                return 0;
            }
            bits |= static_cast<uint32_t>(input[position++]) << count;
            count += 8;
        }
        int value = static_cast<int>(bits & ((1u << wanted) - 1));
        bits >>= wanted;
        count -= wanted;
        return value;
    }
};

// A canonical Huffman code: how many codes each length has, and the symbols
// in code order.
struct huffman {
    uint16_t counts[maxBits + 1];
    uint16_t symbols[maxLiteralCodes];
};

// False for an over-subscribed set of lengths; an incomplete one is allowed
// (a single distance code is), and a code never assigned fails in decode.
bool build(huffman& code, const uint8_t* lengths, int n) {
    for (int i = 0; i <= maxBits; i++)
        code.counts[i] = 0;
    for (int i = 0; i < n; i++)
        code.counts[lengths[i]]++;
    int left = 1;
    for (int length = 1; length <= maxBits; length++) {
        left <<= 1;
        left -= code.counts[length];
        if (left < 0)
            return false;
    }
    uint16_t offsets[maxBits + 2];
    offsets[1] = 0;
    for (int length = 1; length < maxBits; length++)
        offsets[length + 1] = static_cast<uint16_t>(offsets[length] + code.counts[length]);
    for (int symbol = 0; symbol < n; symbol++) {
        if (lengths[symbol] != 0)
            code.symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
    return true;
}

// The next symbol, or -1.
int decode(bitReader& in, const huffman& code) {
    int value = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= maxBits; length++) {
        value |= in.take(1);
        if (in.overrun)
            return -1;
        int count = code.counts[length];
        if (value - count < first)
            return code.symbols[index + (value - first)];
        index += count;
        first += count;
        first <<= 1;
        value <<= 1;
    }
    return -1;
}

const uint16_t lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                 33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct output {
    unsigned char* bytes;
    size_t size;
    size_t position = 0;
};

bool inflateBlock(bitReader& in, output& out, const huffman& literals, const huffman& distances) {
    for (;;) {
        int symbol = decode(in, literals);
        if (symbol < 0)
            return false;
        if (symbol < 256) {
            if (out.position >= out.size)
                return false;
            out.bytes[out.position++] = static_cast<unsigned char>(symbol);
        } else if (symbol == 256) {
            return true;
        } else {
            symbol -= 257;
            if (symbol >= 29)
                return false;
            size_t length = lengthBase[symbol] + static_cast<size_t>(in.take(lengthExtra[symbol]));
            int distanceSymbol = decode(in, distances);
            if (distanceSymbol < 0 || distanceSymbol >= maxDistanceCodes)
                return false;
            size_t distance =
                distanceBase[distanceSymbol] + static_cast<size_t>(in.take(distanceExtra[distanceSymbol]));
            if (in.overrun || distance > out.position || length > out.size - out.position)
                return false;
            for (size_t i = 0; i < length; i++, out.position++)
                out.bytes[out.position] = out.bytes[out.position - distance];
        }
    }
}

bool fixedBlock(bitReader& in, output& out) {
    static huffman literals;
    static huffman distances;
    static bool built = false;
    if (!built) {
        uint8_t lengths[maxLiteralCodes];
        int symbol = 0;
        for (; symbol < 144; symbol++) lengths[symbol] = 8;
        for (; symbol < 256; symbol++) lengths[symbol] = 9;
        for (; symbol < 280; symbol++) lengths[symbol] = 7;
        for (; symbol < maxLiteralCodes; symbol++) lengths[symbol] = 8;
        build(literals, lengths, maxLiteralCodes);
        for (symbol = 0; symbol < maxDistanceCodes; symbol++) lengths[symbol] = 5;
        build(distances, lengths, maxDistanceCodes);
        built = true;
    }
    return inflateBlock(in, out, literals, distances);
}

bool dynamicBlock(bitReader& in, output& out) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int literalCount = in.take(5) + 257;
    int distanceCount = in.take(5) + 1;
    int lengthCount = in.take(4) + 4;
    if (in.overrun || literalCount > 286 || distanceCount > maxDistanceCodes)
        return false;
    uint8_t lengths[maxLiteralCodes + maxDistanceCodes] = {};
    for (int i = 0; i < lengthCount; i++)
        lengths[order[i]] = static_cast<uint8_t>(in.take(3));
    huffman lengthCode;
    if (in.overrun || !build(lengthCode, lengths, 19))
        return false;
    int total = literalCount + distanceCount;
    for (int i = 0; i < total;) {
        int symbol = decode(in, lengthCode);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (symbol == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (in.overrun || i + repeat > total)
            return false;
        while (repeat-- > 0)
            lengths[i++] = value;
    }
    if (lengths[256] == 0)
        return false;  // no end-of-block code
    huffman literals;
    huffman distances;
    if (!build(literals, lengths, literalCount) ||
        !build(distances, lengths + literalCount, distanceCount))
        return false;
    return inflateBlock(in, out, literals, distances);
}

bool storedBlock(bitReader& in, output& out) {
    in.bits = 0;
    in.count = 0;  // to the byte boundary
    if (in.size - in.position < 4)
        return false;
    const unsigned char* header = in.input + in.position;
    unsigned length = header[0] | (header[1] << 8);
    unsigned complement = header[2] | (header[3] << 8);
    in.position += 4;
    if (length != (~complement & 0xffff) || in.size - in.position < length ||
        out.size - out.position < length)
        return false;
    for (unsigned i = 0; i < length; i++)
        out.bytes[out.position++] = in.input[in.position++];
    return true;
}

}  // namespace

bool inflateRaw(const unsigned char* input, size_t inputSize, unsigned char* bytes,
                size_t outputSize) {
    bitReader in{input, inputSize};
    output out{bytes, outputSize};
    int last = 0;
    while (!last) {
        last = in.take(1);
        int type = in.take(2);
        if (in.overrun)
            return false;
        bool ok = false;
        switch (type) {
        case 0: ok = storedBlock(in, out); break;
        case 1: ok = fixedBlock(in, out); break;
        case 2: ok = dynamicBlock(in, out); break;
        default: return false;
        }
        if (!ok || in.overrun)
            return false;
    }
    return out.position == out.size;
}
