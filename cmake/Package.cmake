# The release package, quillane-<version>-win32.zip in the build folder, made
# with every build and by the `package` target alone (scripts/package).
# cmake/make-package.py says why it is not CPack's.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QUILLANE_PACKAGE "${CMAKE_BINARY_DIR}/quillane-${QUILLANE_VERSION_TEXT}-win32.zip")
set(_readme "${CMAKE_BINARY_DIR}/package/README.txt")
configure_file("${PROJECT_SOURCE_DIR}/docs/README.txt" "${_readme}" @ONLY)

set(_packer "${CMAKE_CURRENT_LIST_DIR}/make-package.py")
set(_licence "${PROJECT_SOURCE_DIR}/LICENSE")
set(_notices "${PROJECT_SOURCE_DIR}/docs/runtime-notices.txt")
add_custom_command(OUTPUT "${QUILLANE_PACKAGE}"
  COMMAND "${Python3_EXECUTABLE}" -B "${_packer}" "${QUILLANE_PACKAGE}"
          "$<TARGET_FILE:quillane>" "${_readme}" "${_licence}" "${_notices}"
  DEPENDS quillane "${_packer}" "${_readme}" "${_licence}" "${_notices}"
  COMMENT "Packaging quillane-${QUILLANE_VERSION_TEXT}-win32.zip"
  VERBATIM)
add_custom_target(package ALL DEPENDS "${QUILLANE_PACKAGE}")
