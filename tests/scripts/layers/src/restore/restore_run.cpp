#include "archive/state.hpp"
#include "transfer/pump.hpp"
