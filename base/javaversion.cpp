#include "base/javaversion.h"

namespace {

// A number of up to five digits at `cursor`, which is moved past all its
// digits; -1 for none, or for more.
int readNumber(const char*& cursor) {
    int number = 0;
    int digits = 0;
    for (; *cursor >= '0' && *cursor <= '9'; cursor++, digits++) {
        if (digits < 5)
            number = number * 10 + (*cursor - '0');
    }
    return digits > 0 && digits <= 5 ? number : -1;
}

// The numbers of a version string, with the "1." of Java 8 and older dropped.
int versionNumbers(const char* version, long* numbers, int capacity) {
    int count = 0;
    const char* cursor = version;
    while (*cursor != '\0' && count < capacity) {
        if (*cursor < '0' || *cursor > '9') {
            cursor++;
            continue;
        }
        long number = 0;
        for (; *cursor >= '0' && *cursor <= '9'; cursor++) {
            if (number < 100000000)
                number = number * 10 + (*cursor - '0');
        }
        numbers[count++] = number;
    }
    if (count >= 2 && numbers[0] == 1) {
        for (int i = 1; i < count; i++)
            numbers[i - 1] = numbers[i];
        count--;
    }
    return count;
}

}  // namespace

int featureVersionOf(const char* version, const char** rest) {
    const char* cursor = version;
    int feature = readNumber(cursor);
    if (feature == 1 && *cursor == '.') {
        cursor++;
        feature = readNumber(cursor);
    }
    if (rest != nullptr)
        *rest = cursor;
    return feature > 0 ? feature : 0;
}

int compareJavaVersions(const char* a, const char* b) {
    long first[16], second[16];
    int firstCount = versionNumbers(a, first, 16);
    int secondCount = versionNumbers(b, second, 16);
    for (int i = 0; i < firstCount || i < secondCount; i++) {
        long x = i < firstCount ? first[i] : 0;
        long y = i < secondCount ? second[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
