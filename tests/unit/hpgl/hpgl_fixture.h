// SPDX-License-Identifier: MIT
// Plots driven request by request on a chosen model, with every text sent kept as its own piece.
#pragma once
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "driver_fixture.h"

namespace kora::test {

inline kora_request Move(uint16_t x, uint16_t y) { return {KORA_MOVE, x, y, 0}; }
inline kora_request Draw(uint16_t x, uint16_t y) { return {KORA_DRAW, x, y, 0}; }
inline kora_request Lift() { return {KORA_PEN_UP, 0, 0, 0}; }
inline kora_request Pen(uint16_t n) { return {KORA_SELECT_PEN, n, 0, 0}; }
inline kora_request Speed(uint16_t n) { return {KORA_PEN_SPEED, n, 0, 0}; }
inline kora_request LineType(uint16_t n) { return {KORA_LINE_TYPE, n, 0, 0}; }

using Texts = std::vector<std::string>;

class HpglTest : public DriverTest {
protected:
    // The state a begin plot leaves behind for a plot that goes ahead, without sending its
    // opening texts: pen up, nothing drawn, and for encoded models an instruction open at 0, 0.
    void begin_state(int model, uint8_t plot_mode = 0) {
        reset(model);
        capture_texts();
        st.plot_mode = static_cast<PlotMode>(plot_mode);
        st.pen_state = kPenUp;
        st.page_used = 0;
        if ((st.model_flags & CAP_ENCODED) != 0) {
            st.encoded_open = 1;
            st.pe_last_x = 0;
            st.pe_last_y = 0;
            st.origin_x = 0;
            st.origin_y = 0;
        }
    }

    // Serves the requests as the resident loop does, one exchange each.
    void serve(const std::vector<kora_request>& requests) {
        for (const kora_request& r : requests) fake.queue(r.code, r.x, r.y, r.spare);
        while (fake.host_exchange(st.vector, st.request)) dispatch_request(st);
    }
};

}  // namespace kora::test
