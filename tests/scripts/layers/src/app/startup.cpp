#include "app/startup.hpp"
#include "frame/program.hpp"
