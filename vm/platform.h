// What the platform layer supplies to the VM hosting: the registry (or
// desktop) side of the file associations. vm/win32 and vm/posix each define
// these, along with their jniVm subclass that finds the runtime library.
#ifndef TOVALIN_VM_PLATFORM_H
#define TOVALIN_VM_PLATFORM_H

// The association arguments, as byte strings. contentType may be null; the
// natives never pass a null extension, icon or executable.
struct associationRequest {
    const char* contentType;
    const char* extension;  // dotted
    const char* progId;
    const char* iconText;  // the icon, with the executable in front of ",n"
    const char* command;   // the executable followed by " +SHELL \"%1\""
    const char* executable;
};

// True when the association is stored exactly as writeAssociation stores it.
bool verifyAssociation(const associationRequest& request);
// Stores the association; failures show only in the debug output.
void writeAssociation(const associationRequest& request);

#endif
