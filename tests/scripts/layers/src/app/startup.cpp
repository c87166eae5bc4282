#include "app/startup.hpp"
#include "frame/program.hpp"
#include "restore/restore_run.hpp"
