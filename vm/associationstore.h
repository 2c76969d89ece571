// What a platform supplies to the file-association natives: where an
// association is stored (the registry on Windows, desktop files on POSIX),
// written and checked; vm/win32 and vm/posix each define it (associations.cpp).
#ifndef TOVALIN_VM_ASSOCIATIONSTORE_H
#define TOVALIN_VM_ASSOCIATIONSTORE_H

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
// Both throw a message when the store cannot be read or written; the
// portable caller turns it into a debug line and a negative result.
bool verifyAssociation(const associationRequest& request);
void writeAssociation(const associationRequest& request);

#endif
