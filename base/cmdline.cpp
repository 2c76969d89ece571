#include "base/cmdline.h"

void splitCommandLine(const char* line, stringArray& arguments) {
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            return;
        stringBuffer argument;
        bool quoted = false;
        for (; *p != '\0'; p++) {
            if (*p == '"') {
                quoted = !quoted;
            } else if (!quoted && (*p == ' ' || *p == '\t')) {
                break;
            } else {
                argument.appendChar(*p);
            }
        }
        arguments.add(ownedString(argument.toString()));
    }
}

char* joinCommandLine(const char* const* arguments, int count) {
    stringBuffer line;
    for (int i = 0; i < count; i++) {
        if (i > 0)
            line.appendChar(' ');
        line.appendChar('"');
        // A quote cannot be represented by these rules; drop it rather than
        // let it end the stretch early and split the argument.
        for (const char* c = arguments[i]; *c != '\0'; c++) {
            if (*c != '"')
                line.appendChar(*c);
        }
        line.appendChar('"');
    }
    return line.toString();
}
