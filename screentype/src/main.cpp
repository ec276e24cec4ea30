// The program's one application object.
#include "app.h"

CPelmBCApp theApp;
