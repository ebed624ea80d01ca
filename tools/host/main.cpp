// kora-host: plays a request script, or an HP-GL file as one plot, to the resident driver.
//
//   kora-host [-I XX] [--print] [--quiet] [SCRIPT | -]
//   kora-host [-I XX] [--print] [--quiet] --hpgl FILE
//
// Exit 0: every request served; 1: no driver answers, or the connection broke, or a reply was
// not the request's own words; 2: bad arguments or a bad script (nothing sent then).
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hpgl_play.h"
#include "kora/host.h"
#include "progress.h"
#include "script.h"

namespace {

constexpr int kServed = 0;
constexpr int kNoDriver = 1;
constexpr int kBadInput = 2;

void usage(std::FILE* to) {
    std::fputs("usage: kora-host [-I XX] [--print] [--quiet] [SCRIPT | -]\n"
               "       kora-host [-I XX] [--print] [--quiet] --hpgl FILE\n",
               to);
}

// Accepts one or two hexadecimal digits without a prefix: "78" gives 7 * 16 + 8 = 120, which is
// 0x78. On failure vector keeps its old value.
bool parse_vector(const char* text, unsigned& vector) {
    unsigned v = 0;
    int digits = 0;
    for (const char* p = text; *p != '\0'; ++p, ++digits) {
        char c = *p;
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // A long string may wrap v, which is well defined for unsigned and does no harm, since the
        // digit count rejects it below.
        v = v * 16 + d;
    }
    if (digits < 1 || digits > 2) return false;
    vector = v;
    return true;
}

bool read_all(const std::string& name, std::string& text) {
    std::ostringstream s;
    if (name == "-") {
        s << std::cin.rdbuf();
        text = s.str();
        // Only the source stream is tested. Copying an empty input sets the fail bit on s, yet an
        // empty file is a successful read of no text.
        return !std::cin.bad();
    }
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    s << f.rdbuf();
    text = s.str();
    return !f.bad();
}

std::string words(const kora_request& r) {
    // Four groups of four digits, three blanks and the terminating zero take 20 characters.
    char text[24];
    std::snprintf(text, sizeof text, "%04x %04x %04x %04x", r.code, r.x, r.y, r.spare);
    return text;
}

// Sends one request at a time and waits for its reply before the next, stopping at the first
// failure. The result is the exit code.
int play(unsigned vector, const std::vector<kora::host::ScriptRequest>& requests, bool print,
         const char* where, bool quiet) {
    // As large as the address field itself, so a path that fits here also fits the connect call.
    // The path is kept for the messages below.
    char path[sizeof(sockaddr_un::sun_path)];
    if (kora_socket_path(vector, path, sizeof path) != 0) {
        std::fprintf(stderr, "kora-host: the socket path for vector %02x is too long\n", vector);
        return kNoDriver;
    }
    int c = kora_connect_path(path);
    // ENOENT means there is no socket file; ECONNREFUSED means the file exists but nobody is
    // listening on it.
    if (c == -ENOENT || c == -ECONNREFUSED) {
        std::fprintf(stderr, "kora-host: no driver answers at interrupt vector 0x%02X (socket %s)\n",
                     vector, path);
        return kNoDriver;
    }
    if (c == -EPERM) {
        std::fprintf(stderr, "kora-host: the socket %s belongs to another user\n", path);
        return kNoDriver;
    }
    if (c < 0) {
        std::fprintf(stderr, "kora-host: can't connect to %s: %s\n", path, std::strerror(-c));
        return kNoDriver;
    }
    int result = kServed;
    // Progress is shown only on a terminal, so a redirected stderr holds just the messages.
    kora::host::Progress progress(stderr, requests.size(), !quiet && isatty(STDERR_FILENO));
    size_t done = 0;
    for (const auto& r : requests) {
        kora_request reply{};
        int rc = kora_call(c, &r.request, &reply);
        if (rc != 0) {
            progress.finish();  // the message on a line of its own
            std::fprintf(stderr, "kora-host: the connection to the driver broke at %s %d: %s\n",
                         where, r.line, std::strerror(-rc));
            result = kNoDriver;
            break;
        }
        // Printed before the comparison, so a reply that does not match still appears in the
        // output.
        if (print) std::printf("%s\n", words(reply).c_str());
        // A request counts as served only when all four words come back unchanged.
        if (reply.code != r.request.code || reply.x != r.request.x || reply.y != r.request.y ||
            reply.spare != r.request.spare) {
            progress.finish();
            std::fprintf(stderr, "kora-host: the reply to %s %d was %s, not the request's own %s\n",
                         where, r.line, words(reply).c_str(), words(r.request).c_str());
            result = kNoDriver;
            break;
        }
        progress.step(++done);
    }
    // Also reached after a break, where finish() has already been called once.
    progress.finish();
    kora_close(c);
    // stdout is buffered, so a full disk or a closed pipe may show up only here. It turns an
    // otherwise successful run into a failure.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kora-host: can't write the replies: %s\n", std::strerror(errno));
        if (result == kServed) result = kNoDriver;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned vector = 0x78;
    bool print = false;
    bool quiet = false;
    const char* hpgl = nullptr;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-I" || a == "-i") {
            if (++i == argc || !parse_vector(argv[i], vector)) {
                std::fprintf(stderr, "kora-host: -I takes a vector of two hexadecimal digits\n");
                return kBadInput;
            }
        } else if ((a.rfind("-I", 0) == 0 || a.rfind("-i", 0) == 0) && a.size() > 2) {
            if (!parse_vector(a.c_str() + 2, vector)) {
                std::fprintf(stderr, "kora-host: -I takes a vector of two hexadecimal digits\n");
                return kBadInput;
            }
        } else if (a == "--print") {
            print = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--hpgl") {
            if (++i == argc) {
                std::fprintf(stderr, "kora-host: --hpgl takes a file\n");
                return kBadInput;
            }
            hpgl = argv[i];
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return kServed;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "kora-host: unknown option %s\n", a.c_str());
            usage(stderr);
            return kBadInput;
        } else if (script == nullptr) {
            script = argv[i];
        } else {
            std::fprintf(stderr, "kora-host: one script at a time\n");
            usage(stderr);
            return kBadInput;
        }
    }
    // Tested after the loop, so the order of the two arguments does not matter.
    if (hpgl != nullptr && script != nullptr) {
        std::fprintf(stderr, "kora-host: a script or --hpgl, not both\n");
        return kBadInput;
    }

    // With no file named, the script comes from standard input. Because "-" is handled in
    // read_all(), "--hpgl -" reads standard input as well.
    const std::string name = hpgl != nullptr ? hpgl : script != nullptr ? script : "-";
    std::string text;
    if (!read_all(name, text)) {
        std::fprintf(stderr, "kora-host: can't read %s: %s\n", name.c_str(), std::strerror(errno));
        return kBadInput;
    }

    std::vector<kora::host::ScriptRequest> requests;
    if (hpgl != nullptr) {
        kora::host::HpglPlay plot = kora::host::play_hpgl(text);
        // These notes are warnings only: the rest of the plot is still played and the exit code
        // does not change.
        for (const std::string& what : plot.unplayable)
            std::fprintf(stderr, "kora-host: %s: %s\n", name.c_str(), what.c_str());
        requests = std::move(plot.requests);
        // Requests made from HP-GL carry a running number, those from a script a line number, so
        // the word used in messages differs.
        return play(vector, requests, print, "request", quiet);
    }
    kora::host::ScriptError error;
    // The whole script is parsed before play() connects, so an error on the last line still means
    // that nothing was sent.
    if (!kora::host::parse_script(text, requests, error)) {
        std::fprintf(stderr, "kora-host: %s: line %d: %s\n", name == "-" ? "stdin" : name.c_str(),
                     error.line, error.what.c_str());
        return kBadInput;
    }
    return play(vector, requests, print, "line", quiet);
}
