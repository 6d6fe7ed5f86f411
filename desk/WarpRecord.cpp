/*
 * Gives the node count of a grid geometry and copies a raw record out of a byte buffer.
 */
#include "WarpRecord.h"

#include <cstring>

namespace zaniq {

unsigned NodesForGeometry(uint32_t geometry, unsigned* rows, unsigned* columns) {
    switch (geometry) {
        case 1:
            *rows = 27;
            *columns = 35;
            return 945;
        case 2:
            *rows = 51;
            *columns = 67;
            return 3417;
        // An unknown geometry has no nodes, so loops over the count do nothing.
        default:
            *rows = 0;
            *columns = 0;
            return 0;
    }
}

bool RecordFromBytes(const void* bytes, size_t size, OXAWarpsCropTransform* record,
                     std::string* error) {
    // Checked first, so the copy cannot read past a shorter buffer.
    if (size != kRecordBytes) {
        *error = "a record is exactly " + std::to_string(kRecordBytes) + " bytes, got " +
                 std::to_string(size);
        return false;
    }
    std::memcpy(record, bytes, kRecordBytes);
    return true;
}

}  // namespace zaniq
