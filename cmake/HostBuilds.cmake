# Native builds of the codec and its tests, made with the host's compilers
# from the same sources, so that `cmake --build` and `ctest` in the Windows
# tree cover them too.
include(ExternalProject)

find_program(QUILLANE_HOST_CC NAMES gcc cc REQUIRED)
find_program(QUILLANE_HOST_CXX NAMES g++ c++ REQUIRED)
find_program(QUILLANE_HOST_CLANGXX NAMES clang++ clang++-14)
find_program(QUILLANE_HOST_CLANG NAMES clang clang-14)

set(_host_dirs "")

ExternalProject_Add(host_codec
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${CMAKE_BINARY_DIR}/host"
  CMAKE_ARGS
    -DCMAKE_C_COMPILER=${QUILLANE_HOST_CC}
    -DCMAKE_CXX_COMPILER=${QUILLANE_HOST_CXX}
    -DCMAKE_BUILD_TYPE=Debug
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
list(APPEND _host_dirs "${CMAKE_BINARY_DIR}/host")

if(QUILLANE_HOST_CLANGXX AND QUILLANE_HOST_CLANG)
  ExternalProject_Add(host_fuzz
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${CMAKE_BINARY_DIR}/fuzz"
    CMAKE_ARGS
      -DCMAKE_C_COMPILER=${QUILLANE_HOST_CLANG}
      -DCMAKE_CXX_COMPILER=${QUILLANE_HOST_CLANGXX}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DQUILLANE_FUZZ=ON
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  list(APPEND _host_dirs "${CMAKE_BINARY_DIR}/fuzz")
else()
  message(WARNING "clang++ not found: the codec fuzz target is not built")
  # The test is still there, and fails saying why, rather than pass by its absence.
  add_test(NAME fuzz_codec COMMAND "${CMAKE_COMMAND}"
    "-DQUILLANE_MISSING=clang and clang++ for the codec fuzz target (scripts/setup installs clang)"
    -P "${CMAKE_CURRENT_LIST_DIR}/Missing.cmake")
  add_test(NAME fuzz_record COMMAND "${CMAKE_COMMAND}"
    "-DQUILLANE_MISSING=clang and clang++ for the record fuzz target (scripts/setup installs clang)"
    -P "${CMAKE_CURRENT_LIST_DIR}/Missing.cmake")
endif()

# ctest reads this file with the tree's own tests and descends into the
# native builds.
set(_include "${CMAKE_BINARY_DIR}/host-tests.cmake")
set(_text "")
foreach(dir IN LISTS _host_dirs)
  string(APPEND _text "if(EXISTS \"${dir}/CTestTestfile.cmake\")\n  subdirs(\"${dir}\")\nendif()\n")
endforeach()
file(WRITE "${_include}" "${_text}")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
