// SPDX-License-Identifier: MIT
#include "pty_link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace kora::plotter {
namespace {

// Checks the symbolic link that gives a pseudo-terminal a fixed name, in a fresh temporary folder
// for each test. Opening the link fills in the master descriptor and the slave path, a client
// opens the name as it would a serial port, and closing takes the name away if it still leads to
// that slave. TearDown closes before it removes the folder, and it also runs after tests in which
// opening failed.
class PtyLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kora-plotter-link-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        link_path_ = (dir_ / "com1").string();
    }
    void TearDown() override {
        close_pty_link(link_);
        std::filesystem::remove_all(dir_);
    }
    std::string target_of(const std::string& path) { return std::filesystem::read_symlink(path).string(); }

    std::filesystem::path dir_;
    std::string link_path_;
    PtyLink link_;
};

TEST_F(PtyLinkTest, LinkLeadsToTheLineAndSurvivesReopening) {
    std::string error;
    ASSERT_TRUE(open_pty_link(link_path_, link_, error)) << error;
    EXPECT_EQ(target_of(link_path_), link_.slave_path);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        const int fd = open(link_path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "OH;", 3), 3);
        close(fd);
        char buf[16];
        ssize_t n = -1;
        for (int tries = 0; tries < 100; ++tries) {
            pollfd p{link_.master, POLLIN, 0};
            poll(&p, 1, 5000);
            // The master does not block, so EAGAIN only means that the bytes are not there yet. On
            // Linux a master with no slave open reports EIO instead, which ends the loop and fails
            // the round.
            n = read(link_.master, buf, sizeof buf);
            if (n >= 0 || errno != EAGAIN) break;
        }
        ASSERT_EQ(n, 3) << std::strerror(errno);
        EXPECT_EQ(std::string(buf, 3), "OH;");
        // The driver has closed its side; the line must not report a hang-up.
        n = read(link_.master, buf, sizeof buf);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(errno, EAGAIN);
    }
}

TEST_F(PtyLinkTest, ReplacesALeftOverLink) {
    // The target does not exist, so a check that follows the link would find nothing there and
    // symlink would then fail on the taken name.
    ASSERT_EQ(symlink("/dev/pts/does-not-exist", link_path_.c_str()), 0);
    std::string error;
    ASSERT_TRUE(open_pty_link(link_path_, link_, error)) << error;
    EXPECT_EQ(target_of(link_path_), link_.slave_path);
}

TEST_F(PtyLinkTest, RefusesToClobberAFile) {
    std::ofstream(link_path_) << "precious";
    std::string error;
    EXPECT_FALSE(open_pty_link(link_path_, link_, error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    std::string kept;
    ASSERT_TRUE(read_file(link_path_, kept, error));
    EXPECT_EQ(kept, "precious");
}

TEST_F(PtyLinkTest, RemovesOnlyItsOwnLink) {
    std::string error;
    ASSERT_TRUE(open_pty_link(link_path_, link_, error)) << error;
    PtyLink copy = link_;
    close_pty_link(link_);
    EXPECT_FALSE(std::filesystem::is_symlink(link_path_));

    // Someone else's plotter took the name meanwhile: leave it.
    ASSERT_TRUE(open_pty_link(link_path_, link_, error)) << error;
    // The name now leads to /dev/null and not to link_.slave_path, and that difference is what
    // tells close_pty_link to keep its hands off.
    ASSERT_EQ(unlink(link_path_.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", link_path_.c_str()), 0);
    close_pty_link(link_);
    EXPECT_TRUE(std::filesystem::is_symlink(link_path_));
}

TEST_F(PtyLinkTest, OutputFilesDoNotFollowALink) {
    const auto victim = dir_ / "victim";
    std::ofstream(victim) << "keep";
    const auto out = (dir_ / "out.svg").string();
    ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
    std::string error;
    // Opening the name in the usual way would write through the link and overwrite the victim.
    EXPECT_FALSE(write_file(out, "<svg/>", error));
    std::string kept;
    ASSERT_TRUE(read_file(victim.string(), kept, error));
    EXPECT_EQ(kept, "keep");
}

}  // namespace
}  // namespace kora::plotter
