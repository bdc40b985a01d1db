#ifndef HMI_EMBEDDED_FILE_H
#define HMI_EMBEDDED_FILE_H
// A file embedded into a program at build time (cmake/HmiEmbedFiles.cmake):
// its name without folder, its bytes and their count. A table of them ends
// with an entry whose name is null.
#include <cstddef>

struct HmiEmbeddedFile {
    const char* name;
    const unsigned char* data;
    size_t size;
};

#endif
