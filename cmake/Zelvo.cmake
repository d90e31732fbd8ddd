# Helpers shared by every package, test and benchmark.

set(ZELVO_WARNINGS -Wall -Wextra -Wpedantic -Werror)
# The fuzz build uses clang, whose warnings differ from the compiler the code
# is checked with; they must not stop a fuzzing run.
if(ZELVO_FUZZ)
  set(ZELVO_WARNINGS -Wall -Wextra)
endif()
# GCC 12 reports impossible overlaps inside std::string's own copies at -O3
# (-Wrestrict false positives fixed in GCC 13); they are not about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZELVO_WARNINGS -Wno-restrict)
endif()

# zelvo_library(<target> SOURCES ... [DEPS ...])
function(zelvo_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${ZELVO_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# zelvo_executable(<target> SOURCES ... [DEPS ...])
function(zelvo_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${ZELVO_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
endfunction()

# The exit status of a test program that skipped a test and failed none
# (tests/support/gtest_main.cpp); CTest reports such a program as skipped.
set(ZELVO_TEST_SKIPPED_EXIT 77)

# zelvo_test(<target> LABEL <label> SOURCES ... [DEPS ...] [TIMEOUT s])
# One CTest entry per test program, labelled by package (ctest -L <label>).
# A program with a skipped test and no failure shows as skipped, not passed.
function(zelvo_test target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  zelvo_executable(${target} SOURCES ${ARG_SOURCES}
                   DEPS ${ARG_DEPS} GTest::gmock zelvo_test_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${target} COMMAND ${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
    SKIP_RETURN_CODE ${ZELVO_TEST_SKIPPED_EXIT}
    ENVIRONMENT "ZELVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZELVO_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# zelvo_bench(<target> SOURCES ... [DEPS ...])
function(zelvo_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  zelvo_executable(${target} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} benchmark::benchmark)
endfunction()

# zelvo_package(<target> DIRS ... [DEPS ...])
# A package library made of every .cpp in its directories; skipped while it has none.
function(zelvo_package target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    zelvo_library(${target} SOURCES ${srcs} DEPS ${ARG_DEPS})
  endif()
endfunction()

# zelvo_test_dir(LABEL <label> DEPS ... [TIMEOUT s])
# Every <name>_test.cpp in the current directory becomes the test program
# <label>_<name>_test. Other .cpp files here (fixtures, helpers) are built into
# each of them.
function(zelvo_test_dir)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(support ${all})
  if(tests)
    list(REMOVE_ITEM support ${tests})
  endif()
  foreach(t ${tests})
    get_filename_component(name ${t} NAME_WE)
    set(extra)
    if(ARG_TIMEOUT)
      set(extra TIMEOUT ${ARG_TIMEOUT})
    endif()
    zelvo_test(${ARG_LABEL}_${name} LABEL ${ARG_LABEL} SOURCES ${t} ${support}
               DEPS ${ARG_DEPS} ${extra})
  endforeach()
endfunction()
