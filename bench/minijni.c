/* The smallest launcher there is, for reference: loads the runtime library
 * named by argv[1], creates the VM with argv[2] as the class path on the
 * process's first thread, and calls argv[3]'s main. Whatever a full launcher
 * costs beyond this is its own. With a fourth argument "probe" it first looks
 * for the file association class as the launcher does before main, to show
 * what that lookup costs when the application has no such class. */
#include <dlfcn.h>
#include <jni.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef jint (*create_function)(JavaVM**, void**, void*);

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "probe") == 0)) {
        fprintf(stderr, "usage: minijni LIBJVM CLASSPATH MAINCLASS [probe]\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    create_function create = library ? (create_function)dlsym(library, "JNI_CreateJavaVM") : NULL;
    if (create == NULL) {
        fprintf(stderr, "minijni: %s\n", dlerror());
        return 1;
    }
    static char option[1 << 16];
    snprintf(option, sizeof option, "-Djava.class.path=%s", argv[2]);
    JavaVMOption options[] = {{option, NULL}};
    JavaVMInitArgs arguments = {JNI_VERSION_1_2, 1, options, JNI_FALSE};
    JavaVM* vm;
    JNIEnv* env;
    if (create(&vm, (void**)&env, &arguments) != JNI_OK)
        return 1;
    if (argc == 5) {
        jclass probed = (*env)->FindClass(env, "com/tovalin/dunmarrow/util/FileAssociation");
        if (probed == NULL)
            (*env)->ExceptionClear(env);
    }
    jclass main_class = (*env)->FindClass(env, argv[3]);
    jmethodID main_method =
        main_class ? (*env)->GetStaticMethodID(env, main_class, "main", "([Ljava/lang/String;)V")
                   : NULL;
    if (main_method != NULL) {
        jclass string_class = (*env)->FindClass(env, "java/lang/String");
        jobjectArray no_arguments = (*env)->NewObjectArray(env, 0, string_class, NULL);
        (*env)->CallStaticVoidMethod(env, main_class, main_method, no_arguments);
    }
    int failed = (*env)->ExceptionCheck(env);
    if (failed)
        (*env)->ExceptionDescribe(env);
    (*vm)->DestroyJavaVM(vm);
    return failed;
}
