# The stand-in Java runtime library for the Windows integration tests. Built
# with every Windows edition: the 32-bit build checks that the calling
# conventions compile and export right; the tests run the 64-bit one.
add_library(standin SHARED tests/standin/standin.cpp)
set_target_properties(standin PROPERTIES PREFIX "" OUTPUT_NAME standin)
target_compile_options(standin PRIVATE ${warning_flags})
target_include_directories(standin SYSTEM PRIVATE
  ${CMAKE_SOURCE_DIR}/vm/win32/jni ${JDK_INCLUDE_DIR})
# --kill-at exports the __stdcall JNI_CreateJavaVM@12 of i686 undecorated, as
# jvm.dll does. Sections aligned to pages in the file let Wine map the DLL
# straight from it, where it reads every byte of one aligned to 512 bytes: so
# the stand-in loads like any small DLL, and a launch timed with it times the
# launcher rather than the stand-in's size.
target_link_options(standin PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at
  -Wl,--file-alignment,0x1000)
# The serve step listens as an application does.
target_link_libraries(standin PRIVATE ws2_32)

# A stand-in that imports a DLL of its own, tovalindep.dll: the tests put that
# DLL in the runtime home's bin folder (where it must be found) or in the
# current directory (where it must not be).
add_library(tovalindep SHARED tests/standin/dependency.cpp)
set_target_properties(tovalindep PROPERTIES PREFIX "" OUTPUT_NAME tovalindep)
target_link_options(tovalindep PRIVATE -static -static-libgcc)
add_library(standin_dependent SHARED tests/standin/standin.cpp)
set_target_properties(standin_dependent PROPERTIES PREFIX "" OUTPUT_NAME standin-dependent)
target_compile_definitions(standin_dependent PRIVATE TOVALIN_STANDIN_DEPENDENCY)
target_compile_options(standin_dependent PRIVATE ${warning_flags})
target_include_directories(standin_dependent SYSTEM PRIVATE
  ${CMAKE_SOURCE_DIR}/vm/win32/jni ${JDK_INCLUDE_DIR})
target_link_libraries(standin_dependent PRIVATE tovalindep ws2_32)
target_link_options(standin_dependent PRIVATE -static -static-libgcc -static-libstdc++
  -Wl,--kill-at)

# A stand-in for a runtime's splashscreen.dll: the tests put it in the
# runtime home's bin folder, where the launcher loads it for a splash image.
add_library(splashscreen SHARED tests/standin/splashscreen.cpp)
set_target_properties(splashscreen PROPERTIES PREFIX "" OUTPUT_NAME splashscreen)
target_link_options(splashscreen PRIVATE -static -static-libgcc -static-libstdc++)
