#pragma once
#include "store/group_index.hpp"
