#pragma once
#include "store/file_index.hpp"
