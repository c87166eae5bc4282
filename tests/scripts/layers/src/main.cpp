#include "app/startup.hpp"
#include "kit/kit.hpp"
