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

    // Points the output at a scratch file, so that every text sent arrives in
    // fake.file_writes as a piece of its own.
    void capture_texts() {
        st.out_file = fake.file_open("capture.plt", FileMode::Write, false);
        st.to_file = 1;
        fake.file_writes.clear();
    }
    std::vector<std::string> texts() { return fake.take_file_writes(); }

    FakePlatform fake;
    DriverState st;
};

}  // namespace kora::test
