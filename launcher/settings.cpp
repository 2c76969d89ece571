/*
 * Implements how launchSettings owns the strings handed to it and how its three path lists take
 * precedence over each other. An entry already on the skip path is not added to the boot or class
 * path. Adding to the skip path removes the first match from both of those lists, and adding to
 * the boot path removes the first class-path match. The class also moves -J- arguments to the VM
 * options and joins a path list into one string.
 */
#include "settings.h"

#include <climits>
#include <cstring>

#include "base/platform.h"

// The temporary files are deleted from disk first; the strings that name them are freed afterwards
// by the array's own destruction.
launchSettings::~launchSettings() {
    for (int i = 0; i < tempFiles.count(); i++)
        deleteFile(tempFiles[i]);
    delete[] javaPath;
    delete[] mainClass;
    delete[] mainJar;
}

void launchSettings::setJavaPath(char* path) {
    delete[] javaPath;
    javaPath = path;
}

void launchSettings::setMainClass(char* name) {
    // The name is turned into slash form in place, so it must be writable: org.demo.Main becomes
    // org/demo/Main.
    for (char* p = name; *p != '\0'; p++) {
        if (*p == '.')
            *p = '/';
    }
    delete[] mainClass;
    mainClass = name;
}

void launchSettings::setMainJar(char* path) {
    delete[] mainJar;
    mainJar = path;
}

void launchSettings::addClassPath(char* entry) {
    ownedString owned(entry);
    auto compare = nameComparison();
    // An entry already on the boot or skip path is not put on the class path, but a repeat of an
    // existing class-path entry is not checked and is added again.
    if (bootPath.find(entry, compare) >= 0 || skipPath.find(entry, compare) >= 0)
        return;
    classPath.add(std::move(owned));
}

void launchSettings::addBootPath(char* entry) {
    ownedString owned(entry);
    auto compare = nameComparison();
    // The first class-path match is removed even when the skip path then keeps the entry off the
    // boot path as well.
    int onClassPath = classPath.find(entry, compare);
    if (onClassPath >= 0)
        classPath.remove(onClassPath);
    if (skipPath.find(entry, compare) >= 0)
        return;
    bootPath.add(std::move(owned));
}

void launchSettings::addSkipPath(char* entry) {
    ownedString owned(entry);
    auto compare = nameComparison();
    int onClassPath = classPath.find(entry, compare);
    if (onClassPath >= 0)
        classPath.remove(onClassPath);
    int onBootPath = bootPath.find(entry, compare);
    if (onBootPath >= 0)
        bootPath.remove(onBootPath);
    skipPath.add(std::move(owned));
}

void launchSettings::addVmParam(char* option) {
    vmParams.add(option);
}

void launchSettings::addAppParam(char* argument) {
    appParams.add(argument);
}

void launchSettings::clearAppParams() {
    // Removes from the front until the array is empty, so an empty array is left untouched.
    while (appParams.count() > 0)
        appParams.remove(0);
}

stringArray* launchSettings::copyAppParams() const {
    std::unique_ptr<stringArray> copy(new stringArray());
    for (int i = 0; i < appParams.count(); i++)
        copy->add(dupString(appParams[i]));
    // The unique_ptr frees the partial copy if a copy or an add throws part way; release hands
    // ownership to the caller only once every argument is in.
    return copy.release();
}

void launchSettings::promoteVmParams() {
    int i = 0;
    while (i < appParams.count()) {
        const char* argument = appParams[i];
        // Example: -J-Xmx512m becomes the VM option -Xmx512m, taken from argument + 2. An argument
        // of just -J or -Jfoo does not match the three bytes and stays where it is.
        if (std::strncmp(argument, "-J-", 3) == 0) {
            addVmParam(dupString(argument + 2));
            appParams.remove(i);
        } else {
            // i advances only when nothing was removed, because a removal shifts the next argument
            // into slot i.
            i++;
        }
    }
}

void launchSettings::addTempFile(const char* name) {
    tempFiles.add(dupString(name));
}

char* launchSettings::joinPathList(const stringArray& list) {
    // Room for the whole list at once: grown append by append, the buffer
    // would be copied again for every few entries of a thousand-jar path.
    size_t total = 0;
    // The count includes one separator per entry, which is one more than the result needs. With a
    // one-byte separator, a.jar and b.jar give 12 for an 11-byte result.
    for (int i = 0; i < list.count(); i++)
        total += std::strlen(list[i]) + std::strlen(listSeparator());
    stringBuffer joined;
    // An empty list, or a total beyond int range, skips only the pre-sizing.
    if (total > 0 && total < INT_MAX)
        joined.grow(static_cast<int>(total));
    for (int i = 0; i < list.count(); i++) {
        if (i > 0)
            joined.append(listSeparator());
        joined.append(list[i]);
    }
    return joined.toString();
}
