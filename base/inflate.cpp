/*
 * Decodes raw DEFLATE into a fixed output buffer. inflateRaw builds an inflater, whose run reads
 * each block header and dispatches to stored, fixed or dynamic. The Huffman blocks build canonical
 * codes with buildCode and hand them to codes, which emits literals and back-references through
 * put. Bits are taken lowest first through bits, which keeps leftover bits in bitBuffer between
 * calls. A bad stream and a full output both unwind by exception to inflateRaw, which turns a full
 * output into success with what was produced so far.
 */
#include "base/inflate.h"

#include <cstdint>

namespace {

constexpr int maxCodeBits = 15;

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct huffmanCode {
    // counts is indexed by code length; symbols holds up to 288 entries, the largest alphabet
    // passed in.
    uint16_t counts[maxCodeBits + 1] = {};
    uint16_t symbols[288] = {};
};

// Builds `code` from the code length of each of `count` symbols; false when
// the lengths over-subscribe the code. An incomplete code is allowed (a
// single distance code is legal), as zlib allows it.
bool buildCode(huffmanCode& code, const uint8_t* lengths, int count) {
    for (int i = 0; i < count; i++)
        code.counts[lengths[i]]++;
    // All lengths zero gives an empty code, which is accepted; decode on it finds no length with
    // codes and throws malformed.
    if (code.counts[0] == count)
        return true;
    // left counts the codes still free at each length; lengths {1,1,1} give left 2 at length 1,
    // minus three leaves -1, an over-subscribed code.
    int left = 1;
    for (int length = 1; length <= maxCodeBits; length++) {
        left <<= 1;
        left -= code.counts[length];
        if (left < 0)
            return false;
    }
    uint16_t offsets[maxCodeBits + 1] = {};
    // offsets[l] is where the symbols of length l start, so symbols end up ordered by length, then
    // by symbol value, the order decode relies on.
    for (int length = 1; length < maxCodeBits; length++)
        offsets[length + 1] = offsets[length] + code.counts[length];
    for (int symbol = 0; symbol < count; symbol++)
        if (lengths[symbol] != 0)
            code.symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    return true;
}

// Unwind the decoder's nested loops at once; neither leaves inflateRaw,
// which answers with a bool.
struct malformed {};
struct limitReached {};

class inflater {
public:
    inflater(const unsigned char* bytes, size_t size, unsigned char* out, size_t capacity)
        : data(bytes), count(size), output(out), outputCapacity(capacity) {}

    size_t produced() const { return outputLength; }

    void run() {
        bool last = false;
        while (!last) {
            // Each block starts with its final-block bit, then its two type bits; type 3 is
            // reserved and refused.
            last = bits(1) != 0;
            switch (bits(2)) {
            case 0: stored(); break;
            case 1: fixed(); break;
            case 2: dynamic(); break;
            default: throw malformed();
            }
        }
    }

private:
    // Fewer than eight bits are ever left over, all from the byte last read; need is at most 13
    // here, so value never exceeds 32 bits.
    int bits(int need) {
        uint32_t value = bitBuffer;
        while (bitCount < need) {
            if (position >= count)
                throw malformed();
            value |= static_cast<uint32_t>(data[position++]) << bitCount;
            bitCount += 8;
        }
        bitBuffer = value >> need;
        bitCount -= need;
        return static_cast<int>(value & ((1u << need) - 1));
    }

    void put(unsigned char byte) {
        if (outputLength >= outputCapacity)
            throw limitReached();
        output[outputLength++] = byte;
    }

    void stored() {
        // A stored block's length starts on the next byte, so the leftover padding bits of the
        // current byte are dropped and position is already right.
        bitBuffer = 0;
        bitCount = 0;
        if (count - position < 4)
            throw malformed();
        unsigned length = data[position] | (data[position + 1] << 8);
        unsigned complement = data[position + 2] | (data[position + 3] << 8);
        position += 4;
        // The length must equal its complement's inverse, e.g. 5 pairs with 0xFFFA.
        if (length != (~complement & 0xFFFF) || count - position < length)
            throw malformed();
        for (unsigned i = 0; i < length; i++)
            put(data[position++]);
    }

    // Reads one bit per length: first is the first code of the current length and index where its
    // symbols start. With counts {0,1,2} the codes are 0, 10 and 11; bits 1,0 pass length 1 (index
    // 1, first 2) and give symbols[1].
    int decode(const huffmanCode& code) {
        int value = 0, first = 0, index = 0;
        for (int length = 1; length <= maxCodeBits; length++) {
            value |= bits(1);
            int inLength = code.counts[length];
            if (value - inLength < first)
                return code.symbols[index + (value - first)];
            index += inLength;
            first += inLength;
            first <<= 1;
            value <<= 1;
        }
        // Reached only when no length up to 15 holds the bits read, as with an incomplete or empty
        // code.
        throw malformed();
    }

    void codes(const huffmanCode& lengthCode, const huffmanCode& distanceCode) {
        static const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t distanceBase[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int symbol = decode(lengthCode);
            if (symbol < 256) {
                put(static_cast<unsigned char>(symbol));
                continue;
            }
            if (symbol == 256)
                return;
            // Symbols 257 and up are lengths; 286 and 287 become 29 and 30 and are refused.
            symbol -= 257;
            if (symbol >= 29)
                throw malformed();
            // Symbol 265 becomes index 8: base 11 plus one extra bit, a length of 11 or 12.
            size_t length = lengthBase[symbol] + static_cast<size_t>(bits(lengthExtra[symbol]));
            int distanceSymbol = decode(distanceCode);
            if (distanceSymbol >= 30)
                throw malformed();
            size_t distance =
                distanceBase[distanceSymbol] + static_cast<size_t>(bits(distanceExtra[distanceSymbol]));
            // A distance may reach into earlier blocks, as output holds all of them. Copying byte
            // by byte lets a distance shorter than the length repeat: distance 1, length 5 repeats
            // the last byte five times.
            if (distance > outputLength)
                throw malformed();
            for (size_t i = 0; i < length; i++)
                put(output[outputLength - distance]);
        }
    }

    void fixed() {
        uint8_t lengths[288 + 30];
        int symbol = 0;
        // Neither the literal/length lengths nor the 30 five-bit distance lengths over-subscribe
        // their code, so buildCode's result needs no check.
        for (; symbol < 144; symbol++) lengths[symbol] = 8;
        for (; symbol < 256; symbol++) lengths[symbol] = 9;
        for (; symbol < 280; symbol++) lengths[symbol] = 7;
        for (; symbol < 288; symbol++) lengths[symbol] = 8;
        for (; symbol < 288 + 30; symbol++) lengths[symbol] = 5;
        huffmanCode lengthCode, distanceCode;
        buildCode(lengthCode, lengths, 288);
        buildCode(distanceCode, lengths + 288, 30);
        codes(lengthCode, distanceCode);
    }

    void dynamic() {
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                          11, 4, 12, 3, 13, 2, 14, 1, 15};
        // At most 286 literal/length and 30 distance lengths are accepted; the 5-bit fields allow
        // more.
        int lengthCount = bits(5) + 257;
        int distanceCount = bits(5) + 1;
        int codeLengthCount = bits(4) + 4;
        if (lengthCount > 286 || distanceCount > 30)
            throw malformed();
        uint8_t lengths[286 + 30] = {};
        // The code-length code's lengths arrive in the order of `order`; those not sent stay 0.
        for (int i = 0; i < codeLengthCount; i++)
            lengths[order[i]] = static_cast<uint8_t>(bits(3));
        huffmanCode lengthLengths;
        if (!buildCode(lengthLengths, lengths, 19))
            throw malformed();
        int total = lengthCount + distanceCount;
        for (int i = 0; i < 19; i++)
            lengths[i] = 0;
        for (int at = 0; at < total;) {
            int symbol = decode(lengthLengths);
            // Symbols 0 to 15 are lengths; 16 repeats the previous length 3 to 6 times, 17 writes
            // 3 to 10 zeros and 18 writes 11 to 138. Repeats may cross from the literal/length
            // lengths into the distance lengths, as both form one sequence.
            if (symbol < 16) {
                lengths[at++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t repeated = 0;
            int times;
            if (symbol == 16) {
                if (at == 0)
                    throw malformed();
                repeated = lengths[at - 1];
                times = 3 + bits(2);
            } else if (symbol == 17) {
                times = 3 + bits(3);
            } else {
                times = 11 + bits(7);
            }
            if (at + times > total)
                throw malformed();
            while (times-- > 0)
                lengths[at++] = repeated;
        }
        // Without a code for 256 the block could never end.
        if (lengths[256] == 0)
            throw malformed();
        huffmanCode lengthCode, distanceCode;
        // The distance lengths start right after the lengthCount literal/length entries.
        if (!buildCode(lengthCode, lengths, lengthCount) ||
            !buildCode(distanceCode, lengths + lengthCount, distanceCount))
            throw malformed();
        codes(lengthCode, distanceCode);
    }

    const unsigned char* data;
    size_t count;
    size_t position = 0;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    unsigned char* output;
    size_t outputCapacity;
    size_t outputLength = 0;
};

}  // namespace

bool inflateRaw(const unsigned char* data, size_t count, unsigned char* output, size_t capacity,
                size_t* produced) {
    inflater decoder(data, count, output, capacity);
    try {
        decoder.run();
    } catch (const malformed&) {
        *produced = 0;
        return false;
    } catch (const limitReached&) {
    }
    *produced = decoder.produced();
    return true;
}
