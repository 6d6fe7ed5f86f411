// zaniq: see where points, faces and regions land for a given warp and crop, on a desk
// instead of a device, and check a record captured from a device. Each command lives in
// commands/.
#include "CommandLine.h"
#include "ToolSupport.h"

int main(int argc, char** argv) {
    zaniq::Stdout::GuardClosedDescriptor();
    return zaniq::RunCommandLine(argc, argv);
}
