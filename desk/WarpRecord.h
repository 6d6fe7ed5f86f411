// The raw warp record a device dumps, and the grid sizes its geometry selects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZanIQUtils.h"

namespace zaniq {

constexpr size_t kRecordBytes = sizeof(OXAWarpsCropTransform);  // 27840

// A raw record must be exactly kRecordBytes long.
bool RecordFromBytes(const void* bytes, size_t size, OXAWarpsCropTransform* record,
                     std::string* error);

// Number of grid nodes a geometry uses (0 for an unknown geometry).
unsigned NodesForGeometry(uint32_t geometry, unsigned* rows, unsigned* columns);

}  // namespace zaniq
