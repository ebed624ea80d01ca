// SPDX-License-Identifier: MIT
// kora-host: plays a request script, or an HP-GL file as one plot, to the resident driver;
// names the driver at a vector or unloads it.
//
// Exit 0: every request served; 1: no driver answers, or the connection broke, or a reply was
// not the request's own words; 2: bad arguments or a bad script (nothing sent then).
// --status: 0 a driver is there, 1 none. --unload: 0 unloaded, 1 none, 2 it did not end.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_control.h"
#include "hpgl_play.h"
#include "kora/host.h"
#include "progress.h"
#include "script.h"

namespace {

constexpr int kServed = 0;
constexpr int kNoDriver = 1;
constexpr int kBadInput = 2;

constexpr int kUnloadWaitMs = 5000;

void usage(std::FILE* to) {
    std::fputs("usage: kora-host [-I XX] [--print] [--quiet] [SCRIPT | -]\n"
               "       kora-host [-I XX] [--print] [--quiet] --hpgl FILE\n"
               "       kora-host [-I XX] --status | --unload\n"
               "\n"
               "  -I, --vector XX  the driver at interrupt vector XX (hexadecimal, default 78)\n"
               "  --print          write each reply as four hexadecimal words\n"
               "  --quiet          no progress line on a terminal\n"
               "  --hpgl FILE      play an HP-GL file as one plot\n"
               "  --status         name the driver at the vector: its pid and socket\n"
               "  --unload         unload the driver at the vector and wait until it is gone\n"
               "  -h, --help       show this help\n"
               "  --version        show the version of kora\n"
               "\n"
               "A script has one request a line: begin, end, move X Y, draw X Y, pen N, speed N,\n"
               "linetype N, up, abort, req AX [BX [CX [DX]]]; '#' starts a comment.\n",
               to);
}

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
        return !std::cin.bad();
    }
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    s << f.rdbuf();
    text = s.str();
    return !f.bad();
}

std::string words(const kora_request& r) {
    char text[24];
    std::snprintf(text, sizeof text, "%04x %04x %04x %04x", r.code, r.x, r.y, r.spare);
    return text;
}

int play(unsigned vector, const std::vector<kora::host::ScriptRequest>& requests, bool print,
         const char* where, bool quiet) {
    std::string path;
    int c = kora::host::connect_driver(vector, path);
    if (c < 0) return kNoDriver;
    int result = kServed;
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
        if (print) std::printf("%s\n", words(reply).c_str());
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
    progress.finish();
    kora_close(c);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kora-host: can't write the replies: %s\n", std::strerror(errno));
        if (result == kServed) result = kNoDriver;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    enum Action { kPlay, kStatus, kUnload };
    enum LongOnly { kPrint = 256, kQuiet, kHpgl, kStatusOption, kUnloadOption, kVersion };
    static const option kOptions[] = {
        {"vector", required_argument, nullptr, 'I'},
        {"print", no_argument, nullptr, kPrint},
        {"quiet", no_argument, nullptr, kQuiet},
        {"hpgl", required_argument, nullptr, kHpgl},
        {"status", no_argument, nullptr, kStatusOption},
        {"unload", no_argument, nullptr, kUnloadOption},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    unsigned vector = 0x78;
    bool print = false;
    bool quiet = false;
    const char* hpgl = nullptr;
    Action action = kPlay;
    auto set_action = [&](Action a) {
        if (action != kPlay && action != a) {
            std::fprintf(stderr, "kora-host: --status or --unload, not both\n");
            return false;
        }
        action = a;
        return true;
    };
    opterr = 0;  // our own messages, named kora-host whatever the path it was started by
    for (int opt; (opt = getopt_long(argc, argv, ":I:i:h", kOptions, nullptr)) != -1;) {
        switch (opt) {
            case 'I':
            case 'i':
                if (!parse_vector(optarg, vector)) {
                    std::fprintf(stderr, "kora-host: -I takes a vector of two hexadecimal digits\n");
                    return kBadInput;
                }
                break;
            case kPrint: print = true; break;
            case kQuiet: quiet = true; break;
            case kHpgl: hpgl = optarg; break;
            case kStatusOption:
                if (!set_action(kStatus)) return kBadInput;
                break;
            case kUnloadOption:
                if (!set_action(kUnload)) return kBadInput;
                break;
            case 'h': usage(stdout); return kServed;
            case kVersion: std::printf("kora-host (kora) %s\n", KORA_VERSION); return kServed;
            case ':':
                std::fprintf(stderr, "kora-host: %s takes %s\n", argv[optind - 1],
                             optopt == kHpgl ? "a file" : "a vector of two hexadecimal digits");
                return kBadInput;
            default:
                std::fprintf(stderr, "kora-host: unknown option %s\n", argv[optind - 1]);
                usage(stderr);
                return kBadInput;
        }
    }
    const char* script = optind < argc ? argv[optind] : nullptr;
    if (optind + 1 < argc) {
        std::fprintf(stderr, "kora-host: one script at a time\n");
        usage(stderr);
        return kBadInput;
    }
    if (action != kPlay) {
        if (script != nullptr || hpgl != nullptr || print) {
            std::fprintf(stderr, "kora-host: --status and --unload take no script\n");
            return kBadInput;
        }
        return action == kStatus ? kora::host::show_status(vector)
                                 : kora::host::unload_driver(vector, kUnloadWaitMs);
    }
    if (hpgl != nullptr && script != nullptr) {
        std::fprintf(stderr, "kora-host: a script or --hpgl, not both\n");
        return kBadInput;
    }

    const std::string name = hpgl != nullptr ? hpgl : script != nullptr ? script : "-";
    std::string text;
    if (!read_all(name, text)) {
        std::fprintf(stderr, "kora-host: can't read %s: %s\n", name.c_str(), std::strerror(errno));
        return kBadInput;
    }

    std::vector<kora::host::ScriptRequest> requests;
    if (hpgl != nullptr) {
        kora::host::HpglPlay plot = kora::host::play_hpgl(text);
        for (const std::string& what : plot.unplayable)
            std::fprintf(stderr, "kora-host: %s: %s\n", name.c_str(), what.c_str());
        requests = std::move(plot.requests);
        return play(vector, requests, print, "request", quiet);
    }
    std::vector<kora::host::ScriptError> errors;
    if (!kora::host::parse_script(text, requests, errors)) {
        for (const kora::host::ScriptError& e : errors)
            std::fprintf(stderr, "kora-host: %s: line %d: %s\n", name == "-" ? "stdin" : name.c_str(),
                         e.line, e.what.c_str());
        return kBadInput;
    }
    return play(vector, requests, print, "line", quiet);
}
