#include "frame/progress.hpp"
#include "transfer/pump.hpp"
