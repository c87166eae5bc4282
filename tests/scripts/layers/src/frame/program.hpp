#pragma once
#include "platform/dos.hpp"
#include "store/state.hpp"
#include "media/state.hpp"
#include "archive/state.hpp"
