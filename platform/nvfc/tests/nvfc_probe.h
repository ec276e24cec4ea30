// A library that links NVFC.dll, as NVPRE.dll and the document control do.
#pragma once

#include "classlib/classlib.h"

class CProbeException : public CException {
    DECLARE_DYNAMIC(CProbeException)
public:
    int m_code = 7;
};

// The class record of CException as this library sees it.
const CRuntimeClass* ProbeExceptionClass();
// Throws through NVFC's helper, from inside this library.
[[noreturn]] void ProbeThrowOle(SCODE sc);
// Throws this library's own exception class.
[[noreturn]] void ProbeThrowOwn();
// Catches what the callback throws and answers whether it was a COleException.
bool ProbeCatchesOle(void (*thrower)());
