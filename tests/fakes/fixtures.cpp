// Keeps morva_fakes a real library while the fakes are header-only.
#include "fakes/fixtures.h"
