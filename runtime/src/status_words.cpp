#include "exact_status.h"

// Chosen once at link time (COMDAT): the error module's own definitions may sit beside these.
__declspec(selectany) int32_t g_dateStatus = 0;
__declspec(selectany) int32_t g_decimalStatus = 0;
