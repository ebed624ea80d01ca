// SPDX-License-Identifier: MIT
#include "device_uri.h"

#include <dirent.h>
#include <pappl/pappl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "posix_serial.h"

namespace kora::printer {

namespace {

// "%xx" escapes decoded: a path with a space comes as "kora:/dev/serial/by-id/a%20b".
bool percent_decode(const std::string& in, std::string& out) {
    // After a false return `out` holds the part decoded so far and is not to be used.
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text: "a%2" has its '%' at 1 and a size of 3, so 1 + 2
        // >= 3 refuses it.
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            return false;
        }
        // "%20" gives 32, a space. The digits were checked above, so stoi cannot throw.
        out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

// A folder that cannot be opened adds nothing; /dev/serial/by-id is missing when no adapter is
// plugged in.
void add_ports_in(const char* folder, const char* prefix, std::vector<std::string>& out) {
    DIR* d = ::opendir(folder);
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (prefix != nullptr && std::strncmp(e->d_name, prefix, std::strlen(prefix)) != 0) continue;
        out.push_back(std::string(folder) + "/" + e->d_name);
    }
    ::closedir(d);
}

bool list_ports(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
    // Adapters by their lasting names first: a /dev/ttyUSBn number changes when plugged again.
    std::vector<std::string> ports;
    add_ports_in("/dev/serial/by-id", nullptr, ports);
    std::vector<std::string> ttys;
    add_ports_in("/dev", "ttyUSB", ttys);
    add_ports_in("/dev", "ttyACM", ttys);
    // Sorted as text: ttyACM names come before ttyUSB ones, and ttyUSB10 before ttyUSB2.
    std::sort(ttys.begin(), ttys.end());
    ports.insert(ports.end(), ttys.begin(), ttys.end());
    for (const std::string& p : ports) {
        const std::string uri = std::string(kScheme) + ":" + p;
        // True from the callback means it has the device it wanted, so the listing stops and
        // passes that on.
        if (cb(("Serial port " + p).c_str(), uri.c_str(), "", data)) return true;
    }
    return false;
}

// Checks only the URI's form and opens no line, so the plotter may be off or unplugged.
bool open_device(pappl_device_t* device, const char* uri, const char*) {
    std::string why;
    if (port_of_uri(uri, why).empty()) {
        papplDeviceError(device, "%s", why.c_str());
        return false;
    }
    return true;
}

void close_device(pappl_device_t*) {}
ssize_t read_device(pappl_device_t*, void*, size_t) { return -1; }
// Everything reaches the plotter through the driver's own line.
ssize_t write_device(pappl_device_t*, const void*, size_t) { return -1; }
pappl_preason_t device_status(pappl_device_t*) { return PAPPL_PREASON_NONE; }

}  // namespace

std::string port_of_uri(const std::string& uri, std::string& why) {
    const std::string prefix = std::string(kScheme) + ":";
    if (uri.compare(0, prefix.size(), prefix) != 0) {
        why = uri + ": not a kora: device URI";
        return "";
    }
    std::string rest = uri.substr(prefix.size());
    // Two of the three slashes go: "///dev/ttyS0" becomes "/dev/ttyS0".
    if (rest.compare(0, 3, "///") == 0) rest.erase(0, 2);  // kora:///dev/ttyS0
    std::string port;
    // An escape "%00" would put a null into the port, and c_str() below would then show only the
    // part before it.
    if (!percent_decode(rest, port) || port.empty() || port.find('\0') != std::string::npos) {
        why = uri + ": wants kora:DEVICE, kora:tcp:HOST:PORT or kora:rfc2217:HOST:PORT";
        return "";
    }
    NetworkPort where;
    char reason[200] = {};
    // Network ports are returned here; just device names go on to the path test.
    switch (parse_port_name(port.c_str(), where, reason, sizeof reason)) {
        case PortName::BadNetwork: why = reason; return "";
        case PortName::Network: return port;
        case PortName::Device: break;
    }
    // `port` is known not to be empty here, so its first character can be read.
    if (port[0] != '/') {
        why = uri + ": the device must be an absolute path (kora:/dev/ttyUSB0)";
        return "";
    }
    return port;
}

void add_device_scheme() {
    papplDeviceAddScheme(kScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, list_ports, open_device, close_device, read_device,
                         write_device, device_status, nullptr);
}

}  // namespace kora::printer
