# cmake -DCOMPILER=... -DDIRS_FILE=... -DSOURCE_DIR=... -DHEADER=... \
#   -DEXPECT=compiles|missing -DWORK=dir -P compile_case.cmake
# Checks one syntax-only compile of a file that includes HEADER, with the
# include folders listed in DIRS_FILE.
if(EXPECT STREQUAL "missing" AND NOT EXISTS ${SOURCE_DIR}/${HEADER})
  # Else the case would pass for nothing.
  message(FATAL_ERROR "${HEADER} is no longer in the tree: give this case another header")
endif()
include(${DIRS_FILE})
list(TRANSFORM dirs PREPEND "-I")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/probe.cpp "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${dirs} ${WORK}/probe.cpp
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECT STREQUAL "compiles")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be seen, but the compile failed:\n${out}")
  endif()
elseif(rc EQUAL 0)
  message(FATAL_ERROR "${HEADER} was found, but it should not be seen from here")
elseif(NOT out MATCHES "${header_pattern}(: No such file|' file not found)")
  # g++ and clang say it in these words.
  message(FATAL_ERROR "the compile failed, but not for want of ${HEADER}:\n${out}")
endif()
