// zaniq: see where points, faces and regions land for a given warp and crop (and where on
// the sensor an output position comes from), on a desk instead of a device; check a record
// captured from a device, build one from a camera calibration, inspect a warp. Each command
// lives in commands/.
#include "CommandLine.h"
#include "ToolSupport.h"

int main(int argc, char** argv) {
    zaniq::Stdout::GuardClosedDescriptor();
    return zaniq::RunCommandLine(argc, argv);
}
