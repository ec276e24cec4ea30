/*
 * Raises and classifies class-library exceptions from inside its own module, so that another
 * module can catch them or supply the thrower.
 */
#include "nvfc_probe.h"

IMPLEMENT_DYNAMIC(CProbeException, CException)

const CRuntimeClass* ProbeExceptionClass() { return RUNTIME_CLASS(CException); }

void ProbeThrowOle(SCODE sc) { AfxThrowOleException(sc); }

void ProbeThrowOwn() { throw new CProbeException; }

bool ProbeCatchesOle(void (*thrower)()) {
    try {
        thrower();
    } catch (CException* e) {
        // The class is read first, since Delete may destroy e.
        bool ole = e->IsKindOf(RUNTIME_CLASS(COleException));
        e->Delete();
        return ole;
    }
    return false;
}
