// The DLL as a host sees it (Kestrune.dll, or kestrune64.dll for x86-64): loaded by name, its
// three functions found under their undecorated names, and called through those pointers
// with the cdecl convention.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

// The build names the DLL it makes (tests/CMakeLists.txt).
#ifndef KESTRUNE_DLL_FILE
#define KESTRUNE_DLL_FILE "Kestrune.dll"
#endif

namespace {

typedef int(__cdecl* UnpackFunction)(const wchar_t*, const wchar_t*, unsigned char,
                                     const wchar_t*, unsigned char);
typedef int(__cdecl* RepackFunction)(const wchar_t*, const wchar_t*, unsigned char,
                                     const wchar_t*);
typedef const wchar_t*(__cdecl* VersionFunction)();

// The DLL is built beside the test executables' directory (build-win32/Kestrune.dll for
// build-win32/tests/tests_windows.exe); beside the executable itself is tried first.
HMODULE loadLibraryNearThisProgram() {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring dir(exe, n);
    for (int level = 0; level < 2; ++level) {
        const size_t cut = dir.find_last_of(L"\\/");
        if (cut == std::wstring::npos) break;
        dir.resize(cut);
        if (HMODULE module = LoadLibraryW((dir + L"\\" KESTRUNE_DLL_FILE).c_str())) return module;
    }
    return nullptr;
}

// GetProcAddress gives a generic function pointer; the cast goes through void* so the
// compiler does not hold the generic type against the real one.
template <typename F>
F findFunction(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class KestruneDll : public TempDirTest {
protected:
    void SetUp() override {
        module = loadLibraryNearThisProgram();
        ASSERT_NE(module, nullptr) << KESTRUNE_DLL_FILE " not found beside the test or one level up";
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

TEST_F(KestruneDll, ExportsTheThreeFunctionsUnderPlainNames) {
    const auto version = findFunction<VersionFunction>(module, "PrintVer");
    const auto unpack = findFunction<UnpackFunction>(module, "UPKunpack");
    const auto repack = findFunction<RepackFunction>(module, "UPKrepack");
    ASSERT_NE(version, nullptr);
    ASSERT_NE(unpack, nullptr);
    ASSERT_NE(repack, nullptr);
    EXPECT_EQ(GetProcAddress(module, "_UPKunpack"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "UPKunpack@20"), nullptr);

    const wchar_t* text = version();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"Version 1.2.2beta (28.08.2012)");
    EXPECT_EQ(version(), text);

    // Through the pointers, with arguments that end each call at its first check: a wrong
    // calling convention or argument order would show in the results and the logs.
    EXPECT_EQ(unpack(L"missing.upk", nullptr, 1, L"unpack.log", 0), -1);
    EXPECT_EQ(repack(L"missing", nullptr, 1, L"repack.log"), -1);
    EXPECT_EQ(readText("unpack.log"),
              textModeBytes("UPKUnpacking...\n!!!!! ERROR !!!!!:File:missing.upk is cant'open"));
    EXPECT_EQ(readText("repack.log"),
              textModeBytes("UPKRepacking...\n!!!!! ERROR !!!!!:Directory:missing is not found.\n"));
}

}  // namespace
