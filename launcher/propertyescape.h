// The escapes of the Java properties file format, for the export file of the
// environment hand-over ("exportenv").
#ifndef TOVALIN_LAUNCHER_PROPERTYESCAPE_H
#define TOVALIN_LAUNCHER_PROPERTYESCAPE_H

#include "base/strings.h"

// How the bytes of the environment are to be read for the export file.
enum class textEncoding {
    singleByte,  // each byte is one character (a single-byte locale)
    utf8,        // multi-byte sequences are one character each
};

// Which side of a NAME=VALUE line of the export file a text is written to.
// A properties-file reader ends a name at a blank, ":" or "=", takes a line
// whose name begins with "#" or "!" for a comment, and drops the blanks a
// value begins with; those characters are escaped where they would be misread.
enum class propertyPart {
    name,
    value,
};

// Appends `text` with the escapes of the Java properties file format: a
// backslash doubled, a control byte (below 32) as \u00xx, lower-case hex.
// A singleByte text has each byte from 128 written as \u00xx; a utf8 text has
// each well-formed sequence written as the \uxxxx of its character (two, a
// surrogate pair, beyond U+FFFF) and any stray byte as \u00xx. In a name,
// every blank, ":" and "=" and a leading "#" or "!" is written as \u00xx too;
// in a value, a leading blank is.
void appendEscaped(stringBuffer& buffer, const char* text,
                   textEncoding encoding = textEncoding::singleByte,
                   propertyPart part = propertyPart::value);

// The same escapes for NUL-terminated UTF-16 text: each code unit from 128 is
// written as its \uxxxx (a surrogate pair as two, as the reader wants it).
void appendEscaped(stringBuffer& buffer, const char16_t* text,
                   propertyPart part = propertyPart::value);

#endif
