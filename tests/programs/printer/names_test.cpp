// SPDX-License-Identifier: MIT
// What the printer reads from names: device URIs, file contents, printer resources.
#include <gtest/gtest.h>

#include "device_uri.h"
#include "job_file.h"
#include "retry_request.h"

namespace kora::printer {
namespace {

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
        EXPECT_EQ(why.empty(), c.port[0] != '\0') << why;
    }
}

TEST(FileKind, ToldByContent) {
    using namespace std::string_literals;
    struct Case {
        std::string head;
        FileKind kind;
    } cases[] = {
        {"IN;SP1;PU0,0;PD100,0;", FileKind::Hpgl},
        {"\x1b.I81;;17:\x1b.N;19:IN;SC;", FileKind::Hpgl},
        {"\x1b%-1BBPINPS2;", FileKind::Hpgl},
        {"\n  sp1;pa0,0;", FileKind::Hpgl},
        {"%PDF-1.7\n", FileKind::Pdf},
        {"%!PS-Adobe-3.0\n", FileKind::PostScript},
        {"<?xml version=\"1.0\"?>\n<!-- x -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">", FileKind::Svg},
        {"\xEF\xBB\xBF<svg>", FileKind::Svg},
        {"\x89PNG\r\n\x1a\n\0\0"s, FileKind::Binary},
        {"\x7f" "ELF\x02\x01\x01\0\0\0"s, FileKind::Binary},
        {"Dear printer,\nplease plot this.\n", FileKind::Unknown},
        {"<html><body>", FileKind::Unknown},
        {"", FileKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(kind_of(c.head), c.kind);
    }
}

TEST(PrinterResource, AsPaPPLNamesIt) {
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
