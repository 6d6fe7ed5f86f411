// Allocate scratch warps once, convert per frame, release at the end.
#include <ZanIQUtils.h>

#include <cmath>
#include <cstdio>
#include <cstring>

int main() {
    void* warp = nullptr;
    if (ZanIQUtils::AllocateTarnWarpsMemory(1, &warp) != IQ_RESULT_SUCCESS) {
        return 1;
    }
    // A frame without grid or matrices: points come back unchanged.
    static OXAWarpsCropTransform record;
    std::memset(&record, 0, sizeof record);
    record.pointDomain = ZANDimension{4000u, 3000u};
    ZANPointF points[2] = {{100.0f, 200.0f}, {3999.0f, 2999.0f}};
    // The same array serves as input and output, so the points are converted in place.
    int32_t warped = ZanIQUtils::ConvertToApplyWarpsForPoints(&record, 2, points, points, warp);

    ZANRectangle crop{0, 0, 4000, 3000};
    ZANDimension out{1920u, 1080u};
    ZANPoint in{0, 0};
    ZANPoint mapped{};
    int32_t cropped = ZanIQUtils::ConvertToApplyCropForPoints(&crop, &out, 1, &in, &mapped);
    ZanIQUtils::DeAllocateTarnWarpsMemory(1, &warp);

    std::printf("warp %d: (%g, %g); crop %d: (%d, %d)\n", warped,
                static_cast<double>(points[0].x), static_cast<double>(points[0].y), cropped,
                mapped.x, mapped.y);
    // The expected 240 is the left margin of a centred fit: 1080 / 3000 scales by 0.36, the 4000
    // columns shrink to 1440, and (1920 - 1440) / 2 = 240. The exact float comparison holds
    // because an unwarped point keeps its value.
    bool ok = warped == 0 && cropped == 0 && points[0].x == 100.0f && mapped.x == 240;
    return ok ? 0 : 1;
}
