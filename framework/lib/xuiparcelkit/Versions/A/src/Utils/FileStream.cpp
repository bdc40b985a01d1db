#include "FileStream.h"
// FileStream is complete in its header; this unit keeps its vtable in the library.
