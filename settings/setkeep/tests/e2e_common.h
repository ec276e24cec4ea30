// The base of every end-to-end case: a profile wiped clean before and after the case.
#pragma once

#include <gtest/gtest.h>

#include "profile_fixture.h"
#include "seed.h"

class SetkeepRun : public ::testing::Test {
protected:
    void SetUp() override { fx::ResetProfile(); }
    void TearDown() override { fx::ResetProfile(); }

    static std::string Narrow(const std::wstring& text) { return fx::Cp932(text); }
    // A listed subkey as a path inside a tree file ("\USER\Dialog2\100" -> "USER\Dialog2\100").
    static std::string TreePath(const std::wstring& subkey) { return Narrow(subkey.substr(1)); }
    static bool WorkKeyGone() { return !fx::KeyExists(HKEY_CURRENT_USER, fx::kWorkKey); }
};
