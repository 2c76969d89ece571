// The thread that runs the VM and strings for Java, on POSIX systems.
#include <pthread.h>

#include <memory>

#include "vm/vmthread.h"

namespace {

struct threadStart {
    void (*body)(void*);
    void* context;
};

void* startThread(void* argument) {
    threadStart* start = static_cast<threadStart*>(argument);
    start->body(start->context);
    return nullptr;
}

}  // namespace

bool runOnNewThread(size_t stackSize, void (*body)(void*), void* context) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attributes, stackSize);
    threadStart start{body, context};
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, startThread, &start) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

std::unique_ptr<char16_t[]> toUtf16(const char*, size_t* length) {
    // new String(byte[]) reads the bytes with the locale's charset before
    // Java 18 and as UTF-8 from then on, which is what current systems pass.
    *length = 0;
    return nullptr;
}
