// Test keys of each case's own, made and checked with the wide registry functions directly.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "handles/owners.h"

// "Suite.Case" of the running case, so that parallel cases never share a key.
std::wstring CaseName();

// Narrow code page 932 bytes of a UTF-16 text, made independently of the code under test.
std::string Cp932(const std::wstring& text);

// A key of the case's own below hive\base, empty at the start and deleted at the end.
class ScratchKey {
public:
    ScratchKey(HKEY hive, const std::wstring& base);
    ~ScratchKey();
    HKEY get() const { return key_.get(); }
    const std::wstring& path() const { return path_; }

private:
    HKEY hive_;
    std::wstring path_;
    UniqueKey key_;
};

UniqueKey CreateKeyW(HKEY parent, const std::wstring& sub);
bool KeyExists(HKEY parent, const std::wstring& sub);
void SetValueW(HKEY key, const std::wstring& name, DWORD type, const void* data, DWORD size);
void SetStringW(HKEY key, const std::wstring& name, const std::wstring& text);
void SetDwordW(HKEY key, const std::wstring& name, DWORD value);
// Type and raw data of a value; false when it is missing.
bool GetValueW(HKEY key, const std::wstring& name, DWORD* type, std::string* data);

// Every value (name, type, data) and subkey of a tree, in a canonical text, for comparisons.
std::wstring DumpTree(HKEY key);
