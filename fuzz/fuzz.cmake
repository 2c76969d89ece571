# libFuzzer targets (configure with clang and -DTOVALIN_FUZZ=ON; see README).
# The product's core and the pack tool's ZIP library are compiled with
# -fsanitize=fuzzer-no-link and the sanitizers by cmake/sanitize.cmake; each
# target links -fsanitize=fuzzer, which supplies main().

set(fuzz_target_names directives archive_comment join_path escape cmdline pack_end_record
  jar_manifest)
set(fuzz_target_list)
foreach(name ${fuzz_target_names})
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  target_compile_options(fuzz_${name} PRIVATE ${warning_flags})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE tovalin_core)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  list(APPEND fuzz_target_list fuzz_${name})
endforeach()
target_link_libraries(fuzz_archive_comment PRIVATE tovalin_pack_lib)
target_link_libraries(fuzz_pack_end_record PRIVATE tovalin_pack_lib)
target_compile_definitions(fuzz_directives PRIVATE
  DIRECTIVE_FIXTURES="${CMAKE_SOURCE_DIR}/fuzz/fixtures/directives")

add_custom_target(fuzz_targets DEPENDS ${fuzz_target_list})
# fuzz/run.sh smoke runs the targets listed here.
string(REPLACE ";" "\n" fuzz_target_lines "${fuzz_target_names}")
file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${fuzz_target_lines}\n")
