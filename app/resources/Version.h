#pragma once
// The program's version, in the forms the version record needs. Included by
// quillane.rc, so plain macros only.

#define QUILLANE_FILEVERSION 1, 1, 0, 0
#define QUILLANE_FILEVERSION_TEXT "1.1.0.0"
#define QUILLANE_PRODUCTVERSION 1, 1, 0, 0
#define QUILLANE_PRODUCTVERSION_TEXT "1.1"
