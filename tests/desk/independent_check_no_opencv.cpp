// Built without OpenCV: the analytic models are the only reference.
#include "independent_check_models.h"

namespace check {

std::unique_ptr<LensReference> MakeOpenCvReference() {
    return nullptr;
}

}  // namespace check
