#include "platform/dos.hpp"
#include "sort/sort.hpp"
