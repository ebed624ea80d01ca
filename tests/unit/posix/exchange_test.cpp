// SPDX-License-Identifier: MIT
// The request socket: wire format, hosts one at a time in arrival order, hosts that vanish,
// the folder and socket rules, a live or stale socket at the vector, and the unload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "posix_console.h"
#include "posix_exchange.h"
#include "posix_syscalls.h"
#include "posix_unload.h"

namespace kora {
namespace {

// Drives PosixExchange over a real Unix-domain socket in a scratch folder, with the test playing
// the hosts as well as the driver. Bytes a Host sends wait in the socket's buffer, so one thread
// is enough provided the request is sent before exchange() is called. One exchange() call delivers
// the reply to the previous request and brings back the next one, which is why replies are read a
// step late. The environment and the system call table are shared by the whole process, so the
// order of setting and restoring them matters. The unload tests raise SIGTERM and therefore run in
// child processes.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// Uses the real encoder, so a test built on it checks who gets which request, not the byte order;
// the tests with literal bytes do that. For example wire(3, 1) gives the bytes 3 0 1 0 0 0 0 0.
std::string wire(uint16_t code, uint16_t x = 0, uint16_t y = 0, uint16_t spare = 0) {
    uint8_t out[kWireSize];
    const kora_request r{code, x, y, spare};
    kora_request_encode(&r, out);
    return std::string(reinterpret_cast<char*>(out), kWireSize);
}

bool same(const kora_request& a, const kora_request& b) {
    return a.code == b.code && a.x == b.x && a.y == b.y && a.spare == b.spare;
}

// Plays another driver at the path. It never accepts, yet connecting to it succeeds, because the
// kernel completes connections into the backlog. The caller owns the descriptor; closing it leaves
// the socket file behind, since only an unlink removes the name.
int listening_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copying one byte less than the room keeps the last zero of the cleared address, so the path
    // stays terminated.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A host: connects to the socket and talks the wire format.
class Host {
public:
    // connect() returns once the connection is queued, before the driver accepts it, so a host can
    // be built without exchange() running. A refused connection leaves fd_ at -1, which
    // connected() reports.
    explicit Host(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
    }
    ~Host() { close(); }
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // MSG_NOSIGNAL turns a vanished driver into a failed assertion instead of a SIGPIPE that ends
    // the test program. The assertion leaves only this helper, not the calling test.
    void send(const std::string& s) {
        ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    // Blocks until n bytes or the end; returns what came.
    std::string receive(size_t n = kWireSize) {
        std::string s;
        char buf[64];
        while (s.size() < n) {
            // Asking for no more than is still missing leaves the bytes of a later reply in the
            // socket. An error or a closed connection ends the loop early, so the caller sees a
            // short or empty string.
            ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - s.size()), 0);
            if (got <= 0) break;
            s.append(buf, static_cast<size_t>(got));
        }
        return s;
    }
    // May be called twice: the descriptor is forgotten after the first close, so the destructor
    // can't close a number that has since been given to another file.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kora-exchange-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        // The run folder is only named here, not made, so that open_channel has to make it; tests
        // that need it beforehand call mkdir themselves.
        dir_ = base_ + "/run";
        ::setenv("KORA_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("KORA_FOREGROUND", "1", 1);
        ASSERT_EQ(::pipe(console_in_), 0);
        ASSERT_EQ(::pipe(console_out_), 0);
        ::fcntl(console_out_[0], F_SETFL, O_NONBLOCK);
        // The console gets the read end of one pipe and the write end of the other; the test keeps
        // the opposite ends.
        console_ = std::make_unique<PosixConsole>(console_in_[0], console_out_[1]);
        exchange_ = std::make_unique<PosixExchange>(*console_);
        path_ = dir_ + "/int78";
    }
    void TearDown() override {
        // The exchange was built on the console, so it goes first, and both go before the pipe
        // ends the console was given are closed.
        exchange_.reset();
        console_.reset();
        for (int fd : {console_in_[0], console_in_[1], console_out_[0], console_out_[1]}) ::close(fd);
        // A test may have replaced read in the shared table; left in place, the replacement would
        // also serve the tests that follow.
        sys_calls() = real_sys_calls();
        std::string cmd = "rm -rf '" + base_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Takes the text out of the pipe, so a second call returns only what was printed since. The
    // read end is non-blocking: an empty pipe gives -1 and ends the loop instead of waiting.
    std::string console_text() {
        std::string s;
        char buf[512];
        ssize_t n;
        while ((n = ::read(console_out_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }

    // The driver's side of one exchange: replies with `reply`, returns the next request.
    kora_request serve(const kora_request& reply) {
        // exchange() takes the reply in and hands the next request out through the same object, so
        // the caller's reply is copied first.
        kora_request r = reply;
        EXPECT_TRUE(exchange_->exchange(0x78, r));
        return r;
    }

    // base_ is the scratch folder removed at the end, dir_ the runtime folder inside it, and path_
    // the socket expected there for vector 0x78.
    std::string base_, dir_, path_;
    int console_in_[2] = {-1, -1};
    int console_out_[2] = {-1, -1};
    std::unique_ptr<PosixConsole> console_;
    std::unique_ptr<PosixExchange> exchange_;
};

TEST(WireFormat, WordsAreLittleEndianInRegisterOrder) {
    uint8_t out[kWireSize];
    // All eight bytes differ, so swapped bytes or swapped words would show: 0x0201 must go out as
    // 1, 2.
    const kora_request asked{0x0201, 0x0403, 0x0605, 0x0807};
    kora_request_encode(&asked, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), kWireSize), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // Values with the top bit set are included, since they would expose a sign extension: 0x00,
    // 0x80 must come back as 0x8000 and 0x34, 0x12 as 0x1234.
    const uint8_t in[kWireSize] = {0xFF, 0xFF, 0x00, 0x80, 0x0A, 0x00, 0x34, 0x12};
    kora_request decoded{};
    kora_request_decode(in, &decoded);
    EXPECT_TRUE(same(decoded, kora_request{0xFFFF, 0x8000, 0x000A, 0x1234}));
}

// The driver's socket_path and the hosts' kora_socket_path must agree in every environment, or a
// host would look for the driver in the wrong place. The variables are removed at the end because
// no fixture does it here.
TEST(SocketPath, FollowsTheRuntimeFolderRules) {
    struct Case {
        const char* kora;
        const char* xdg;
        uint16_t vector;
        std::string path;
    };
    const std::string tmp = "/tmp/kora-" + std::to_string(::geteuid());
    // KORA_RUNTIME_DIR wins and is used as it is, less a trailing slash; XDG_RUNTIME_DIR gets a
    // kora subfolder; an empty value counts as unset. The number is two lower-case hex digits, so
    // 0x1A5 is cut to 0xA5 and gives inta5.
    const Case cases[] = {
        {"/r/k", "/run/user/5", 0x78, "/r/k/int78"},
        {"/r/k/", nullptr, 0x78, "/r/k/int78"},
        {nullptr, "/run/user/5", 0x7A, "/run/user/5/kora/int7a"},
        {"", "/run/user/5", 0x00, "/run/user/5/kora/int00"},
        {nullptr, nullptr, 0xFF, tmp + "/intff"},
        {nullptr, "", 0x1A5, tmp + "/inta5"},  // the low 8 bits are the interrupt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A null pointer removes the variable while "" sets it to nothing; the two are different
        // environments and must lead to the same path.
        c.kora ? ::setenv("KORA_RUNTIME_DIR", c.kora, 1) : ::unsetenv("KORA_RUNTIME_DIR");
        c.xdg ? ::setenv("XDG_RUNTIME_DIR", c.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(socket_path(c.vector), c.path);
        char host_side[64];
        ASSERT_EQ(kora_socket_path(c.vector, host_side, sizeof host_side), 0);
        EXPECT_EQ(std::string(host_side), c.path);
    }
    // A folder longer than any first guess at the room, and a room too small to take it.
    const std::string deep = "/r/" + std::string(600, 'd');
    ::setenv("KORA_RUNTIME_DIR", deep.c_str(), 1);
    // The folder is 603 characters and the whole path 609, more than a socket address can hold, so
    // this checks only how the name is built.
    EXPECT_EQ(socket_path(0x78), deep + "/int78");
    char small[16];
    EXPECT_EQ(kora_socket_path(0x78, small, sizeof small), -ENAMETOOLONG);
    ::setenv("KORA_RUNTIME_DIR", "/r/k", 1);
    char exact[11];  // "/r/k/int78" and its NUL
    EXPECT_EQ(kora_socket_path(0x78, exact, sizeof exact), 0);
    // Ten bytes would take the letters but not the NUL. The call must fail here, since a path cut
    // short would name a different socket.
    EXPECT_EQ(kora_socket_path(0x78, exact, sizeof exact - 1), -ENAMETOOLONG);
    ::unsetenv("KORA_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ExchangeTest, MakesAPrivateFolderAndSocket) {
    ASSERT_TRUE(exchange_->open_channel(0x78));
    struct stat sb {};
    ASSERT_EQ(::lstat(dir_.c_str(), &sb), 0);
    // The mask keeps the set-id and sticky bits too, so the folder must have exactly the owner's
    // rights and nothing else.
    EXPECT_EQ(sb.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(path_.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISSOCK(sb.st_mode));
    EXPECT_EQ(sb.st_mode & 07777, 0600u);
}

TEST_F(ExchangeTest, RequestsComeInAndTheirRepliesGoBack) {
    ASSERT_TRUE(exchange_->open_channel(0x78));
    Host host(path_);
    ASSERT_TRUE(host.connected());
    host.send(bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    kora_request r{};
    ASSERT_TRUE(exchange_->exchange(0x78, r));  // the first call replies to nobody
    EXPECT_TRUE(same(r, kora_request{0x0201, 0x0403, 0x0605, 0x0807}));
    // Zero, the largest word and words with the top bit set must pass through unchanged, the code
    // included.
    const kora_request later[] = {{0, 1, 2, 3}, {10, 0xFFFF, 0, 0x8000}, {0xFFFF, 7, 7, 7}};
    for (const kora_request& next : later) {
        // The next request must be on its way before serve() is called, because that call sends
        // the old reply and then waits for a request.
        host.send(wire(next.code, next.x, next.y, next.spare));
        kora_request got = serve(r);
        EXPECT_EQ(host.receive(), wire(r.code, r.x, r.y, r.spare));
        EXPECT_TRUE(same(got, next));
        // What was just received becomes the reply of the next round, so each reply differs and
        // one sent a round late would be noticed. The last request stays unanswered.
        r = got;
    }
}

TEST_F(ExchangeTest, ARequestArrivingInPiecesIsPutTogether) {
    ASSERT_TRUE(exchange_->open_channel(0x78));
    // One byte per read, and an interruption before every other one.
    static int calls;
    calls = 0;
    // The replacement captures nothing, so it can stand as a plain function, and its counter has
    // to be static.
    sys_calls().read = [](int fd, void* buf, size_t) -> ssize_t {
        // Odd calls deliver a byte and even calls fail with EINTR, so the eight bytes arrive on
        // calls 1, 3, 5 and so on up to 15. The word 300 is split too: 0x2C comes in one read and
        // 0x01 in another.
        if (++calls % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buf, 1);
    };
    Host host(path_);
    host.send(wire(4, 300, 400, 9));
    kora_request r{};
    ASSERT_TRUE(exchange_->exchange(0x78, r));
    EXPECT_TRUE(same(r, kora_request{4, 300, 400, 9}));
}

TEST_F(ExchangeTest, HostsAreServedOneAtATimeInArrivalOrder) {
    ASSERT_TRUE(exchange_->open_channel(0x78));
    // Both connections are queued before the driver accepts either, and the order of construction
    // is the order of arrival.
    Host first(path_), second(path_);
    first.send(wire(3, 1));
    second.send(wire(3, 2));
    EXPECT_EQ(serve({}).x, 1);
    // The second host's request has been waiting since the start, yet this later one must be taken
    // before it.
    first.send(wire(4, 11));
    EXPECT_EQ(serve(kora_request{3, 1, 0, 0}).x, 11);  // the first host keeps the driver
    EXPECT_EQ(first.receive(), wire(3, 1));
    // Leaving is what lets the second host in. The request with x 11 has been taken but not
    // answered at this point.
    first.close();
    kora_request r = serve(kora_request{4, 11, 0, 0});  // its reply goes nowhere, nothing breaks
    EXPECT_TRUE(same(r, kora_request{3, 2, 0, 0}));
    // The second host has to ask again before its first reply can be seen, because the reply goes
    // out with the next exchange() call.
    second.send(wire(2));
    EXPECT_EQ(serve(r).code, 2);
    EXPECT_EQ(second.receive(), wire(3, 2));
}

TEST_F(ExchangeTest, AHostLeavingMidRequestCostsNothing) {
    ASSERT_TRUE(exchange_->open_channel(0x78));
    Host quitter(path_), next(path_);
    // Three of the eight bytes, 1 0 0. If they were kept, the next host's request would be read
    // out of step and give code 1 and x 0x0900 instead of 9 and 5.
    quitter.send(wire(1).substr(0, 3));
    quitter.close();
    next.send(wire(9, 5, 6, 7));
    kora_request r{};
    ASSERT_TRUE(exchange_->exchange(0x78, r));
    EXPECT_TRUE(same(r, kora_request{9, 5, 6, 7}));  // not the three bytes of the one who left
}

TEST_F(ExchangeTest, AStaleSocketIsReplaced) {
    // The folder is made with the private mode open_channel accepts, so the leftover socket is the
    // only thing in the way.
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    int fd = listening_socket(path_);
    ASSERT_GE(fd, 0);
    ::close(fd);  // the socket file stays, nobody answers
    // bind() fails on a name that exists, even with nobody listening, so the dead socket file has
    // to be removed before the new one is made.
    ASSERT_TRUE(exchange_->open_channel(0x78));
    Host host(path_);
    ASSERT_TRUE(host.connected());
    host.send(wire(5, 2));
    EXPECT_EQ(serve({}).x, 2);
}

TEST_F(ExchangeTest, ALiveDriverAtTheVectorIsLeftAlone) {
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    int live = listening_socket(path_);
    ASSERT_GE(live, 0);
    struct stat before {}, after {};
    ASSERT_EQ(::lstat(path_.c_str(), &before), 0);
    kora_request r{};
    // No open_channel call comes first: exchange() opens the channel itself and passes the failure
    // on as false.
    EXPECT_FALSE(exchange_->exchange(0x78, r));
    std::string text = console_text();
    EXPECT_NE(text.find("interrupt vector 0x78"), std::string::npos) << text;
    EXPECT_NE(text.find(path_), std::string::npos) << text;
    // Destroying the exchange before looking again shows that its cleanup spares the socket too,
    // not just the failed opening.
    exchange_.reset();
    ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
    // The same inode number means the file was left in place, not removed and made anew under the
    // same name.
    EXPECT_EQ(before.st_ino, after.st_ino);
    ::close(live);
}

TEST_F(ExchangeTest, UnfitFoldersAreRefused) {
    struct Case {
        const char* name;
        // Runs after KORA_RUNTIME_DIR has been set to the usual folder, so a case may point it
        // elsewhere. The first case needs its chmod because the umask takes bits away from the
        // mode given to mkdir.
        void (*prepare)(const std::string& dir, const std::string& base);
        const char* message;
    };
    const Case cases[] = {
        {"writable by others",
         [](const std::string& d, const std::string&) {
             ::mkdir(d.c_str(), 0700);
             ::chmod(d.c_str(), 0777);
         },
         "writable by other users"},
        {"a symbolic link",
         [](const std::string& d, const std::string& b) {
             ::mkdir((b + "/elsewhere").c_str(), 0700);
             ::symlink((b + "/elsewhere").c_str(), d.c_str());
         },
         "is not a folder"},
        {"a symbolic link named with a trailing slash",
         [](const std::string& d, const std::string& b) {
             ::mkdir((b + "/elsewhere").c_str(), 0700);
             ::symlink((b + "/elsewhere").c_str(), d.c_str());
             ::setenv("KORA_RUNTIME_DIR", (d + "//").c_str(), 1);
         },
         "is not a folder"},
        {"in a folder that does not exist",
         [](const std::string&, const std::string& b) {
             ::setenv("KORA_RUNTIME_DIR", (b + "/missing/run").c_str(), 1);
         },
         "Can't make the socket folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The star stands outside the quotes so that the shell expands it: the contents go and the
        // scratch folder itself stays for the next case.
        std::string cmd = "rm -rf '" + base_ + "'/*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ::setenv("KORA_RUNTIME_DIR", dir_.c_str(), 1);
        c.prepare(dir_, base_);
        PosixExchange ex(*console_);
        EXPECT_FALSE(ex.open_channel(0x78));
        std::string text = console_text();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("Driver not initalized."), std::string::npos) << text;
        struct stat sb {};
        // For the link cases, a socket in the link's target would mean the folder was used before
        // it was refused.
        EXPECT_NE(::lstat((base_ + "/elsewhere/int78").c_str(), &sb), 0);
        EXPECT_NE(::lstat(path_.c_str(), &sb), 0);
    }
}

TEST_F(ExchangeTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    // The mode is still 0700, so the owner is the only reason left to refuse the folder.
    ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(exchange_->open_channel(0x78));
    EXPECT_NE(console_text().find("belongs to another user"), std::string::npos);
    struct stat sb {};
    EXPECT_NE(::lstat(path_.c_str(), &sb), 0);
}

TEST_F(ExchangeTest, HostsOfAnotherUserAreTurnedAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(exchange_->open_channel(0x78));
    // A second name for the socket where the other user can reach it.
    const std::string open_dir = base_ + "/open";
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
    // mkdtemp makes the scratch folder for its owner alone; others need the search right on it to
    // reach the second name inside.
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
    ASSERT_EQ(::link(path_.c_str(), (open_dir + "/int78").c_str()), 0);
    // Connecting needs write permission on the socket. Both names are one inode, so this opens the
    // second name as well, and only the driver's own look at who is calling can turn the stranger
    // away.
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    int sent[2];
    ASSERT_EQ(::pipe(sent), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, because once the user is no longer root the process may
        // not change it. The exit codes 20 to 24 tell the parent which step failed, and _exit
        // keeps the child from running the fixture's cleanup.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
        Host stranger(open_dir + "/int78");
        if (!stranger.connected()) ::_exit(21);
        const std::string req = wire(1, 66, 66, 66);
        if (::send(stranger.fd(), req.data(), req.size(), MSG_NOSIGNAL) != 8) ::_exit(22);
        if (::write(sent[1], "s", 1) != 1) ::_exit(23);
        ::_exit(stranger.receive().empty() ? 0 : 24);  // closed on it, never answered
    }
    ::close(sent[1]);
    char c;
    // The parent has closed its own write end, so a child that dies early makes this return 0
    // instead of blocking.
    ASSERT_EQ(::read(sent[0], &c, 1), 1);  // the stranger is queued first
    ::close(sent[0]);
    Host own(path_);
    own.send(wire(3, 7, 8, 9));
    kora_request r{};
    // One call must drop the stranger and go on to the next host in the queue; returning with
    // nothing or with the stranger's request would both fail here.
    ASSERT_TRUE(exchange_->exchange(0x78, r));
    EXPECT_TRUE(same(r, kora_request{3, 7, 8, 9}));
    if (!same(r, kora_request{3, 7, 8, 9})) ::kill(child, SIGKILL);  // it would wait for ever
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ExchangeTest, TheSocketGoesWithTheDriverButNotAnothersSocket) {
    const std::string lock = path_ + ".lock";
    struct stat sb {};
    {
        // The end of this block destroys the exchange, which stands for the driver's unload.
        PosixExchange ex(*console_);
        ASSERT_TRUE(ex.open_channel(0x78));
        EXPECT_EQ(::lstat(lock.c_str(), &sb), 0);
    }
    EXPECT_NE(::lstat(path_.c_str(), &sb), 0);
    EXPECT_NE(::lstat(lock.c_str(), &sb), 0) << "the lock file goes with the socket";

    // The vector can be taken again after that.
    {
        PosixExchange ex(*console_);
        ASSERT_TRUE(ex.open_channel(0x78));
    }
    EXPECT_NE(::lstat(lock.c_str(), &sb), 0);

    ASSERT_TRUE(exchange_->open_channel(0x78));
    // Someone removed ours and a new driver took the vector: that one stays.
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    // The new socket has the same path but is another file, so the path alone can't tell the
    // exchange whether it is still the owner.
    int other = listening_socket(path_);
    ASSERT_GE(other, 0);
    exchange_.reset();
    EXPECT_EQ(::lstat(path_.c_str(), &sb), 0);
    EXPECT_EQ(::lstat(lock.c_str(), &sb), 0) << "the other driver's vector keeps its lock file";
    ::close(other);
}

TEST_F(ExchangeTest, UnloadingEndsTheWaitAndRemovesTheSocket) {
    // In this style the child starts the test program afresh and runs this test up to the death
    // statement, instead of going on from a fork in the middle.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Unloaded while waiting for a host, and while a host was in the middle of a request:
    // its reply still goes out.
    for (bool mid_request : {false, true}) {
        SCOPED_TRACE(mid_request ? "during a request" : "while idle");
        // The exit codes 10 to 14 name the step that failed. The socket is looked for before
        // _exit, which runs no destructors, so exchange() itself must have removed it by the time
        // it returns false.
        EXPECT_EXIT(
            {
                install_unload_signals();
                if (!exchange_->open_channel(0x78)) ::_exit(10);
                Host host(path_);
                kora_request r{};
                if (mid_request) {
                    // The request is left unchanged and so serves as its own reply, which is why
                    // the host expects wire(6, 4) back after the signal.
                    host.send(wire(6, 4));
                    if (!exchange_->exchange(0x78, r) || r.x != 4) ::_exit(11);
                }
                ::raise(SIGTERM);
                if (exchange_->exchange(0x78, r)) ::_exit(12);
                if (mid_request && host.receive() != wire(6, 4)) ::_exit(13);
                struct stat sb {};
                if (::lstat(path_.c_str(), &sb) == 0) ::_exit(14);
                ::_exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(ExchangeTest, UnloadingJustBeforeTheReadBlocksStillEndsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SIGTERM between the last look at the unload flag and the blocking read: the read must
    // not wait for a request that never comes.
    EXPECT_EXIT(
        {
            install_unload_signals();
            if (!exchange_->open_channel(0x78)) ::_exit(10);
            Host host(path_);
            sys_calls().read = [](int fd, void* buf, size_t n) -> ssize_t {
                ::raise(SIGTERM);
                // raise() returns only after the handler has finished, so this read can't count on
                // being interrupted by that signal. The host is connected but has sent nothing.
                return real_sys_calls().read(fd, buf, n);
            };
            kora_request r{};
            ::_exit(exchange_->exchange(0x78, r) ? 11 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kora
