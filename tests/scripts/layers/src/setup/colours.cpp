#include "frame/colours.hpp"
