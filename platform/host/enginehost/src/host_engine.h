// The "Engine" item of the script host: an engine class whose members reach the macro
// engine from a script (EVAL, NEWERROR, ECHO, CALLOUT), and the line printer they share with
// the "Echo" item.
#pragma once

#include <string>

#include <windows.h>
#include <oaidl.h>

// Writes one line to standard output in UTF-8.
void PrintLine(const std::wstring& line);

// A new host engine object (one reference) as the IDispatch a script sees.
IDispatch* NewHostEngine();
