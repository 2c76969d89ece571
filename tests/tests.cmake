# Unit tests: one GoogleTest binary per build, from the portable tests and
# those of this platform. Natively ctest runs it; the Windows binary runs under
# Wine (scripts/run-wine-unit-tests.sh).

# GoogleTest: the host's prebuilt library (libgtest-dev) for a plain host
# build; built from its sources (googletest) for Windows, and for the
# instrumented builds, which instrument it too.
if(WIN32 OR TOVALIN_SANITIZE OR TOVALIN_FUZZ)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(gtest_main_library gtest_main)
else()
  find_package(GTest REQUIRED)
  set(gtest_main_library GTest::gtest_main)
endif()

file(GLOB unit_test_sources CONFIGURE_DEPENDS
  tests/unit/*.cpp tests/unit/${PLATFORM_DIR}/*.cpp)
add_executable(unit_tests ${unit_test_sources})
target_compile_options(unit_tests PRIVATE ${warning_flags})
target_link_libraries(unit_tests PRIVATE tovalin_core ${gtest_main_library})
target_include_directories(unit_tests PRIVATE tests/unit)
# GoogleTest's header is half of each test file's compile time: parse it once.
target_precompile_headers(unit_tests PRIVATE <gtest/gtest.h>)
if(WIN32)
  target_link_options(unit_tests PRIVATE -static -static-libgcc -static-libstdc++)
else()
  include(GoogleTest)
  gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 30)
endif()
