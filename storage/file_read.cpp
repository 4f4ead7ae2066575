#include "storage/file_read.h"

#include <stdio.h>
#include <sys/stat.h>

#include "host/files.h"

char* fileReader(const char* path) {
    FILE* file = host::fopen(path, "rb");
    if (file == nullptr)
        return nullptr;
    int size = 0;
    if (fseek(file, 0, SEEK_END) == 0) {
        long end = ftell(file);
        size = end > 0 ? static_cast<int>(end) : 0;
    }
    rewind(file);
    char* content = new char[static_cast<size_t>(size) + 1];
    // Terminate after what was really read: the file may have shrunk.
    size_t got = fread(content, 1, static_cast<size_t>(size), file);
    content[got] = '\0';
    fclose(file);
    return content;
}

bool isFileExists(const std::string& path) {
    FILE* file = host::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    // A folder opens for reading on Linux, but it is no file.
    struct stat st;
    bool regular = fstat(fileno(file), &st) == 0 && !S_ISDIR(st.st_mode);
    fclose(file);
    return regular;
}
