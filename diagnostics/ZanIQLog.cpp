/*
 * Shortens source paths for log messages; a null path gives an empty string.
 */
#include "ZanIQLog.h"

#include <cstring>

namespace ZanIQLog {

const char* BaseName(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace ZanIQLog
