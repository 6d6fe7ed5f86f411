// Readable JSON description of a warp record, and the raw record a device dumps.
//
// {
//   "grid": {"enable": true, "geometry": 2, "definedOn": [4000, 3000],
//            "nodes": [[x, y], ...]},                 // 945 (geometry 1) or 3417 (geometry 2)
//   "perspective": {"enable": true, "rows": 3, "columns": 3, "weight": 256,
//                   "definedOn": [4000, 3000],
//                   "matrices": [[m0, ..., m8], ...]}, // rows x columns matrices
//   "pointDomain": [4000, 3000]
// }
//
// Node values and matrices act on coordinates measured from the centre of their domain.
// A disabled part may leave out everything but "enable"; when it gives more, all its
// fields are required, checked and kept in the record. Unknown fields are refused.
#pragma once

#include <string>

#include "WarpRecord.h"

namespace zaniq {

// Fills `record` (zeroed first) from JSON text. On failure returns false and sets `error`
// to a one-line message naming the offending field.
bool ParseWarpDescription(const std::string& jsonText, OXAWarpsCropTransform* record,
                          std::string* error);

// The JSON description of a record (nodes and matrices as exact float values). A disabled
// part is written with its fields when it holds any, so that nothing is lost.
std::string DescribeWarp(const OXAWarpsCropTransform& record);
// Whether DescribeWarp's text reads back to the same record; false with `error` naming
// the field that cannot be described (an enable value other than 0 and 1, a non-finite
// node, a geometry other than 1 and 2, ...). Check before writing a description.
bool CheckDescribable(const OXAWarpsCropTransform& record, std::string* error);

}  // namespace zaniq
