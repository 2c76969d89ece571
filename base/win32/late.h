// System functions that few launches use, looked up when first called instead
// of imported. Windows loads every imported library at each start, whether the
// launch calls into it or not; under Wine, user32 alone adds some 13 ms to a
// start of 10 ms, ws2_32 and advapi32 about 1 ms each. A launch needs user32
// only for a message box, ws2_32 only with +SHELL, advapi32 only for the
// registry (the runtime's location, file associations).
#ifndef TOVALIN_BASE_WIN32_LATE_H
#define TOVALIN_BASE_WIN32_LATE_H

#include <windows.h>

// The address of a system library's export. A library or export that is not
// there ends the process, as it would have kept an importing one from starting.
void* lateAddress(const char* library, const char* name);

template <class function>
function* lateFunction(const char* library, const char* name) {
    return reinterpret_cast<function*>(lateAddress(library, name));
}

// LATE(user32, MessageBoxA)(...) calls user32.dll's MessageBoxA, with the type
// that its declaration gives it.
#define LATE(library, name) (lateFunction<decltype(name)>(#library ".dll", #name))

#endif
