// The "+DEBUG" trace, the one way any layer writes debug output: whether it
// is on, and printf-style lines on standard output (traceErr: standard
// error) that appear only when it is.
#ifndef TOVALIN_BASE_TRACE_H
#define TOVALIN_BASE_TRACE_H

bool tracing();
// Turned on by "+DEBUG", before anything is traced.
void setTracing(bool on);
void trace(const char* format, ...);
void traceErr(const char* format, ...);

#endif
