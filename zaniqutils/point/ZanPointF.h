// The camera interface's floating-point point. The warp library names the same struct
// TarnWarpGridCoord_t, so caller arrays pass to it as they are.
#pragma once

struct ZANPointF {
    float x;
    float y;
};

static_assert(sizeof(ZANPointF) == 8, "ZANPointF is two 32-bit floats");
static_assert(alignof(ZANPointF) == 4, "ZANPointF is 4-byte aligned");
