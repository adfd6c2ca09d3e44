# The same commit must give the same quillane.exe byte for byte, whatever
# folder it is built in and whenever, so that a player can check a download
# against a build of their own.

if(WIN32)
  # No build-time stamp in the PE header (the linker writes 0 instead).
  add_link_options(-Wl,--no-insert-timestamp)
  # No build folder in the binary, should an assert or __FILE__ reach it.
  # windres gets no such flag, hence the language guard.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
endif()
