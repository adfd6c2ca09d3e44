# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_quillane_triple i686-w64-mingw32)
find_program(QUILLANE_MINGW_CXX NAMES ${_quillane_triple}-g++-posix)
find_program(QUILLANE_MINGW_CC NAMES ${_quillane_triple}-gcc-posix)
find_program(QUILLANE_MINGW_RC NAMES ${_quillane_triple}-windres)
if(NOT QUILLANE_MINGW_CXX OR NOT QUILLANE_MINGW_CC OR NOT QUILLANE_MINGW_RC)
  message(FATAL_ERROR
    "The ${_quillane_triple} posix cross compiler was not found. "
    "Run scripts/setup (it installs g++-mingw-w64-i686-posix).")
endif()

set(CMAKE_C_COMPILER ${QUILLANE_MINGW_CC})
set(CMAKE_CXX_COMPILER ${QUILLANE_MINGW_CXX})
set(CMAKE_RC_COMPILER ${QUILLANE_MINGW_RC})

set(CMAKE_FIND_ROOT_PATH /usr/${_quillane_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine, each in a throwaway prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tests/harness/wine-run")
