// Where the fit rule meets the hardware probe.
#include "catalogue/model_fit.h"

namespace vantrel {

FitHardware ProbeFitHardware() { return FitHardware{}; }

}  // namespace vantrel
