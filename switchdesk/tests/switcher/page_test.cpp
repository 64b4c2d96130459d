#include "PageTestSupport.h"
