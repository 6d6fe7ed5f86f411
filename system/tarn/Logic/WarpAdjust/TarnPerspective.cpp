// Work in progress.
#include "TarnWarpInternal.h"
