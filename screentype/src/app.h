// The screen-type switch tool's application object: one run of the dialog per start.
#pragma once

#include "classlib/classlib.h"

class CPelmBCApp : public CWinApp {
public:
    CPelmBCApp() = default;
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
