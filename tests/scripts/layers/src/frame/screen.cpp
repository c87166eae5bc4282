#include "frame/program.hpp"
#include "kit/kit.hpp"
#include "sort/sort.hpp"
