#include "media/pf.hpp"
#include "restore/list_browser.hpp"
#include "setup/colours.hpp"
