#include "launcher/pendingtempfiles.h"

#include "base/platform.h"

stringArray& pendingTempFiles() {
    // Constructed on first use and kept until exit: the exit hook may read it
    // while static destruction is under way on another thread.
    static stringArray* files = new stringArray();
    return *files;
}

void deletePendingTempFiles() {
    stringArray& pending = pendingTempFiles();
    for (int i = 0; i < pending.count(); i++)
        deleteFile(pending[i]);
}
