// SPDX-License-Identifier: MIT
#include "retry_request.h"

#include <pappl/pappl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace kora::printer {

// Sends the operator's Retry to a running server over its local socket. The subcommand takes the
// printer's name from the options, connects, builds the resource path from the name and sends one
// IPP request to it. The path has to match the server's own for that printer, or the request does
// not reach it. Messages go to stderr and the exit code is 0 or 1.
std::string printer_resource(const std::string& name) {
    std::string r = "/ipp/print/";
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) r += '_';
    for (char c : name) {
        const bool reserved = static_cast<unsigned char>(c) <= ' ' || c == '\177' || std::strchr("/\\'\"?#", c) != nullptr;
        const char put = reserved ? '_' : c;
        // Runs of underscores shrink to one, typed or substituted: "My  Plotter #2" gives
        // "My_Plotter_2". The prefix is 11 characters long, so it is left alone here and when
        // trailing underscores are cut.
        if (put == '_' && !r.empty() && r.back() == '_' && r.size() > 11) continue;
        r += put;
    }
    while (r.size() > 11 && r.back() == '_') r.pop_back();
    return r;
}

namespace {

// The server's local socket, where PAPPL's own subcommands find it: the user's in TMPDIR, or
// the system's (run as root).
http_t* connect_server(const char* base_name) {
    char path[1024];
    const uid_t uid = ::getuid();
    // An ordinary user's own server is tried first and the system's next; root goes straight to
    // the system's.
    if (uid != 0) {
        std::snprintf(path, sizeof path, "%s/%s%d.sock", papplGetTempDir(), base_name, static_cast<int>(uid));
        if (http_t* http = httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr))
            return http;
    }
    std::snprintf(path, sizeof path, "/run/%s.sock", base_name);
    return httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
}

}  // namespace

int retry_subcommand(const char* base_name, int num_options, void* options_ptr) {
    auto* options = static_cast<cups_option_t*>(options_ptr);
    const char* name = cupsGetOption("printer-name", num_options, options);
    if (name == nullptr || name[0] == '\0') {
        std::fprintf(stderr, "%s: retry needs the printer: %s retry -d NAME\n", base_name, base_name);
        return 1;
    }
    http_t* http = connect_server(base_name);
    if (http == nullptr) {
        std::fprintf(stderr, "%s: no server is running (%s)\n", base_name, cupsLastErrorString());
        return 1;
    }
    const std::string resource = printer_resource(name);
    char uri[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ipp_t* request = ippNewRequest(static_cast<ipp_op_t>(kRetryOperation));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request itself, so only the response is deleted. The outcome is read
    // from cupsLastError.
    ippDelete(cupsDoRequest(http, request, resource.c_str()));
    const ipp_status_t status = cupsLastError();
    httpClose(http);
    // The IPP codes up to this one are the successful ones, so a success with ignored or
    // conflicting attributes still exits with 0.
    if (status > IPP_STATUS_OK_CONFLICTING) {
        std::fprintf(stderr, "%s: %s: %s\n", base_name, name, cupsLastErrorString());
        return 1;
    }
    return 0;
}

}  // namespace kora::printer
