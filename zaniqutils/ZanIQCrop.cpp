// Points and regions of a frame mapped through a crop scaled to an output size.
//
// Both conversions widen the crop to the output's aspect ratio once per call, then clamp
// each position into that adjusted crop and scale it to the output. Regions that keep too
// little of either side are dropped, the threshold being the platform's minimum region
// ratio. Invalid crops and outputs are refused before anything is written (result 4); a
// region without area is always dropped.
#include "VexaPlatform.h"
#include "ZanIQArguments.h"
#include "ZanIQCropMath.h"
#include "ZanIQLog.h"
#include "ZanIQUtils.h"

namespace {

// The platform's minimum region ratio; 0.0 without a settings manager or static settings.
float readMinRegionRatio() {
    const Vexa::SettingsManager* manager = Vexa::SettingsManager::GetInstance(nullptr);
    if (manager == nullptr) {
        return 0.0f;
    }
    const Vexa::StaticSettings* settings = manager->GetStaticSettings();
    return settings == nullptr ? 0.0f : settings->minRegionRatio;
}

// Kept sizes and centres lie within [0, aw] and [0, ah], so they fit in int32.
int asInt(int64_t v) {
    return static_cast<int>(v);
}

// The level of a conversion's crop message. Points log it, and every point, at info; regions
// log it, and every region kept, at verbose, and only a dropped region at info. The levels
// differ on purpose: they are those of the camera software's own conversions, which its log
// readers filter on, so they are kept as they are rather than made alike.
enum class CropLogLevel { kInfo, kVerbose };

// What both conversions do first: widen the crop to the output's aspect ratio, refuse an
// invalid crop or output (false, nothing written), log the adjusted crop and derive the axes.
// Messages name the caller (site) as if written there.
bool setUpCrop(const ZanIQLogSite& site, ZANRectangle crop, ZANDimension out, CropLogLevel level,
               ZanIQCrop::CropAxes* axes) {
    ZANRectangle adjusted{};
    if (!ZanIQCrop::AdjustCrop(crop, out, &adjusted)) {
        ZANIQ_LOGE_AT(site, "Invalid crop [%d %d %d %d] dim[%dx%d]", static_cast<int>(crop.left),
                      static_cast<int>(crop.top), static_cast<int>(crop.width),
                      static_cast<int>(crop.height), static_cast<int>(out.width),
                      static_cast<int>(out.height));
        return false;
    }
    // One message, at either level.
#define ZANIQ_CROP_MESSAGE(logAt)                                                                 \
    logAt(site,                                                                                   \
          "CropDEBUG: Crop need apply[%d %d %d %d] dim[%dx%d] adjusted apply crop [%d %d %d %d]", \
          static_cast<int>(crop.left), static_cast<int>(crop.top), static_cast<int>(crop.width),  \
          static_cast<int>(crop.height), static_cast<int>(out.width),                             \
          static_cast<int>(out.height), static_cast<int>(adjusted.left),                          \
          static_cast<int>(adjusted.top), static_cast<int>(adjusted.width),                       \
          static_cast<int>(adjusted.height))
    if (level == CropLogLevel::kInfo) {
        ZANIQ_CROP_MESSAGE(ZANIQ_LOGI_AT);
    } else {
        ZANIQ_CROP_MESSAGE(ZANIQ_LOGV_AT);
    }
#undef ZANIQ_CROP_MESSAGE
    *axes = ZanIQCrop::MakeAxes(adjusted, out);
    return true;
}

}  // namespace

namespace ZanIQUtils {

int32_t ConvertToApplyCropForPoints(const ZANRectangle* pWarpsCrop,
                                    const ZANDimension* pDimensionOut, unsigned int count,
                                    const ZANPoint* pPointsIn, ZANPoint* pPointsOut) {
    ZANIQ_REFUSE_NULL_ARGUMENTS(pWarpsCrop, pPointsIn, pPointsOut, pDimensionOut);
    ZanIQCrop::CropAxes axes{};
    if (!setUpCrop(ZANIQ_HERE, *pWarpsCrop, *pDimensionOut, CropLogLevel::kInfo, &axes)) {
        return IQ_RESULT_INVALID_ARG;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const ZANPoint in = pPointsIn[i];
        const ZanIQCrop::Int2 r = ZanIQCrop::OffsetFromOrigin(ZanIQCrop::Int2{in.x, in.y}, axes);
        const ZanIQCrop::Int32x2 mapped =
            ZanIQCrop::ScaleToOutput(ZanIQCrop::ClampIntoCrop(r, axes), axes);
        pPointsOut[i] = ZANPoint{mapped.x, mapped.y};
        ZANIQ_LOGI("CropDEBUG: point idx - %d Point In[%d %d], Point Out[%d %d]",
                   static_cast<int>(i), static_cast<int>(in.x), static_cast<int>(in.y),
                   static_cast<int>(mapped.x), static_cast<int>(mapped.y));
    }
    return IQ_RESULT_SUCCESS;
}

int32_t ConvertToApplyCropForRegions(const ZANRectangle* pWarpsCrop,
                                     const ZANDimension* pDimensionOut, unsigned int count,
                                     const ZANRectangle* pRegionsIn, ZANRectangle* pRegionsOut) {
    ZANIQ_REFUSE_NULL_ARGUMENTS(pWarpsCrop, pRegionsIn, pRegionsOut, pDimensionOut);
    ZanIQCrop::CropAxes axes{};
    if (!setUpCrop(ZANIQ_HERE, *pWarpsCrop, *pDimensionOut, CropLogLevel::kVerbose, &axes)) {
        return IQ_RESULT_INVALID_ARG;
    }
    // Read once: every region of the call is judged against the same threshold.
    const float minRatio = readMinRegionRatio();
    for (unsigned int i = 0; i < count; ++i) {
        const ZANRectangle in = pRegionsIn[i];
        const ZanIQCrop::KeptSpan span = ZanIQCrop::ClipRegion(in, axes);

        // A region without area has no meaningful kept fraction: it never survives.
        bool drop = in.width <= 0 || in.height <= 0;
        if (!drop) {
            const ZanIQCrop::Float2 kept = ZanIQCrop::RoundedKeptFractions(span.kept, in);
            drop = minRatio > kept.x || minRatio > kept.y;
        }
        if (drop) {
            ZANIQ_LOGI("Drop region l/t/w/h %d %d %d %d", asInt(span.start.x), asInt(span.start.y),
                       static_cast<int>(in.width), static_cast<int>(in.height));
            pRegionsOut[i] = ZANRectangle{0, 0, 0, 0};
            continue;
        }

        ZANIQ_LOGV(
            "CropDEBUG: region idx - %d Crop domain region:[%d %d %d %d], Center: x-%d, y-%d, "
            "rad-%d ",
            static_cast<int>(i), asInt(span.start.x), asInt(span.start.y), asInt(span.kept.x),
            asInt(span.kept.y), asInt(span.start.x + span.kept.x / 2),
            asInt(span.start.y + span.kept.y / 2),
            asInt(span.kept.x < span.kept.y ? span.kept.x : span.kept.y));
        const ZanIQCrop::Int32x2 origin = ZanIQCrop::ScaleToOutput(span.start, axes);
        const ZanIQCrop::Int32x2 size = ZanIQCrop::ScaleToOutput(span.kept, axes);
        const ZANRectangle mapped{origin.x, origin.y, size.x, size.y};
        pRegionsOut[i] = mapped;
        ZANIQ_LOGV("CropDEBUG: region idx - %d Region In[%d %d %d %d], Region Out[%d %d %d %d]",
                   static_cast<int>(i), static_cast<int>(in.left), static_cast<int>(in.top),
                   static_cast<int>(in.width), static_cast<int>(in.height),
                   static_cast<int>(mapped.left), static_cast<int>(mapped.top),
                   static_cast<int>(mapped.width), static_cast<int>(mapped.height));
    }
    return IQ_RESULT_SUCCESS;
}

}  // namespace ZanIQUtils
