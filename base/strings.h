// String containers shared by every part of the launcher.
//
// Text is handled as NUL-terminated byte strings allocated with new[] and
// released with delete[]. A function that returns a char* it allocated hands
// it to its caller; a string added to a stringArray belongs to the array.
#ifndef TOVALIN_BASE_STRINGS_H
#define TOVALIN_BASE_STRINGS_H

#include <cstddef>
#include <exception>
#include <memory>

// Owning pointer for a heap string, so that a thrown message never leaks one.
using ownedString = std::unique_ptr<char[]>;

char* dupString(const char* text);
char* concatStrings(const char* first, const char* second);
// Copies `length` bytes of `bytes` into a fresh NUL-terminated string.
char* dupBytes(const char* bytes, size_t length);

// What stringArray throws for an index outside it: a fault of the caller.
// (Not std::out_of_range, whose text is a std::string that would take the
// static Windows launchers far past their size.)
class indexOutOfRange : public std::exception {
public:
    const char* what() const noexcept override { return "stringArray: index out of range"; }
};

// A growable array of owned strings. Its pointer array doubles when full, so
// that adding the jars of a large directory one by one copies each pointer only
// a few times; remove closes the gap in place.
class stringArray {
public:
    stringArray() = default;
    ~stringArray();
    stringArray(const stringArray&) = delete;
    stringArray& operator=(const stringArray&) = delete;

    // Takes ownership of `text` (freed here should the array fail to grow);
    // returns the new entry's index.
    int add(ownedString text);
    int add(char* text) { return add(ownedString(text)); }
    // Removes the entry at `index` and frees its string. An index outside
    // the array is a fault of the caller, never the user's: indexOutOfRange.
    void remove(int index);
    char* operator[](int index) const;
    int count() const { return itemCount; }
    // Lowest index whose entry compares equal (0) to `key`, or -1.
    int find(const char* key, int (*compare)(const char*, const char*)) const;

private:
    char** items = nullptr;
    int itemCount = 0;
    int capacity = 0;
};

// A growable byte buffer for building strings; the contents are raw bytes and
// are not NUL-terminated until toString() copies them out.
class stringBuffer {
public:
    stringBuffer() = default;
    ~stringBuffer() { delete[] data; }
    stringBuffer(const stringBuffer&) = delete;
    stringBuffer& operator=(const stringBuffer&) = delete;

    void grow(int wanted);
    void append(const char* bytes, int byteCount);
    void append(const char* text);
    void appendChar(char byte);
    // A fresh NUL-terminated copy of the contents; the buffer is unchanged.
    char* toString() const;
    // Drops the bytes from `newLength` on; a longer length changes nothing.
    void truncate(int newLength) {
        if (newLength >= 0 && newLength < length)
            length = newLength;
    }

    int getLength() const { return length; }
    int getCapacity() const { return capacity; }
    const char* bytes() const { return data; }

private:
    int capacity = 0;
    int length = 0;
    char* data = nullptr;
};

// Byte-wise comparisons with the semantics of strcmp; the case-insensitive one
// upper-cases each byte with the standard library's toupper.
int compareIgnoringCase(const char* a, const char* b);
int compareExactly(const char* a, const char* b);

#endif
