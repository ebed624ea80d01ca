// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "posix_files.h"

namespace kora {
namespace {

// Checks PosixFiles on real files in a scratch directory: drive letters turned into paths, files
// created, refused, written and removed, and the search for the data file. Each test has its own
// directory as the current one, so bare names and an unmapped C: both lead there, while map()
// points other letters elsewhere. Drive settings and the current directory belong to the process,
// so they are reset around each test, and between cases where one would spoil the next. The
// transfer test replaces the system calls with Script, which has to be loaded by play() before the
// calls it answers.
void clear_drive_settings() {
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string name = std::string("KORA_DRIVE_") + l;
        ::unsetenv(name.c_str());
    }
}

// A scratch directory as the current directory, and no drive settings from outside.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kora-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The old directory must be recorded before the chdir, since TearDown needs it to find the
        // way back.
        ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        clear_drive_settings();
    }
    void TearDown() override {
        clear_drive_settings();
        // The process leaves the scratch directory before it is deleted; otherwise the next SetUp
        // would call getcwd in a directory that no longer exists.
        [[maybe_unused]] int rc = ::chdir(old_cwd);
        std::string cmd = "rm -rf '" + dir + "'";
        rc = std::system(cmd.c_str());
    }
    void map(char letter, const std::string& path) {
        std::string name = std::string("KORA_DRIVE_") + letter;
        ::setenv(name.c_str(), path.c_str(), 1);
    }
    // A missing file also reads as "", so an empty result doesn't prove that the file exists;
    // mode_of does, because its lstat must succeed.
    static std::string content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // when the next line runs. An existing file is replaced.
    static void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static mode_t mode_of(const std::string& path) {
        struct stat sb {};
        EXPECT_EQ(::lstat(path.c_str(), &sb), 0) << path;
        return sb.st_mode & 07777;
    }

    std::string dir;
    char old_cwd[4096] = {};
    // Built anew for each test, so replaced system calls or a program path set by one test don't
    // reach another.
    PosixFiles files;
};

TEST_F(FilesTest, DriveLettersStandForTheirDirectories) {
    map('D', "/data/d");
    // A drive path is one letter and a colon: its directory is put in front, a leading backslash
    // is dropped and the others become slashes, so d:\sub\plot.plt gives /data/d/sub/plot.plt. C
    // stands for the current directory when unmapped; other unmapped letters fail. Anything else,
    // even with backslashes, is passed on unchanged.
    struct Case {
        const char* path;
        const char* resolved;  // nullptr: the letter stands for no directory
    } cases[] = {
        {"D:$lp$.tmp", "/data/d/$lp$.tmp"},
        {"d:\\sub\\plot.plt", "/data/d/sub/plot.plt"},
        {"D:sub\\deeper\\x", "/data/d/sub/deeper/x"},
        {"C:$$lgplot.plt", "./$$lgplot.plt"},
        {"c:\\x", "./x"},
        {"E:x", nullptr},
        {"A:x", nullptr},
        {"plain\\name", "plain\\name"},  // not a drive path: as it stands
        {"/abs/path", "/abs/path"},
        {"1:x", "1:x"},
        {"ab:x", "ab:x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        bool ok = resolve_drive_path(c.path, out);
        EXPECT_EQ(ok, c.resolved != nullptr);
        if (c.resolved != nullptr) {
            EXPECT_EQ(out, c.resolved);
        }
    }
    // The current directory is only the default for C; a setting takes its place.
    map('C', "/elsewhere");
    std::string out;
    ASSERT_TRUE(resolve_drive_path("C:f", out));
    EXPECT_EQ(out, "/elsewhere/f");
}

TEST_F(FilesTest, DriveCountRunsToTheHighestMappedLetter) {
    struct Case {
        const char* letters;  // mapped, each to the scratch directory
        // The count is the place of the highest mapped letter in the alphabet, but at least 3.
        // With D and G mapped it is 7, although E and F between them stand for nothing.
        int count;
    } cases[] = {{"", 3}, {"A", 3}, {"D", 4}, {"DG", 7}, {"Z", 26}, {"BC", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        // Without this the letters would add up from case to case, and Z would still give 26 when
        // B and C are tried.
        clear_drive_settings();
        for (const char* l = c.letters; *l != '\0'; ++l) map(*l, dir);
        EXPECT_EQ(files.drive_count(), c.count);
        EXPECT_EQ(files.current_drive(), 'C');
    }
    clear_drive_settings();
    map('F', "");  // set but empty stands for nothing
    EXPECT_EQ(files.drive_count(), 3);
}

TEST_F(FilesTest, ProbeIsCreatedEmptyAndPrivateInTheDrivesDirectory) {
    ASSERT_EQ(::mkdir("d", 0755), 0);
    map('D', dir + "/d");
    FileHandle f = files.open("D:$lp$.tmp", FileMode::ReadWrite, true);
    ASSERT_NE(f, kNoFile);
    EXPECT_TRUE(files.close(f));
    EXPECT_EQ(content("d/$lp$.tmp"), "");
    EXPECT_EQ(mode_of("d/$lp$.tmp"), 0600u);

    // A file of ours already there is emptied and made private.
    put("d/$lp$.tmp", "old contents");
    // The mode is set by hand so that the file is readable by others whatever the umask was when
    // it was written.
    ASSERT_EQ(::chmod("d/$lp$.tmp", 0644), 0);
    f = files.open("D:$lp$.tmp", FileMode::ReadWrite, true);
    ASSERT_NE(f, kNoFile);
    files.close(f);
    EXPECT_EQ(content("d/$lp$.tmp"), "");
    // The mode passed to open counts only for a file it creates, so an existing file has to be
    // made private in a step of its own.
    EXPECT_EQ(mode_of("d/$lp$.tmp"), 0600u);
}

TEST_F(FilesTest, CreatedFilesNeverFollowALinkOrOpenAFifo) {
    put("victim", "keep me");
    // A mode that neither a private file nor a usual new file gets, so a change made through the
    // link would show at the end.
    ASSERT_EQ(::chmod("victim", 0640), 0);
    ASSERT_EQ(::symlink("victim", "$lp$.tmp"), 0);
    ASSERT_EQ(::symlink("victim", "plot.plt"), 0);
    ASSERT_EQ(::mkfifo("fifo.tmp", 0600), 0);
    struct Case {
        const char* path;
        FileMode mode;
        bool private_file;
    } cases[] = {
        {"C:$lp$.tmp", FileMode::ReadWrite, true},
        {"$lp$.tmp", FileMode::Write, true},
        {"plot.plt", FileMode::Write, false},
        {"plot.plt", FileMode::ReadWrite, false},
        {"fifo.tmp", FileMode::ReadWrite, true},
        {"fifo.tmp", FileMode::Write, true},  // would block for a reader were it opened plainly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Links are refused for ordinary plot files as well as private ones, and the FIFO must be
        // refused at once, without waiting for another process.
        FileHandle f = files.open(c.path, c.mode, c.private_file);
        EXPECT_EQ(f, kNoFile);
        if (f != kNoFile) files.close(f);
    }
    // Emptying the target and changing its mode are separate ways to harm it through a link, so
    // both are checked.
    EXPECT_EQ(content("victim"), "keep me");
    EXPECT_EQ(mode_of("victim"), 0640u);
}

TEST_F(FilesTest, ProbeFailsWhereTheDriveHasNoUsableDirectory) {
    put("plainfile", "x");
    struct Case {
        const char* why;
        std::string directory;  // empty: letter left unmapped
        std::string reason;     // what the user is told
    } cases[] = {
        {"folder missing", dir + "/nowhere", dir + "/nowhere/$lp$.tmp: No such file or directory"},
        {"folder is a file", dir + "/plainfile", dir + "/plainfile/$lp$.tmp: Not a directory"},
        {"letter unmapped", "", "E: is not mapped: set KORA_DRIVE_E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        clear_drive_settings();
        if (!c.directory.empty()) map('E', c.directory);
        EXPECT_EQ(files.open("E:$lp$.tmp", FileMode::ReadWrite, true), kNoFile);
        // The reason names the resolved path, not the drive path the caller gave, so the user sees
        // which folder was tried. An unmapped letter has no path and gets the name of the variable
        // to set.
        EXPECT_EQ(files.open_error(), c.reason);
    }
    EXPECT_EQ(PosixFiles::drive_error('q'), "Q: is not mapped: set KORA_DRIVE_Q");
    EXPECT_EQ(PosixFiles::drive_error('/'), "'/' is not a drive letter (A to Z)");
    // Where char is signed this character is negative; it must be treated as an unsigned byte to
    // come out as 0xC4 and not with leading F digits.
    EXPECT_EQ(PosixFiles::drive_error('\xC4'), "character 0xC4 is not a drive letter (A to Z)");
}

TEST_F(FilesTest, ProbeFailsInAFolderThatIsNotWritable) {
    ASSERT_EQ(::mkdir("ro", 0555), 0);
    map('E', dir + "/ro");
    if (::geteuid() != 0) {
        EXPECT_EQ(files.open("E:$lp$.tmp", FileMode::ReadWrite, true), kNoFile);
        return;
    }
    // Root writes into any folder: the open is tried by an ordinary user in a child.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group changes before the user, while the process still has the right to do it. Exit
        // code 0 means the open was refused and 1 that it succeeded.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(files.open("E:$lp$.tmp", FileMode::ReadWrite, true) == kNoFile ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become an ordinary user";
    EXPECT_NE(::access("ro/$lp$.tmp", F_OK), 0);
}

TEST_F(FilesTest, PrivateFileOfAnotherUserIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can plant another user's file";
    put("$lp$.tmp", "someone else's");
    ASSERT_EQ(::chown("$lp$.tmp", 65534, 65534), 0);
    // Root may open any file, so permissions can't be what stops this; the refusal has to come
    // from a look at the owner.
    EXPECT_EQ(files.open("C:$lp$.tmp", FileMode::ReadWrite, true), kNoFile);
    // The text is still there, so the owner was checked before anything was emptied.
    EXPECT_EQ(content("$lp$.tmp"), "someone else's");
}

TEST_F(FilesTest, PlotFileTakesTheUmaskAndRemoveFindsTheDrive) {
    ASSERT_EQ(::mkdir("d", 0755), 0);
    map('D', dir + "/d");
    put("d/out.plt", "previous plot");
    // A fixed umask makes the result predictable: 0666 without 022 is 0644. The old one is put
    // back before the assertions, which could leave the test early.
    mode_t old = ::umask(022);
    FileHandle f = files.open("d:out.plt", FileMode::Write, false);
    FileHandle g = files.open("new.plt", FileMode::Write, false);
    ::umask(old);
    ASSERT_NE(f, kNoFile);
    ASSERT_NE(g, kNoFile);
    const uint8_t text[] = {'P', 'U', ';'};
    EXPECT_TRUE(files.write(f, text, sizeof text));
    files.close(f);
    files.close(g);
    // The old text was longer, so a file that had not been emptied would now read "PU;vious plot".
    EXPECT_EQ(content("d/out.plt"), "PU;");
    EXPECT_EQ(mode_of("new.plt"), 0644u);

    EXPECT_TRUE(files.remove("D:out.plt"));
    EXPECT_NE(::access("d/out.plt", F_OK), 0);
    // The file is already gone, so the second removal reports failure, as does the next line for a
    // letter without a directory.
    EXPECT_FALSE(files.remove("D:out.plt"));
    EXPECT_FALSE(files.remove("Q:out.plt"));
}

// Scripted system calls: each call takes the next step; a step is a result or an errno.
struct Script {
    // The script is static because its functions are handed over as plain functions, with no
    // object to carry the state.
    static inline std::vector<long> steps;  // >= 0: bytes (or a descriptor); < 0: -errno
    static inline size_t next = 0;
    static inline std::string written;
    // A used-up script gives 0. For write this means no progress, so code that calls once too
    // often gets a definite answer instead of a step beyond the end.
    static long take() { return next < steps.size() ? steps[next++] : 0; }
    static ssize_t write(int, const void* data, size_t n) {
        long s = take();
        if (s < 0) { errno = static_cast<int>(-s); return -1; }
        // A step larger than the request counts as the whole request, as a system call never
        // transfers more than it was asked to.
        size_t k = std::min(n, static_cast<size_t>(s));
        written.append(static_cast<const char*>(data), k);
        return static_cast<ssize_t>(k);
    }
    static ssize_t read(int, void* buf, size_t n) {
        long s = take();
        if (s < 0) { errno = static_cast<int>(-s); return -1; }
        size_t k = std::min(n, static_cast<size_t>(s));
        std::memset(buf, 'r', k);
        return static_cast<ssize_t>(k);
    }
    static int open(const char* path, int flags, mode_t mode) {
        long s = take();
        if (s < 0) { errno = static_cast<int>(-s); return -1; }
        // A step of 0 or more only lets the call through; the descriptor comes from the real open,
        // so it can really be closed.
        return ::open(path, flags, mode);
    }
    // Starts again at the first step and forgets what was written, so a case sees only its own
    // bytes.
    static void play(std::vector<long> s) { steps = std::move(s); next = 0; written.clear(); }
};

TEST_F(FilesTest, InterruptedAndShortTransfersAreCarriedThrough) {
    files.calls = FileCalls{Script::open, Script::write, Script::read};
    const std::string text = "PA100,200;PD300,400;";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());

    // The text is 20 bytes. In the second case 3, 7 and 10 add up to it and the two EINTR steps
    // are simply repeated. A full disk after 5 bytes gives false with those 5 written, and a write
    // of 0 bytes must also give false instead of being tried for ever.
    struct WriteCase {
        const char* what;
        std::vector<long> steps;
        bool ok;
        std::string written;
    } writes[] = {
        {"whole", {20}, true, text},
        {"interrupted, then in pieces", {-EINTR, 3, -EINTR, 7, 10}, true, text},
        {"disk full part way", {5, -ENOSPC}, false, text.substr(0, 5)},
        {"no progress", {4, 0}, false, text.substr(0, 4)},
    };
    for (const WriteCase& c : writes) {
        SCOPED_TRACE(c.what);
        Script::play(c.steps);
        // The handle 7 is just a number here, since the scripted write ignores it.
        EXPECT_EQ(files.write(7, bytes, text.size()), c.ok);
        EXPECT_EQ(Script::written, c.written);
    }

    uint8_t buf[16];
    Script::play({-EINTR, -EINTR, 9});
    // Only interruptions are repeated: a read that brings 9 of 16 bytes is returned as it is,
    // without asking for the rest.
    EXPECT_EQ(files.read(7, buf, sizeof buf), 9);
    Script::play({-EIO});
    EXPECT_EQ(files.read(7, buf, sizeof buf), -1);

    Script::play({-EINTR, 0});
    FileHandle f = files.open("made.tmp", FileMode::ReadWrite, true);
    EXPECT_NE(f, kNoFile);
    if (f != kNoFile) files.close(f);
    // If this error were tried again, the used-up script would give 0 and the real open would
    // create the file, so the check below would fail.
    Script::play({-EACCES});
    EXPECT_EQ(files.open("other.tmp", FileMode::ReadWrite, true), kNoFile);
}

// kora.hlp is looked for in the current directory, then beside the program: bin/../share/kora,
// wherever the installation was moved to.
TEST_F(FilesTest, DataFileFromTheCurrentDirectoryElseBesideTheProgram) {
    ASSERT_EQ(::mkdir("inst", 0700), 0);
    ASSERT_EQ(::mkdir("inst/bin", 0700), 0);
    ASSERT_EQ(::mkdir("inst/share", 0700), 0);
    ASSERT_EQ(::mkdir("inst/share/kora", 0700), 0);
    // The folder of this path joined with data_from_bin gives inst/bin/../share/kora, which is
    // where the installed copy is put below.
    files.program_path = dir + "/inst/bin/kora";
    files.data_from_bin = "../share/kora";
    // Returns a marker for a file that can't be opened, so that it differs from an empty file and
    // from a failed read.
    auto read_whole = [&](const char* name) -> std::string {
        FileHandle f = files.open_data(name);
        if (f == kNoFile) return "<none>";
        uint8_t buf[64];
        long n = files.read(f, buf, sizeof buf);
        EXPECT_TRUE(files.close(f));
        return n < 0 ? "<error>" : std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    };

    // Cleared so that an ENOENT left by an earlier call can't satisfy the check on errno.
    errno = 0;
    EXPECT_EQ(read_whole("kora.hlp"), "<none>");
    EXPECT_EQ(errno, ENOENT) << "the current directory's reason";
    EXPECT_EQ(files.open_error(), "kora.hlp: " + std::string(std::strerror(ENOENT)));

    put("inst/share/kora/kora.hlp", "installed");
    EXPECT_EQ(read_whole("kora.hlp"), "installed");

    put("kora.hlp", "local");
    // The installed copy is still there, so this shows that the current directory is tried first.
    EXPECT_EQ(read_whole("kora.hlp"), "local");

    // The installed copy also remains for this case. A program path without a slash gives no
    // folder to start from, so once the local file is gone nothing may be found.
    files.program_path = "kora";  // no folder to look beside
    ASSERT_EQ(::unlink("kora.hlp"), 0);
    EXPECT_EQ(read_whole("kora.hlp"), "<none>");
}

}  // namespace
}  // namespace kora
