// Work in progress.
#pragma once
#include "ZanIQUtils.h"
void ZanIQBuildDefaultRecord(OXAWarpsCropTransform* record);
