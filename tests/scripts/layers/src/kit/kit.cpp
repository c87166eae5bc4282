#include "kit/kit.hpp"
#include "platform/dos.hpp"
