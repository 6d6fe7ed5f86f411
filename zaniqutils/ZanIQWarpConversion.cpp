// Warp-and-crop point conversion: the only road from the interface into the warp library.
#include "TarnWarp.h"
#include "ZanIQLog.h"
#include "ZanIQUtils.h"

namespace ZanIQUtils {

int32_t ConvertToApplyWarpsForPoints(const OXAWarpsCropTransform* pWarpsCrop, unsigned int count,
                                     const ZANPointF* pPointsIn, ZANPointF* pPointsOut,
                                     void* pTempWarps) {
    (void)pWarpsCrop;
    (void)count;
    (void)pPointsIn;
    (void)pPointsOut;
    (void)pTempWarps;
    return static_cast<int32_t>(TARN_WARP_ERR_TRANSFORM);
}

}  // namespace ZanIQUtils
