# Instrumented builds. Both options add their flags to every target defined
# after this file is included: the core library, the launcher, the pack tool,
# the tests and GoogleTest itself, so no call crosses into uninstrumented code
# of ours.
#
# TOVALIN_SANITIZE: AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer; the first report ends the program.
# TOVALIN_FUZZ: the same sanitizers plus libFuzzer's coverage instrumentation
# for the fuzz targets of fuzz/ (clang only); they link -fsanitize=fuzzer.

set(tovalin_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer -g)

if(TOVALIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOVALIN_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${tovalin_sanitizers})
  add_link_options(-fsanitize=address,undefined)
elseif(TOVALIN_SANITIZE)
  add_compile_options(${tovalin_sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()
