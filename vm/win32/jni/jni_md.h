/*
 * Machine-dependent JNI types for the MinGW Windows targets (i686 and x86-64),
 * from the published JNI conventions: on Windows, native methods and the
 * invocation interface use the __stdcall convention (which the x86-64 compiler
 * ignores, having one convention), and long is 32 bits wide on both targets.
 */
#ifndef TOVALIN_JNI_MD_H
#define TOVALIN_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
