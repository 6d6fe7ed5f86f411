// Built when the peer library is not installed: the comparison then runs the library's
// own cases and the plain forward evaluation only.
#include "CompareCases.h"

namespace zaniqcompare {

void AddPeerCases(std::vector<CaseKind>*) {}

std::string PeerVersion() {
    return "";
}

}  // namespace zaniqcompare
