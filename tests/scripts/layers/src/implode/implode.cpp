#include "implode.hpp"
