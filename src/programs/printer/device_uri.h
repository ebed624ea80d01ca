// SPDX-License-Identifier: MIT
// kora's device URIs: "kora:" followed by the port as KORA_COM1 takes it, a device path
// ("kora:/dev/ttyUSB0") or a serial server ("kora:tcp:HOST:PORT", "kora:rfc2217:HOST:PORT").
// The printer's driver opens the line itself at each plot; PAPPL's device is only its name.
#pragma once
#include <string>

namespace kora::printer {

constexpr const char* kScheme = "kora";

// The port a device URI names, or an empty text with `why` set.
std::string port_of_uri(const std::string& uri, std::string& why);

// Makes "kora:" a device scheme of PAPPL's (`devices` lists the serial ports found).
void add_device_scheme();

}  // namespace kora::printer
