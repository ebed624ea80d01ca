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

#include "drawing/kind/file_kind.h"
#include "drawing/play/hpgl_drawing.h"
#include "drivers.h"
#include "pstoedit_pens.h"

// Turns a job's file into something to plot and names its MIME type, both by looking at the
// content. The file is read whole into memory under a size limit, then its kind decides the path:
// HP-GL is parsed at once, SVG text is handed on unparsed, and PDF or PostScript goes through a
// pstoedit child process whose HP-GL output is read back and parsed. Failures travel as text in
// the result's error field, which a caller must check before it uses the drawing.
extern char** environ;

namespace kora::printer {

namespace {

// Returns an empty string on failure, but also for an empty file: only `error` tells them apart,
// so it must be empty on entry.
std::string read_all(const std::string& path, size_t max_bytes, std::string& error) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = "Cannot read the job's file: " + std::string(std::strerror(errno));
        return {};
    }
    struct stat s {};
    // Refuses a file that is too large before any of it is loaded. The loop below counts again,
    // because the size can grow after this look and is no guide for something other than a regular
    // file.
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
    // What was read before a failure is dropped, so a caller never gets half a file.
    return error.empty() ? data : std::string{};
}

// Raster content a pen does not draw: image objects of a PDF, image operators of PostScript.
bool holds_images(std::string_view data, drawing::FileKind kind) {
    // A hit does not refuse the job: it only sets raster_left_out, and the line art is still
    // plotted.
    if (kind == drawing::FileKind::kPdf) return data.find("/Image") != std::string_view::npos;
    // The blank or line feed before "image" keeps longer names that end in it, such as /bgimage,
    // from counting.
    for (const char* op : {" image", "colorimage", "imagemask", "\nimage"}) {
        if (data.find(op) != std::string_view::npos) return true;
    }
    return false;
}

// Runs pstoedit (a fixed argument vector, no shell) into `out_path`. Its messages come back in
// `said`; false with `error` set when it failed, ran out of time or the job was canceled.
bool run_pstoedit(const std::string& in_path, const std::string& out_path, const JobLimits& limits,
                  size_t table_size, std::string& error) {
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copies made by
    // adddup2 below stay open in pstoedit.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = "Cannot run pstoedit: " + std::string(std::strerror(errno));
        return false;
    }
    // With its colour table, pen numbers name the table's colours; else colours in order of use.
    const std::string format = table_size > 0 ? "hpgl:-penplotter -pencolorsfromfile -pencolors " + std::to_string(table_size)
                                              : "hpgl:-penplotter -pencolors " + std::to_string(limits.max_pen);
    // Ghostscript 10's own PDF reader gives pstoedit nothing; its PostScript one draws PDF too.
    std::vector<std::string> args = {"pstoedit", "-q", "-psarg", "-dNEWPDF=false", "-f", format, in_path, out_path};
    // These pointers lead into the strings of `args`, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input to read, a child that asks something gets end of file instead of waiting.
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
    // posix_spawnp returns the error number itself, so rc and not errno goes to strerror.
    if (rc != 0) {
        ::close(pipe_fds[0]);
        error = "Cannot run pstoedit: " + std::string(std::strerror(rc));
        return false;
    }

    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.pstoedit_seconds);
    bool stopped = false;
    for (;;) {
        // Looked at on each turn, and poll waits 200 ms at most, so a cancel or the deadline is
        // noticed soon even while pstoedit writes nothing.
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
        // End of file comes only when no write end is open any more, which is why the parent
        // closed its own right after the spawn.
        if (n <= 0) break;
        // Beyond the limit the output is still read but thrown away: a full pipe would block
        // pstoedit. One last read may carry the text past 16384, to 20479 bytes at most.
        if (said.size() < 16384) said.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    // The negative number addresses the whole process group, whose id is pid because the child was
    // started with group 0.
    if (stopped) ::kill(-pid, SIGKILL);
    int status = 0;
    // The child is collected after a kill too, or it would stay behind as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string last = said;
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
        // Only the last line goes into the message: "a\nb\n" gives "b".
        if (size_t nl = last.rfind('\n'); nl != std::string::npos) last.erase(0, nl + 1);
        error = "pstoedit could not read the document" + (last.empty() ? std::string(".") : ": " + last);
        return false;
    }
    return true;
}

}  // namespace

JobDrawing read_job_file(const std::string& path, const JobLimits& limits) {
    JobDrawing job;
    std::string data = read_all(path, limits.max_bytes, job.error);
    if (!job.error.empty()) return job;
    if (data.empty()) {
        job.error = "The job's file is empty.";
        return job;
    }
    using drawing::FileKind;
    const FileKind kind = drawing::file_kind(data);
    job.kind = kind;
    switch (kind) {
        case FileKind::kHpgl:
            job.drawing = drawing::read_hpgl(data);
            return job;
        case FileKind::kPdf:
        case FileKind::kPostScript: {
            job.raster_left_out = holds_images(data, kind);
            // The process id and the address of this call's own result keep the names of jobs
            // running at the same time apart.
            const std::string out = limits.work_folder + "/pstoedit-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(reinterpret_cast<uintptr_t>(&job)) + ".hpgl";
            // The printer's colour choices need to know the colours: pstoedit's own table then.
            std::vector<TableColour> table;
            if (!limits.pen_map.empty()) {
                std::string unread;
                // A colour table that cannot be read does not fail the job: its error stays in
                // `unread`. A table of size 0 makes run_pstoedit number the colours in order of
                // use, up to max_pen.
                table = read_colour_table(read_all(kPstoeditColourTable, 1 << 16, unread));
            }
            const bool ok = run_pstoedit(path, out, limits, table.size(), job.error);
            std::string hpgl;
            // The output may be four times as large as the job's file: 256 MiB with the default
            // limit. It is removed before the check below, so a failed or canceled run leaves
            // nothing either.
            if (ok) hpgl = read_all(out, limits.max_bytes * 4, job.error);
            ::unlink(out.c_str());
            if (!ok || !job.error.empty()) return job;
            job.drawing = drawing::read_hpgl(hpgl);
            put_table_pens(job.drawing, table, limits.pen_map, limits.max_pen);
            // A document of nothing but images ends here, as an error rather than an empty plot.
            if (job.drawing.strokes.empty())
                job.error = std::string(drawing::file_kind_text(kind)) + " without line art to plot.";
            return job;
        }
        case FileKind::kSvg:
            job.svg = std::move(data);
            return job;
        case FileKind::kBinary:
        case FileKind::kNotHpgl:
            break;
    }
    // Reached only by the kinds that break out of the switch; every other case has returned.
    job.error = std::string("Not a drawing: the job's file is ") + drawing::file_kind_text(kind) +
                ". HP-GL, SVG, PDF and PostScript are plotted.";
    return job;
}

// Gives string literals, so the caller frees nothing and may keep the pointer.
const char* document_format(std::string_view head) {
    using drawing::FileKind;
    switch (drawing::file_kind(head)) {
        case FileKind::kHpgl: return kHpglFormat;
        case FileKind::kSvg: return "image/svg+xml";
        case FileKind::kPdf: return "application/pdf";
        case FileKind::kPostScript: return "application/postscript";
        case FileKind::kBinary:
        case FileKind::kNotHpgl: break;
    }
    return "application/octet-stream";
}

}  // namespace kora::printer
