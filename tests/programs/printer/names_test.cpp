// SPDX-License-Identifier: MIT
// What the printer reads from names: device URIs and printer resources.
#include <gtest/gtest.h>

#include "device_uri.h"
#include "retry_request.h"

namespace kora::printer {
namespace {

// Two tables of inputs and exact results: port_of_uri takes the port out of a kora: device URI or
// refuses it with a reason, and printer_resource makes a path under /ipp/print/ from a printer's
// name.
TEST(DeviceUri, ThePortAsKoraCom1TakesIt) {
    struct Case {
        const char* uri;
        const char* port;  // empty: refused
    } cases[] = {
        {"kora:/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"kora:///dev/ttyS0", "/dev/ttyS0"},
        {"kora:/dev/serial/by-id/usb-FTDI%20x-port0", "/dev/serial/by-id/usb-FTDI x-port0"},
        {"kora:tcp:board.local:2001", "tcp:board.local:2001"},
        {"kora:rfc2217:[::1]:2002", "rfc2217:[::1]:2002"},
        {"kora:tcp:board.local:70000", ""},
        {"kora:tcp:$(touch x):1", ""},
        {"kora:ttyUSB0", ""},
        {"kora:/dev/tty%00S0", ""},
        {"kora:/dev/tty%zz", ""},
        {"kora:", ""},
        {"serial:/dev/ttyS0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string why;
        EXPECT_EQ(port_of_uri(c.uri, why), c.port);
        // The reason is the sign of a refusal: it must stay empty for a port taken and be filled
        // for one refused. The string is new for each row, so no reason carries over.
        EXPECT_EQ(why.empty(), c.port[0] != '\0') << why;
    }
}

TEST(PrinterResource, AsPaPPLNamesIt) {
    // A run of replaced characters gives one underscore and none is left at the end, so "a  b/c?"
    // becomes a_b_c. A leading digit gets an underscore in front.
    struct Case {
        const char* name;
        const char* resource;
    } cases[] = {
        {"plotter", "/ipp/print/plotter"},
        {"7475", "/ipp/print/_7475"},
        {"big plotter", "/ipp/print/big_plotter"},
        {"a  b/c?", "/ipp/print/a_b_c"},
        {"x__y", "/ipp/print/x_y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printer_resource(c.name), c.resource);
    }
}

}  // namespace
}  // namespace kora::printer
