#pragma once
#include <string>

#include "platform/errors.hpp"
