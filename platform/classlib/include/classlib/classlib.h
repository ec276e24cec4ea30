// The class library: include this for everything.
#pragma once

#include "classlib/object.h"
#include "classlib/exceptions.h"
#include "classlib/winapp.h"
#include "classlib/modulestate.h"
#include "classlib/resources.h"
#include "classlib/dllapp.h"
#include "classlib/wnd.h"
#include "classlib/dialog.h"
#include "classlib/controls.h"
#include "classlib/sync.h"
