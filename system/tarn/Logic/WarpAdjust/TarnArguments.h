// Argument checks of the warp library's entries that return a result code: a missing
// pointer is logged as "NULL pointer: <name>" and refused with TARN_WARP_ERR_INVALID_INPUT,
// before anything is written.
#pragma once

#include "TarnLog.h"
#include "TarnWarp.h"

// The message of a missing pointer, named by the text given. A macro, like the two below, so
// that the message keeps the caller's function name and line.
#define TARN_LOG_NULL_POINTER(nameText) TARN_LOGE("NULL pointer: %s", nameText)

// Refuses the call when the pointer is null, naming it as written at the call.
#define TARN_REFUSE_NULL(pointer)               \
    do {                                        \
        if ((pointer) == nullptr) {             \
            TARN_LOG_NULL_POINTER(#pointer);    \
            return TARN_WARP_ERR_INVALID_INPUT; \
        }                                       \
    } while (0)

// Refuses the call when a check names a missing pointer (a name, or null when none is).
#define TARN_REFUSE_MISSING(nameOrNull)                \
    do {                                               \
        const char* const tarnMissing_ = (nameOrNull); \
        if (tarnMissing_ != nullptr) {                 \
            TARN_LOG_NULL_POINTER(tarnMissing_);       \
            return TARN_WARP_ERR_INVALID_INPUT;        \
        }                                              \
    } while (0)
