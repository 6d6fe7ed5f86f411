/*
 * Gates error tracing: the process's own settings first, the atrace tags last.
 */
#include "TarnLog.h"

namespace TarnLog {

bool TraceEnabled() {
    if (Vexa::g_traceInfo.errorTrace != 1 || (Vexa::g_traceInfo.groupMask & kGroup) == 0) {
        return false;
    }
    return (atrace_get_enabled_tags() & kTraceTags) != 0;
}

}  // namespace TarnLog
