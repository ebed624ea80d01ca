// A driver state wired to a fresh fake machine, with a model chosen by its menu number.
#pragma once
#include <gtest/gtest.h>

#include "core/models.h"
#include "core/state.h"
#include "fake_platform.h"

namespace kora::test {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    void reset(int model_number = 1) {
        fake = FakePlatform{};
        st = DriverState{};
        st.sys = &fake;
        st.vector = 0x78;
        st.resident = 1;
        st.timeout_count = 100;
        apply_model(st, kModelTable[model_number - 1]);
    }

    FakePlatform fake;
    DriverState st;
};

}  // namespace kora::test
