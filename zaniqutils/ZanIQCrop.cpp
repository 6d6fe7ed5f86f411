// Work in progress.
#include "ZanIQUtils.h"
