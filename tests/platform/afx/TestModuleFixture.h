// Loads the framework's test module for a test on its own machine root, and finds its exports.
#pragma once

#include "TestModule.h"
#include "support/TestRoot.h"
#include "win32/Module.h"

#include <gtest/gtest.h>

class TestModuleFixture : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_module = LoadLibraryA(FRAMEWORK_TEST_MODULE);
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override {
        if (m_module)
            FreeLibrary(m_module);
        TempRootTest::TearDown();
    }
    template <class Fn> Fn Export(const char* name) {
        FARPROC proc = GetProcAddress(m_module, name);
        EXPECT_NE(proc, nullptr) << name;
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
    }

    HMODULE m_module = nullptr;
};
