#pragma once
// Resource ids shared by quillane.rc and the program. Included by the
// resource compiler too, so plain macros only.

// The window class loads it with LoadIcon(instance, MAKEINTRESOURCE(...)).
#define QUILLANE_IDI_MAIN 1
