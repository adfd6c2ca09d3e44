# cmake -DQUILLANE_MISSING=<what> -P Missing.cmake: the stand-in for a test
# whose tool is missing; it fails and says what to install.
message(FATAL_ERROR "cannot run: missing ${QUILLANE_MISSING}")
