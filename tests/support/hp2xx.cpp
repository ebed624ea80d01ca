// SPDX-License-Identifier: MIT
#include "hp2xx.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// Runs the hp2xx program on an HP-GL text and turns what it prints back into vectors. hp2xx_read
// writes the text to a scratch folder, starts hp2xx with its standard output and error sent to
// files there, waits for it, and parses the output by following the pen from point to point.
// Trouble on the way is told in the reading's failure text, not thrown. The remaining functions
// read a counter from the report and tell whether hp2xx is installed and whether the run is under
// CI.
extern char** environ;

namespace kora::test {

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "SP2;PA;PU1000.000000,1000.000000;PD1100.000000,1000.000000;...": hp2xx's -m hpgl output.
void parse_vectors(const std::string& out, int origin_x, int origin_y, Hp2xxReading& r) {
    int pen = 1;
    double x = origin_x, y = origin_y;
    std::stringstream ss(out);
    std::string item;
    while (std::getline(ss, item, ';')) {
        if (item.rfind("SP", 0) == 0) {
            pen = std::atoi(item.c_str() + 2);
            continue;
        }
        // Other instructions, and a bare PU or PD without coordinates, do not move the pen.
        if (item.size() <= 2 || (item.rfind("PU", 0) != 0 && item.rfind("PD", 0) != 0)) continue;
        double fx = 0, fy = 0;
        // An item that can't be read leaves the pen where it was, so the next vector starts from
        // the last point that could be read.
        if (std::sscanf(item.c_str() + 2, "%lf,%lf", &fx, &fy) != 2) {
            r.unreadable.push_back(item);
            continue;
        }
        // The output is relative to the origin, which is added back: with origin_x 100, PD1000,0
        // ends at x 1100.
        const double nx = fx + origin_x, ny = fy + origin_y;
        if (item[1] == 'D') r.vectors.push_back({pen, x, y, nx, ny});
        x = nx;
        y = ny;
    }
}

// A private folder for the file and hp2xx's two outputs, removed with all it holds.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kora-hp2xx-XXXXXX";
        // mkdtemp writes the final name into pattern itself. dir_ is set only on success, so an
        // empty dir_ means there is no folder to use or to remove.
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    ~Scratch() {
        // With an error_code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool made() const { return !dir_.empty(); }
    std::filesystem::path operator/(const char* name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

}  // namespace

Hp2xxReading hp2xx_read(std::string_view hpgl, int origin_x, int origin_y, const std::vector<std::string>& options) {
    Hp2xxReading r;
    Scratch scratch;
    if (!scratch.made()) {
        r.failure = std::string("no scratch folder: ") + std::strerror(errno);
        return r;
    }
    const std::string file = scratch / "drawing.plt", out = scratch / "vectors.txt", err = scratch / "report.txt";
    if (!(std::ofstream(file, std::ios::binary) << hpgl)) {
        r.failure = "cannot write " + file;
        return r;
    }

    std::vector<std::string> words = {"hp2xx", "-t", "-m", "hpgl", "-x", std::to_string(origin_x),
                                      "-y", std::to_string(origin_y)};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-f", "-", file});
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or change from here until the
    // process is started.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, so the message below is made
    // from spawned.
    const int spawned = posix_spawnp(&pid, "hp2xx", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        r.failure = std::string("cannot run hp2xx: ") + std::strerror(spawned);
        return r;
    }
    int status = 0;
    // A signal can interrupt the wait; it is then simply started again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Read before the status is checked, so that a failure can quote what hp2xx said.
    r.report = read_all(err);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.failure = "hp2xx ended with status " + std::to_string(status) + ": " + r.report;
        return r;
    }
    parse_vectors(read_all(out), origin_x, origin_y, r);
    return r;
}

long hp2xx_count(const std::string& report, const std::string& label) {
    const size_t at = report.find(label);
    if (at == std::string::npos) return -1;
    char* end = nullptr;
    const char* digits = report.c_str() + at + label.size();
    const long n = std::strtol(digits, &end, 10);
    // When strtol finds no number it leaves end at digits, which tells a missing count (-1) from a
    // real 0.
    return end == digits ? -1 : n;
}

std::string hp2xx_missing() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty PATH entries are skipped, and the file must be executable, not just present.
        if (!dir.empty() && ::access((dir + "/hp2xx").c_str(), X_OK) == 0) return {};
    }
    return "hp2xx is not installed (Debian package hp2xx)";
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace kora::test
