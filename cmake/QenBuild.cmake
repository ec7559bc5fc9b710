# Shared settings for every target of the project: warnings, sanitizers, clang-tidy,
# and small helpers that keep the per-folder CMakeLists files short.

add_library(qen_warnings INTERFACE)
target_compile_options(qen_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Woverloaded-virtual)
# GCC 12 reports std::string concatenation at -O3 as overlapping memcpy: a known false
# positive of its -Wrestrict (GCC bug 105329) that would otherwise break optimised builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qen_warnings INTERFACE -Wno-restrict)
endif()
if(QEN_WERROR)
  target_compile_options(qen_warnings INTERFACE -Werror)
endif()

if(QEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every library is instrumented for coverage-guided fuzzing; only the harness executables link
# libFuzzer's main (see fuzz/CMakeLists.txt).
if(QEN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QEN_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
endif()

if(QEN_CLANG_TIDY)
  find_program(QEN_CLANG_TIDY_EXE NAMES clang-tidy-14 clang-tidy REQUIRED)
  set(CMAKE_CXX_CLANG_TIDY ${QEN_CLANG_TIDY_EXE})
endif()

# qen_library(NAME SOURCES ... DEPS ...): one static library per folder.
function(qen_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE qen_warnings)
endfunction()

# qen_test(NAME SOURCES ... DEPS ...): one GoogleTest executable, discovered by CTest.
function(qen_test name)
  if(NOT QEN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main qen_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# qen_benchmark(NAME SOURCES ... DEPS ...): a Google Benchmark executable (not a test).
function(qen_benchmark name)
  if(NOT QEN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main qen_warnings)
endfunction()

# qen_fuzzer(NAME SOURCES ... DEPS ...): a libFuzzer harness executable.
function(qen_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qen_warnings)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
