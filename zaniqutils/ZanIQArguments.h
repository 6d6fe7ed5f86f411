// The pointer check of the exported conversions: one message that names each pointer argument
// with its value, and result 5.
#pragma once

#include "ZanIQLog.h"
#include "ZanIQUtils.h"

// Refuses the call when any of its four pointer arguments is null. A macro, so that the
// message keeps the caller's function name and line and names the arguments as written.
#define ZANIQ_REFUSE_NULL_ARGUMENTS(a, b, c, d)                                             \
    do {                                                                                    \
        if ((a) == nullptr || (b) == nullptr || (c) == nullptr || (d) == nullptr) {         \
            ZANIQ_LOGE("NULL input params, " #a ":%pK, " #b ":%pK, " #c ":%pK, " #d ":%pK", \
                       ZANIQ_PTR(a), ZANIQ_PTR(b), ZANIQ_PTR(c), ZANIQ_PTR(d));             \
            return IQ_RESULT_INVALID_POINTER;                                               \
        }                                                                                   \
    } while (0)
