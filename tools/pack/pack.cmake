# tovalin-pack: the host tool that appends a jar and its launch directives to
# a launcher executable. Built for linux-x64 and win64 hosts; the files it
# reads and writes are its platform directory's (tools/pack/posix, win32).
#
# TOVALIN_LAUNCHERS names a folder laid out as dist/ whose five launchers the
# tool carries (embedded at link time, so they are built first, in their own
# build directories); without it the tool takes --launcher only.

set(TOVALIN_LAUNCHERS "" CACHE PATH "The dist/ folder whose launchers tovalin-pack carries")

add_library(tovalin_pack_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/zipfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/certificate.cpp ${CMAKE_CURRENT_LIST_DIR}/directives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icons.cpp ${CMAKE_CURRENT_LIST_DIR}/versioninfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resourcetree.cpp ${CMAKE_CURRENT_LIST_DIR}/peimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp ${CMAKE_CURRENT_LIST_DIR}/${PLATFORM_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle.cpp ${CMAKE_CURRENT_LIST_DIR}/runtimeimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archivewriter.cpp ${CMAKE_CURRENT_LIST_DIR}/${PLATFORM_DIR}/process.cpp)
target_compile_options(tovalin_pack_lib PRIVATE ${warning_flags})
target_include_directories(tovalin_pack_lib PUBLIC ${CMAKE_SOURCE_DIR})
# The file formats and helpers it shares with the launcher.
target_link_libraries(tovalin_pack_lib PUBLIC tovalin_core)

if(TOVALIN_LAUNCHERS)
  set(carried_launchers
    WIN32 ${TOVALIN_LAUNCHERS}/win32/tovalin.exe
    WIN32_GUI ${TOVALIN_LAUNCHERS}/win32/tovalinw.exe
    WIN64 ${TOVALIN_LAUNCHERS}/win64/tovalin.exe
    WIN64_GUI ${TOVALIN_LAUNCHERS}/win64/tovalinw.exe
    LINUX_X64 ${TOVALIN_LAUNCHERS}/linux-x64/tovalin)
  set(launcher_images ${CMAKE_CURRENT_LIST_DIR}/launcherimages.cpp)
  set(launcher_files "")
  set(launcher_definitions "")
  while(carried_launchers)
    list(POP_FRONT carried_launchers name file)
    list(APPEND launcher_files ${file})
    list(APPEND launcher_definitions "TOVALIN_LAUNCHER_${name}=\"${file}\"")
  endwhile()
  if(WIN32)
    list(APPEND launcher_definitions "TOVALIN_READONLY_SECTION=\".rdata,\\\"dr\\\"\"")
  else()
    list(APPEND launcher_definitions "TOVALIN_READONLY_SECTION=\".rodata\"")
  endif()
  set_source_files_properties(${launcher_images} PROPERTIES
    COMPILE_DEFINITIONS "${launcher_definitions}"
    OBJECT_DEPENDS "${launcher_files}")
  set(launcher_sources ${CMAKE_CURRENT_LIST_DIR}/launchers.cpp ${launcher_images})
else()
  set(launcher_sources ${CMAKE_CURRENT_LIST_DIR}/nolaunchers.cpp)
endif()

add_executable(tovalin-pack ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${launcher_sources})
target_compile_options(tovalin-pack PRIVATE ${warning_flags})
target_compile_definitions(tovalin-pack PRIVATE TOVALIN_VERSION="${PROJECT_VERSION}")
target_link_libraries(tovalin-pack PRIVATE tovalin_pack_lib)
if(WIN32)
  # One static file, like the launchers, and their manifest: UTF-8 as the
  # ANSI code page makes the tool's paths and arguments UTF-8.
  target_sources(tovalin-pack PRIVATE ${launcher_manifest})
  target_link_options(tovalin-pack PRIVATE ${static_link_flags} -mconsole)
endif()

if(TOVALIN_TESTS AND NOT WIN32)
  file(GLOB pack_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/pack/*.cpp)
  add_executable(pack_tests ${pack_test_sources})
  target_compile_options(pack_tests PRIVATE ${warning_flags})
  target_link_libraries(pack_tests PRIVATE tovalin_pack_lib ${gtest_main_library})
  include(GoogleTest)
  gtest_discover_tests(pack_tests DISCOVERY_MODE PRE_TEST)
endif()
