// The pack tool's one kind of error: every refusal, whatever step makes it,
// is a packFailure, and main prints it and exits with a failure status. Its
// messages are the tool's own (English, one line each), not the launcher's
// catalogued ones. Not base/failure.h's failure for that reason, and because
// a refusal carries the line it refuses and whether it names its subject,
// from which about() composes "file:line: message".
#ifndef TOVALIN_TOOLS_PACK_FAILURE_H
#define TOVALIN_TOOLS_PACK_FAILURE_H

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pack {

class packFailure : public std::runtime_error {
public:
    explicit packFailure(const std::string& message)
        : std::runtime_error(message), refusedLine(0), said(false) {}
    // A refusal of one line of an input; `line` counts from 1.
    packFailure(const std::string& message, size_t line)
        : std::runtime_error(message), refusedLine(line), said(false) {}
    // `refusal` said of `subject`, the input file or the resource it is
    // about: "subject: message", or "subject:line: message".
    packFailure(const std::string& subject, const packFailure& refusal)
        : std::runtime_error(subject +
                             (refusal.line() != 0 ? ":" + std::to_string(refusal.line()) : "") +
                             ": " + refusal.what()),
          refusedLine(refusal.line()),
          said(true) {}

    size_t line() const { return refusedLine; }
    // Whether the message already names what it is about.
    bool hasSubject() const { return said; }

private:
    size_t refusedLine;
    bool said;
};

// Runs `step`, saying any refusal it makes of `subject` unless the refusal
// names its own (a file that cannot be read, say).
template <typename Step>
auto about(const std::string& subject, Step step) {
    try {
        return step();
    } catch (const packFailure& refusal) {
        if (refusal.hasSubject())
            throw;
        throw packFailure(subject, refusal);
    }
}

}  // namespace pack

#endif
