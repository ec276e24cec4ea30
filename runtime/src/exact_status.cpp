#include "exact_status.h"

// Weak: the error module's own definitions take their place when it is linked in.
__attribute__((weak)) int32_t g_dateStatus = 0;
__attribute__((weak)) int32_t g_decimalStatus = 0;
