// SPDX-License-Identifier: MIT
#include "web_http.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "web_state.h"
#include "web_text.h"

namespace kora::printer {

// Small helpers over PAPPL's client calls: answer in JSON, read a request's query or form, check
// who sent it, and keep its body in a file. Answers go through respond_json, which sends the
// header with the exact byte count, then the body, then flushes. A caller must know who answers on
// failure: same_site has already sent its refusal, while save_body only fills `why` and `status`
// and leaves the answer to its caller.
bool respond_json(pappl_client_t* client, http_status_t status, const std::string& json) {
    if (!papplClientRespond(client, status, nullptr, "application/json", 0, json.size())) return false;
    http_t* http = papplClientGetHTTP(client);
    if (httpWrite2(http, json.data(), json.size()) < 0) return false;
    return httpFlushWrite(http) >= 0;
}

bool respond_error(pappl_client_t* client, http_status_t status, const std::string& text) {
    return respond_json(client, status, error_json(text));
}

Form query_of(pappl_client_t* client) {
    const char* q = papplClientGetOptions(client);
    return q == nullptr ? Form{} : parse_form(q);
}

Form posted_form(pappl_client_t* client) {
    // An empty body is not read: reading it leaves the connection where no answer goes out.
    if (httpGetLength2(papplClientGetHTTP(client)) == 0) return {};
    cups_option_t* options = nullptr;
    const int n = papplClientGetForm(client, &options);
    Form form;
    for (int i = 0; i < n; ++i) form.emplace(options[i].name, options[i].value);
    // The form holds its own copies of the names and values by now, so the options can go.
    cupsFreeOptions(n, options);
    return form;
}

bool authorized(pappl_client_t* client) { return papplClientHTMLAuthorize(client); }

bool same_site(pappl_client_t* client, const Form& form) {
    char token[256];
    const auto it = form.find("session");
    if (it != form.end() && papplClientGetCSRFToken(client, token, sizeof token) != nullptr && it->second == token)
        return true;
    respond_error(client, HTTP_STATUS_FORBIDDEN, "The request does not come from this server's page: reload the page.");
    return false;
}

bool save_body(pappl_client_t* client, const std::string& path, size_t max_bytes, std::string& why, http_status_t& status) {
    http_t* http = papplClientGetHTTP(client);
    const off_t declared = httpGetLength2(http);
    // Tested for above zero first, as a negative length would turn huge in the unsigned cast. A
    // body that passes here is still held to the limit by the running total below.
    if (declared > 0 && static_cast<uint64_t>(declared) > max_bytes) {
        why = "The file holds " + std::to_string(declared) + " bytes, more than the " + std::to_string(max_bytes) +
              " this printer takes.";
        status = HTTP_STATUS_REQUEST_TOO_LARGE;
        return false;
    }
    int fd;
    // O_EXCL refuses a path that already exists, so the unlink at the end can only hit a file this
    // call made.
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = "Cannot keep the file: " + std::string(std::strerror(errno));
        status = HTTP_STATUS_SERVER_ERROR;
        return false;
    }
    size_t total = 0;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = httpRead2(http, buf, sizeof buf);
        if (n < 0) {
            why = "The file did not arrive whole.";
            status = HTTP_STATUS_BAD_REQUEST;
            ok = false;
            break;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
        // Checked before the write, so the file on disk never exceeds the limit; exactly
        // `max_bytes` is still accepted.
        if (total > max_bytes) {
            why = "The file holds more than the " + std::to_string(max_bytes) + " bytes this printer takes.";
            status = HTTP_STATUS_REQUEST_TOO_LARGE;
            ok = false;
            break;
        }
        // A write may take only part: of 65536 bytes, if 40000 go out, the next round writes 25536
        // from buf + 40000.
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(fd, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                why = "Cannot keep the file: " + std::string(std::strerror(errno));
                status = HTTP_STATUS_SERVER_ERROR;
                ok = false;
                break;
            }
            off += w;
        }
        // The break above leaves only the inner loop.
        if (!ok) break;
    }
    // A delayed write error can first show at close. An earlier failure keeps its own reason.
    if (::close(fd) != 0 && ok) {
        why = "Cannot keep the file: " + std::string(std::strerror(errno));
        status = HTTP_STATUS_SERVER_ERROR;
        ok = false;
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace kora::printer
