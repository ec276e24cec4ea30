/*
 * Turns the application's command line into the settings of a CCommandLineInfo. CWinApp passes on
 * the UTF-16 text that follows the program name; it is first split completely into words, with
 * quotes and backslashes resolved, and then ParseParam receives the words in order, each flag
 * without its leading slash or dash. The calls all update the same object, so the order of the
 * words can matter.
 */
#include "classlib/cmdline.h"

#include <vector>

void CCommandLineInfo::ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL) {
    if (bFlag) {
        if (_wcsicmp(pszParam, L"Embedding") == 0) {
            m_bRunEmbedded = TRUE;
            m_bShowSplash = FALSE;
        } else if (_wcsicmp(pszParam, L"Automation") == 0) {
            m_bRunAutomated = TRUE;
            m_bShowSplash = FALSE;
        } else if (_wcsicmp(pszParam, L"Register") == 0 || _wcsicmp(pszParam, L"RegServer") == 0) {
            m_nShellCommand = AppRegister;
        } else if (_wcsicmp(pszParam, L"Unregister") == 0 || _wcsicmp(pszParam, L"UnregServer") == 0) {
            m_nShellCommand = AppUnregister;
        }
        return;
    }
    // The first plain word becomes the file name. Opening replaces only FileNew, so an earlier
    // Register or Unregister stays in force.
    if (m_strFileName.empty()) {
        m_strFileName = pszParam;
        if (m_nShellCommand == FileNew) m_nShellCommand = FileOpen;
    }
}

void CCommandLineInfo::ParseCommandLine(const wchar_t* p) {
    std::vector<std::wstring> words;
    while (p && *p) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (!*p) break;
        std::wstring word;
        bool quoted = false;
        for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
            // Backslashes are special only before a quote: three and a quote add one backslash and
            // a literal quote; two and a quote add one backslash and let the quote toggle quoting.
            if (*p == L'\\') {
                size_t slashes = 0;
                while (p[slashes] == L'\\') ++slashes;
                if (p[slashes] == L'"') {
                    word.append(slashes / 2, L'\\');
                    p += slashes;
                    if (slashes % 2) {
                        word += L'"';
                        continue;
                    }
                    --p;  // the quote is handled by the next round
                    continue;
                }
                word.append(slashes, L'\\');
                p += slashes - 1;
            } else if (*p == L'"') {
                quoted = !quoted;
            } else {
                word += *p;
            }
        }
        words.push_back(std::move(word));
    }
    for (size_t i = 0; i < words.size(); ++i) {
        const std::wstring& w = words[i];
        const bool flag = !w.empty() && (w[0] == L'/' || w[0] == L'-');
        ParseParam(flag ? w.c_str() + 1 : w.c_str(), flag, i + 1 == words.size());
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) { rCmdInfo.ParseCommandLine(m_lpCmdLineW); }

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) { m_nMaxMRU = nMaxMRU; }
