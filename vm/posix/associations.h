// File associations on freedesktop.org desktops. An association is two files
// in the user's data directory ($XDG_DATA_HOME, by default ~/.local/share),
// both named after the ProgID:
//   mime/packages/<ProgID>.xml     a shared-MIME-info package that declares the
//                                  content type with the glob "*<extension>"
//   applications/<ProgID>.desktop  a desktop entry, hidden from menus, that
//                                  opens files of that type by running the
//                                  executable with "+SHELL" and the file
// A null content type, like the Windows "Content Type" value, writes no
// package and leaves an existing one alone; the desktop entry then keeps the
// type that package declares, or has no MimeType key when there is none.
#ifndef TOVALIN_VM_POSIX_ASSOCIATIONS_H
#define TOVALIN_VM_POSIX_ASSOCIATIONS_H

#include "vm/associationstore.h"

// The user's data directory: $XDG_DATA_HOME when it is an absolute path,
// otherwise the home directory ($HOME, else the password database) followed
// by "/.local/share". Throws a message when there is no home directory.
char* userDataDirectory();

// The file name, less its suffix, of both files of a ProgID: every byte other
// than a letter, a digit, "-", "_" or "." becomes "_", and so does a leading
// "." (a hidden file would be skipped by desktops).
char* associationFileStem(const char* progId);

// The MIME package that declares `contentType` for the dotted extension.
// Throws a message for a content type that is not "type/subtype" or an
// extension that a glob cannot match literally.
char* mimePackageText(const char* contentType, const char* dottedExtension);

// The content type declared by `packageText` when the text is exactly what
// mimePackageText writes for that type and the extension; null otherwise.
char* declaredContentType(const char* packageText, const char* dottedExtension);

// One argument of a desktop entry's Exec key, quoted so that any path (blanks,
// quotes, "$", backslashes, "%") reaches the program unchanged.
char* quoteExecArgument(const char* argument);

// The desktop entry for the request; a null `mimeType` leaves out the MimeType
// key. Throws a message for text that a desktop entry cannot hold (control
// characters other than tab, line feed and carriage return).
char* desktopEntryText(const associationRequest& request, const char* mimeType);

#endif
