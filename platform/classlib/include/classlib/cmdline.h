// The command-line record: what the program was started for. Each word of the command line
// goes to ParseParam, with a flag when it began with "/" or "-"; COM starts a local server
// with "/Embedding" or "-Embedding" (Wine: " -Embedding"), an automation client with
// "/Automation".
#pragma once

#include <string>

#include "classlib/winapp.h"

class CCommandLineInfo : public CObject {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };

    CCommandLineInfo() = default;
    ~CCommandLineInfo() override = default;

    virtual void ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast);

    // Splits a command line (after the program name) into words as the C runtime does:
    // blanks separate, quotes group, a backslash escapes a quote.
    void ParseCommandLine(const wchar_t* lpszCmdLine);

    BOOL RunEmbedded() const { return m_bRunEmbedded; }
    BOOL RunAutomated() const { return m_bRunAutomated; }

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    std::wstring m_strFileName;
};
