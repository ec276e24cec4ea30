// The run-time classes of the engine's automation classes. Each class's file defines its class
// without listing it; the engine's start-up objects list them with the class library in one
// fixed order.
#pragma once

#include "classlib/object.h"

CRuntimeClass* TvmArrayObjClass();
CRuntimeClass* TvmFArrayObjClass();
CRuntimeClass* TvmDataObjClass();
CRuntimeClass* TvmSafeArrayObjClass();
CRuntimeClass* TvmErrorObjClass();
CRuntimeClass* TvmRefArrayObjClass();
CRuntimeClass* TvmEnumDispatchClass();
