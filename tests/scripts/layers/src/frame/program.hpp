#pragma once
#include "platform/dos.hpp"
