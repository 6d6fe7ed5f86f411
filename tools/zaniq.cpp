// zaniq: the library on a desk instead of a device.
#include <cstdio>
#include <cstring>

#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace {

int runDemo() {
    PrintTarnVersion();
    std::printf("\n");
    unsigned int width = 0;
    unsigned int height = 0;
    ZanIQUtils::GetOXAVirtualDomainDimension(width, height);
    std::printf("virtual domain: %u x %u\n", width, height);

    VexaHostEnableAllLogs(1);
    void* warps[2] = {nullptr, nullptr};
    int32_t allocated = ZanIQUtils::AllocateTarnWarpsMemory(2, warps);
    std::printf("AllocateTarnWarpsMemory(2) -> %d\n", allocated);
    int32_t released = ZanIQUtils::DeAllocateTarnWarpsMemory(2, warps);
    std::printf("DeAllocateTarnWarpsMemory(2) -> %d\n", released);
    VexaHostResetLogs();
    return allocated == IQ_RESULT_SUCCESS && released == IQ_RESULT_SUCCESS ? 0 : 1;
}

void usage(FILE* out) { std::fprintf(out, "usage: zaniq demo\n"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "demo") == 0) {
        return runDemo();
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    usage(stderr);
    return 2;
}
