// Where an error raised while code is generated is located: at the source position of the
// last record emitted, through the line table of the module being compiled.
#pragma once

#include <cstdint>

struct ErrorRecord;

// Puts the compile case in front of the runtime's location slots (once; the slots' earlier
// routines still answer outside a compilation). InitCodeEmitter calls it.
void InstallCompileErrorLocation();
// True while an emitter is current with a position of 0 or more.
bool IsLocatingCompileErrors();
