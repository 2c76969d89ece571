// The one failure the launcher's code throws: a text for the user (a
// catalogue text, perhaps formatted with its arguments), which the failure
// owns, so that nothing is freed by hand wherever it is caught. Whatever may
// simply be absent (a file, a registry value) has a non-throwing "IfPresent"
// or "try" form instead. The few other signals, each with its reason where
// it is declared: jniException (vm/jnivm.h, a pending Java exception),
// packFailure (tools/pack/failure.h, the pack tool's own English refusals),
// replacementFile::step (base/posix/descriptors.h, a result) and the
// inflater's internal unwinding (base/inflate.cpp).
#ifndef TOVALIN_BASE_FAILURE_H
#define TOVALIN_BASE_FAILURE_H

#include "base/strings.h"

class failure {
public:
    // Takes ownership of `text`, a fresh heap string.
    explicit failure(char* text) : message(text) {}
    const char* text() const { return message.get(); }
    // Hands the text to the caller, who frees it.
    char* release() { return message.release(); }

private:
    ownedString message;
};

#endif
