// SPDX-License-Identifier: MIT
#include "job_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "drawing/play/hpgl_drawing.h"

extern char** environ;

namespace kora::printer {

namespace {

// Instructions an HP-GL file starts with, after any device-control escapes.
constexpr const char* kOpeners[] = {"IN", "DF", "PU", "PD", "PA", "PR", "SP", "SC", "IP", "IW", "RO", "LT", "VS",
                                    "BP", "PS", "CO", "LB", "DT", "SI", "PG", "FS", "AA", "CI", "EA", "PE", "OH"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n' || s[0] == ';')) s.remove_prefix(1);
    return s;
}

// ESC . (device control: a letter, then numbers up to ":" when it takes any), ESC % and
// ESC E (PCL's switch to HP-GL/2 and its reset), and the like.
std::string_view skip_escapes(std::string_view s) {
    for (;;) {
        s = skip_blanks(s);
        if (s.size() < 2 || s[0] != '\x1b') return s;
        size_t end = 1;
        if (s[1] == '.') {
            end = 3;
            size_t p = end;
            while (p < s.size() && p < 80 && std::strchr("0123456789;,-", s[p]) != nullptr) ++p;
            if (p < s.size() && s[p] == ':') end = p + 1;
        } else {
            while (end < s.size() && end < 80 && !(s[end] >= '@' && s[end] <= 'Z')) ++end;
            ++end;
        }
        s.remove_prefix(std::min(end, s.size()));
    }
}

bool looks_binary(std::string_view head) {
    size_t odd = 0;
    for (unsigned char c : head) {
        if (c == 0) return true;
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != 0x1b && c != 0x03) ++odd;
    }
    return odd * 20 > head.size();
}

bool looks_svg(std::string_view head) {
    std::string_view s = skip_blanks(head);
    if (starts_with(s, "\xEF\xBB\xBF")) s = skip_blanks(s.substr(3));
    if (!starts_with(s, "<")) return false;
    // The root element follows the XML declaration, comments and the doctype.
    return head.find("<svg") != std::string_view::npos;
}

std::string read_all(const std::string& path, size_t max_bytes, std::string& error) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = "Cannot read the job's file: " + std::string(std::strerror(errno));
        return {};
    }
    struct stat s {};
    if (::fstat(fd, &s) == 0 && static_cast<uint64_t>(s.st_size) > max_bytes) {
        error = "The job's file holds " + std::to_string(s.st_size) + " bytes, more than the " +
                std::to_string(max_bytes) + " this printer takes.";
        ::close(fd);
        return {};
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "Cannot read the job's file: " + std::string(std::strerror(errno));
            break;
        }
        if (n == 0) break;
        if (data.size() + static_cast<size_t>(n) > max_bytes) {
            error = "The job's file holds more than the " + std::to_string(max_bytes) + " bytes this printer takes.";
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return error.empty() ? data : std::string{};
}

// Raster content a pen does not draw: image objects of a PDF, image operators of PostScript.
bool holds_images(std::string_view data, FileKind kind) {
    if (kind == FileKind::Pdf) return data.find("/Image") != std::string_view::npos;
    for (const char* op : {" image", "colorimage", "imagemask", "\nimage"}) {
        if (data.find(op) != std::string_view::npos) return true;
    }
    return false;
}

// Runs pstoedit (a fixed argument vector, no shell) into `out_path`. Its messages come back in
// `said`; false with `error` set when it failed, ran out of time or the job was canceled.
bool run_pstoedit(const std::string& in_path, const std::string& out_path, const JobLimits& limits,
                  std::string& error) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = "Cannot run pstoedit: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string format = "hpgl:-penplotter -pencolors " + std::to_string(limits.max_pen);
    // Ghostscript 10's own PDF reader gives pstoedit nothing; its PostScript one draws PDF too.
    std::vector<std::string> args = {"pstoedit", "-q", "-psarg", "-dNEWPDF=false", "-f", format, in_path, out_path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attrs, 0);  // its Ghostscript too ends with the group
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "pstoedit", &actions, &attrs, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        error = "Cannot run pstoedit: " + std::string(std::strerror(rc));
        return false;
    }

    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.pstoedit_seconds);
    bool stopped = false;
    for (;;) {
        if (limits.canceled && limits.canceled()) {
            error = "Canceled.";
            stopped = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "pstoedit took longer than " + std::to_string(limits.pstoedit_seconds) + " s.";
            stopped = true;
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        int r = ::poll(&p, 1, 200);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (said.size() < 16384) said.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (stopped) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string last = said;
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
        if (size_t nl = last.rfind('\n'); nl != std::string::npos) last.erase(0, nl + 1);
        error = "pstoedit could not read the document" + (last.empty() ? std::string(".") : ": " + last);
        return false;
    }
    return true;
}

}  // namespace

const char* kind_name(FileKind kind) {
    switch (kind) {
        case FileKind::Hpgl: return "HP-GL";
        case FileKind::Svg: return "SVG";
        case FileKind::Pdf: return "PDF";
        case FileKind::PostScript: return "PostScript";
        case FileKind::Binary: return "binary data";
        case FileKind::Unknown: break;
    }
    return "text that is no drawing";
}

FileKind kind_of(std::string_view head) {
    if (starts_with(head, "%PDF-")) return FileKind::Pdf;
    if (starts_with(head, "%!")) return FileKind::PostScript;
    if (looks_binary(head.substr(0, 8192))) return FileKind::Binary;
    if (looks_svg(head.substr(0, 8192))) return FileKind::Svg;
    std::string_view s = skip_escapes(head.substr(0, 8192));
    if (s.size() >= 2) {
        const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])));
        for (const char* op : kOpeners) {
            if (op[0] == a && op[1] == b) return FileKind::Hpgl;
        }
    }
    return FileKind::Unknown;
}

JobDrawing read_job_file(const std::string& path, const JobLimits& limits) {
    JobDrawing job;
    std::string data = read_all(path, limits.max_bytes, job.error);
    if (!job.error.empty()) return job;
    if (data.empty()) {
        job.error = "The job's file is empty.";
        return job;
    }
    const FileKind kind = kind_of(data);
    switch (kind) {
        case FileKind::Hpgl:
            job.drawing = drawing::read_hpgl(data);
            return job;
        case FileKind::Pdf:
        case FileKind::PostScript: {
            job.raster_left_out = holds_images(data, kind);
            const std::string out = limits.work_folder + "/pstoedit-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(reinterpret_cast<uintptr_t>(&job)) + ".hpgl";
            const bool ok = run_pstoedit(path, out, limits, job.error);
            std::string hpgl;
            if (ok) hpgl = read_all(out, limits.max_bytes * 4, job.error);
            ::unlink(out.c_str());
            if (!ok || !job.error.empty()) return job;
            job.drawing = drawing::read_hpgl(hpgl);
            if (job.drawing.strokes.empty()) job.error = std::string(kind_name(kind)) + " document without line art to plot.";
            return job;
        }
        case FileKind::Svg:
            job.error = "SVG jobs are not plotted by this version.";
            return job;
        case FileKind::Binary:
        case FileKind::Unknown:
            break;
    }
    job.error = std::string("Not a drawing: the job's file is ") + kind_name(kind) +
                " (HP-GL, PDF or PostScript are plotted).";
    return job;
}

}  // namespace kora::printer
