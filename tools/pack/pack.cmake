# tovalin-pack: the host tool that appends a jar and its launch directives to
# a launcher executable. Built on POSIX hosts only.

add_library(tovalin_pack_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/zipfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/certificate.cpp ${CMAKE_CURRENT_LIST_DIR}/directives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icons.cpp ${CMAKE_CURRENT_LIST_DIR}/versioninfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resourcetree.cpp ${CMAKE_CURRENT_LIST_DIR}/peimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp)
target_compile_options(tovalin_pack_lib PRIVATE ${warning_flags})
target_include_directories(tovalin_pack_lib PUBLIC ${CMAKE_SOURCE_DIR})
# The file formats and POSIX helpers it shares with the launcher.
target_link_libraries(tovalin_pack_lib PUBLIC tovalin_core)

add_executable(tovalin-pack ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_compile_options(tovalin-pack PRIVATE ${warning_flags})
target_link_libraries(tovalin-pack PRIVATE tovalin_pack_lib)

if(TOVALIN_TESTS)
  file(GLOB pack_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/pack/*.cpp)
  add_executable(pack_tests ${pack_test_sources})
  target_compile_options(pack_tests PRIVATE ${warning_flags})
  target_link_libraries(pack_tests PRIVATE tovalin_pack_lib ${gtest_main_library})
  include(GoogleTest)
  gtest_discover_tests(pack_tests DISCOVERY_MODE PRE_TEST)
endif()
