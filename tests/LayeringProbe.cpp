// Compiled with the include folders of memory/ only: this include must fail.
#include "memory/MemoryObj.h"
#include "app/K7MemLoad.h"
