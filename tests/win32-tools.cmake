add_executable(rawrun tests/tools/rawrun.cpp)
target_compile_options(rawrun PRIVATE ${warning_flags})
target_link_options(rawrun PRIVATE -static -static-libgcc -static-libstdc++ -mconsole)
