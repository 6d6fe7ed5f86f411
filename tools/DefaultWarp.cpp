// Work in progress.
#include "DefaultWarp.h"

#include <cstring>

void ZanIQBuildDefaultRecord(OXAWarpsCropTransform* record) {
    // Fields not set below stay zero; record must not be null.
    std::memset(record, 0, sizeof *record);
    record->pointDomain = ZANDimension{4000u, 3000u};
}
