#include "media/pf.hpp"
#include "implode/implode.hpp"
