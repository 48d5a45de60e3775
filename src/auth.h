// The OAuth exchanges with the service; they live with the loopback
// listener until the two are split.
#pragma once

#include "loopback.h"
