#pragma once
#include "media/pf.hpp"
#include "store/state.hpp"
#include "archive/state.hpp"
