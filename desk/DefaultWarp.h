// The warp the tool and the Python module use when the caller gives none: a lens-correction
// grid and a tiling of stabilisation matrices on a 4000 x 3000 frame, as the camera
// pipeline would describe them.
#pragma once

#include "ZanIQUtils.h"

// Fills *record with the default description. Built from + - * / on exact constants only,
// so every platform produces the same bits.
void ZanIQBuildDefaultRecord(OXAWarpsCropTransform* record);
