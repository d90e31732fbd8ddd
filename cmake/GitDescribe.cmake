# Runs at build time (cmake -P) and writes the checkout's `git describe` into
# OUTPUT as a C++ macro, so that -version names the commit a binary was built
# from. The file is rewritten only when the text changed, so an unchanged
# checkout rebuilds nothing. A source tree that is not a checkout of its own
# (an unpacked archive, perhaps inside somebody else's repository) gets "".
#
#   cmake -DSOURCE_DIR=<src> -DOUTPUT=<header> -P GitDescribe.cmake
set(describe "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" src)
  endif()
  if(rc EQUAL 0 AND top STREQUAL src)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} describe --tags --always --dirty
                    OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(describe "")
    endif()
  endif()
endif()
# Only the characters a describe text is made of reach the source.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" describe "${describe}")
set(content "// Written at build time by cmake/GitDescribe.cmake.\n#pragma once\n#define ZELVO_GIT_DESCRIBE \"${describe}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
