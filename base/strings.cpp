/*
 * Copies, joins and collects NUL-terminated strings allocated with new[]. stringArray keeps a
 * pointer array that doubles when full and frees every entry it holds. stringBuffer grows a raw
 * byte block by at least 256 bytes at a time and adds a NUL only when toString copies it out. Both
 * comparisons follow strcmp's sign convention, so either can be passed to stringArray::find.
 */
#include "base/strings.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <new>


char* dupString(const char* text) {
    return dupBytes(text, std::strlen(text));
}

// `bytes` need not end in a NUL; the extra byte supplies one.
char* dupBytes(const char* bytes, size_t length) {
    char* copy = new char[length + 1];
    std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

char* concatStrings(const char* first, const char* second) {
    size_t firstLength = std::strlen(first);
    size_t secondLength = std::strlen(second);
    char* joined = new char[firstLength + secondLength + 1];
    std::memcpy(joined, first, firstLength);
    // Copying secondLength + 1 bytes brings the second string's NUL along.
    std::memcpy(joined + firstLength, second, secondLength + 1);
    return joined;
}

stringArray::~stringArray() {
    for (int i = 0; i < itemCount; i++)
        delete[] items[i];
    delete[] items;
}

int stringArray::add(ownedString text) {
    if (itemCount == capacity) {
        // Allocate before touching the array, so a failed allocation changes
        // nothing (and frees `text`).
        if (capacity > INT_MAX / 2)
            throw std::bad_alloc();
        // Capacity runs 0, 8, 16, 32 and so on.
        int grownCapacity = capacity > 0 ? capacity * 2 : 8;
        char** grown = new char*[grownCapacity];
        for (int i = 0; i < itemCount; i++)
            grown[i] = items[i];
        delete[] items;
        items = grown;
        capacity = grownCapacity;
    }
    items[itemCount] = text.release();
    return itemCount++;
}

void stringArray::remove(int index) {
    if (index < 0 || index >= itemCount)
        throw indexOutOfRange();
    delete[] items[index];
    // Later entries move down one place; capacity is kept.
    for (int i = index; i < itemCount - 1; i++)
        items[i] = items[i + 1];
    itemCount--;
}

char* stringArray::operator[](int index) const {
    if (index < 0 || index >= itemCount)
        throw indexOutOfRange();
    return items[index];
}

int stringArray::find(const char* key, int (*compare)(const char*, const char*)) const {
    for (int i = 0; i < itemCount; i++) {
        if (compare(key, items[i]) == 0)
            return i;
    }
    return -1;
}

void stringBuffer::grow(int wanted) {
    // At least 256 more bytes are added, so appending 10 bytes to an empty buffer gives capacity
    // 256.
    int step = wanted >= 256 ? wanted : 256;
    if (step > INT_MAX - capacity)
        throw std::bad_alloc();
    char* grown = new char[capacity + step];
    if (data != nullptr) {
        // Only the `length` bytes in use are copied; the rest of the new block is uninitialised.
        std::memcpy(grown, data, length);
        delete[] data;
    }
    data = grown;
    capacity += step;
}

void stringBuffer::append(const char* bytes, int byteCount) {
    if (byteCount <= 0)
        return;
    if (byteCount > INT_MAX - length)
        throw std::bad_alloc();
    // With length 250, capacity 256 and 300 bytes, the shortfall is 294 and capacity becomes 550.
    int shortfall = length + byteCount - capacity;
    if (shortfall > 0)
        grow(shortfall);
    std::memcpy(data + length, bytes, byteCount);
    length += byteCount;
}

void stringBuffer::append(const char* text) {
    size_t textLength = std::strlen(text);
    if (textLength > INT_MAX)
        throw std::bad_alloc();
    append(text, static_cast<int>(textLength));
}

void stringBuffer::appendChar(char byte) {
    if (length == capacity)
        grow(1);
    data[length++] = byte;
}

char* stringBuffer::toString() const {
    // A buffer that never grew has null data, so "" supplies a source and the result is an empty
    // string.
    return dupBytes(data != nullptr ? data : "", length);
}

int compareIgnoringCase(const char* a, const char* b) {
    const unsigned char* left = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* right = reinterpret_cast<const unsigned char*>(b);
    for (;; left++, right++) {
        // Bytes reach toupper as unsigned char values, so bytes above 0x7f are valid arguments.
        // "abc" against "ABD" returns 'C' - 'D' = -1.
        int l = std::toupper(*left) & 0xff;
        int r = std::toupper(*right) & 0xff;
        if (l != r)
            return l - r;
        // l equals r here, so both strings ended together.
        if (l == 0)
            return 0;
    }
}

int compareExactly(const char* a, const char* b) {
    return std::strcmp(a, b);
}
