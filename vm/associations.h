// The portable half of the file association natives: argument handling and
// the names derived from the extension and the launcher's own file name.
#ifndef TOVALIN_VM_ASSOCIATIONS_H
#define TOVALIN_VM_ASSOCIATIONS_H

#include "base/platform.h"
#include "vm/associationstore.h"

// The extension with a leading dot (added when missing), as a fresh string.
char* normaliseExtension(const char* extension);
// The launcher's base name less ".exe" and one trailing "W" or "w", so the
// console and GUI launchers of one folder share it. A name that would be
// empty keeps its "W". Prints the "DDE Name" debug line.
// `style` tells which suffix the platform takes for ".exe".
char* launcherAppName(const char* executablePath, pathStyle style = nativePathStyle());
// The DDE name, ".", the extension without its dot, then "File".
char* makeProgId(const char* executablePath, const char* dottedExtension);

// The byte-string forms of the natives; a null extension, icon or executable
// makes the check false and the registration write nothing.
bool checkAssociation(const char* contentType, const char* extension, const char* icon,
                      const char* executable);
void addAssociation(const char* contentType, const char* extension, const char* icon,
                    const char* executable);

// The platform's check and write of a prepared request, with the debug line
// before, and a failure turned into a debug line (and a false check).
bool checkStoredAssociation(const associationRequest& request);
void storeAssociation(const associationRequest& request);

// Ends a failed step of the platform side: with +DEBUG the message becomes a
// debug line; either way it is freed.
void reportAssociationFailure(const char* message);

#endif
