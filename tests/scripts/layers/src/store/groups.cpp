#include "frame/program.hpp"
#include "store/state.hpp"
