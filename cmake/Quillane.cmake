# Settings and helper functions shared by every target of the project.

option(QUILLANE_FUZZ "Native build of the codec fuzz target only (needs clang)" OFF)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Sources are UTF-8. A narrow literal is bytes for the codec, which works on
  # byte values whatever the code page; its tests write them in Windows-1252
  # ("ü" is the byte 252), in the exe and in the native builds alike. Texts
  # the program shows are wide literals (ui/Texts.h) and take no part in this.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fexec-charset=CP1252>)
endif()

if(WIN32)
  # One self-contained exe that needs only Windows' own DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_link_options($<$<CONFIG:MinSizeRel,Release>:-s>)
endif()

set(QUILLANE_WINE_TEMPLATE "${CMAKE_BINARY_DIR}/wine-template" CACHE PATH
    "Booted Wine prefix that every Windows-side test copies")
# Runs a command on an Xvfb display of its own.
set(QUILLANE_WITH_XVFB "${PROJECT_SOURCE_DIR}/tests/harness/with-xvfb")

# Warnings as errors, and for Windows code the XP baseline, so that a
# Vista-only declaration cannot be used by accident.
function(quillane_target target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
  if(WIN32)
    target_compile_definitions(${target} PRIVATE
      _WIN32_WINNT=0x0501 WINVER=0x0501 NOMINMAX WIN32_LEAN_AND_MEAN STRICT)
  endif()
endfunction()

# Tests that need a Wine prefix get the template fixture and its location.
function(quillane_wine_test_properties test)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED wine_template
    ENVIRONMENT "QUILLANE_WINE_TEMPLATE=${QUILLANE_WINE_TEMPLATE}"
    LABELS wine)
endfunction()

# quillane_add_gtest(NAME SOURCES <files> [LIBS <targets>]
#                    [ON_DISPLAY <test> <filter> [<test> <filter> ...]])
# One GoogleTest executable; under Wine when cross-built. Without ON_DISPLAY
# it is one ctest test. With it, each <test> runs the tests that <filter>
# selects on a display of its own (a test that makes a termination request
# needs a process of its own, since the request cannot be taken back).
function(quillane_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ON_DISPLAY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quillane_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(NOT ARG_ON_DISPLAY)
    add_test(NAME ${name} COMMAND ${name})
    if(WIN32)
      quillane_wine_test_properties(${name})
    endif()
    return()
  endif()
  list(LENGTH ARG_ON_DISPLAY _count)
  math(EXPR _odd "${_count} % 2")
  if(_odd)
    message(FATAL_ERROR "quillane_add_gtest(${name}): ON_DISPLAY takes <test> <filter> pairs")
  endif()
  while(ARG_ON_DISPLAY)
    list(POP_FRONT ARG_ON_DISPLAY _test _filter)
    add_test(NAME ${_test}
      COMMAND "${QUILLANE_WITH_XVFB}"
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}> --gtest_filter=${_filter})
    quillane_wine_test_properties(${_test})
    set_tests_properties(${_test} PROPERTIES TIMEOUT 300)
  endwhile()
endfunction()

# quillane_add_e2e_test(NAME SCRIPT <file.py>)
# An end-to-end test: a Python script that drives the built programs in its
# own Wine prefixes under Xvfb.
function(quillane_add_e2e_test name)
  cmake_parse_arguments(ARG "" "SCRIPT" "" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -B ${ARG_SCRIPT} -v)
  quillane_wine_test_properties(${name})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "QUILLANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/harness")
  set_property(TEST ${name} APPEND PROPERTY LABELS e2e)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
