// The far ends for the benchmarks: TCP sinks, sources and echo servers on loopback, and the
// application side of a serial port link. Plain POSIX, so that the peer is never the bottleneck.
//
// Every data stream is a fixed pseudo-random sequence, so the receiving end checks each byte:
// a lost, doubled or reordered byte shows as a mismatch.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Byte i of every stream.
inline uint8_t streamByte(uint64_t i)
{
    uint64_t x = i * 0x9E3779B97F4A7C15ull;
    return uint8_t((x >> 56) ^ (x >> 29) ^ i);
}

void fillStream(uint8_t *buf, size_t n, uint64_t offset)
{
    for (size_t k = 0; k < n; ++k)
        buf[k] = streamByte(offset + k);
}

// Checks received bytes against the stream; returns the index of the first wrong byte or -1.
int64_t checkStream(const uint8_t *buf, size_t n, uint64_t offset)
{
    for (size_t k = 0; k < n; ++k)
        if (buf[k] != streamByte(offset + k))
            return int64_t(offset + k);
    return -1;
}

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "benchpeer: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

int listenLoopback(int port = 0)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        die("socket");
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
        die("bind");
    if (listen(s, 1024) < 0)
        die("listen");
    return s;
}

int boundPort(int s)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

int connectLoopback(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        die("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
        return -1;
    return s;
}

// Announces the listening port on stdout, so that the driver script can write it into the
// bridge's configuration before the bridge connects.
void announce(int port)
{
    std::printf("PORT %d\n", port);
    std::fflush(stdout);
}

int openLink(const char *path)
{
    int fd = -1;
    // The link may appear a moment after the bridge starts.
    for (int i = 0; i < 3000 && fd < 0; ++i) {
        fd = open(path, O_RDWR | O_NOCTTY);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0)
        die(path);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void setSpeed(int fd, speed_t speed)
{
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, speed);
    t.c_cflag &= ~CSTOPB;
    t.c_cflag &= ~PARENB;
    tcsetattr(fd, TCSANOW, &t);
}

bool writeAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd pf{fd, POLLOUT, 0};
                poll(&pf, 1, 1000);
                continue;
            }
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Writes `total` bytes of the stream to fd, as fast as it takes them (or at `rate` bytes/s).
bool sendStream(int fd, uint64_t total, double rate = 0)
{
    std::vector<uint8_t> buf(64 * 1024);
    uint64_t sent = 0;
    auto t0 = Clock::now();
    while (sent < total) {
        size_t n = size_t(std::min<uint64_t>(buf.size(), total - sent));
        if (rate > 0) {
            n = std::min<size_t>(n, 4096);
            double due = double(sent) / rate;
            double now = secondsSince(t0);
            if (due > now)
                std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
        }
        fillStream(buf.data(), n, sent);
        if (!writeAll(fd, buf.data(), n))
            return false;
        sent += n;
    }
    return true;
}

struct ReadResult
{
    uint64_t bytes = 0;
    int64_t firstBad = -1;
    double seconds = 0; // from the first byte to the last
    uint64_t firstRead = 0; // bytes of the first read, which ended at the start of `seconds`
};

// Reads until `total` bytes arrived (or EOF / `idleSeconds` without data), checking each byte.
// A `rate` above 0 reads slowly, at about that many bytes per second.
ReadResult receiveStream(int fd, uint64_t total, double rate = 0, double idleSeconds = 30)
{
    ReadResult r;
    std::vector<uint8_t> buf(64 * 1024);
    Clock::time_point first{};
    while (r.bytes < total) {
        pollfd pf{fd, POLLIN, 0};
        int pr = poll(&pf, 1, int(idleSeconds * 1000));
        if (pr <= 0)
            break;
        size_t want = size_t(std::min<uint64_t>(buf.size(), total - r.bytes));
        if (rate > 0)
            want = std::min<size_t>(want, 16384);
        ssize_t n = read(fd, buf.data(), want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        if (r.bytes == 0) {
            first = Clock::now();
            r.firstRead = uint64_t(n);
        }
        if (r.firstBad < 0)
            r.firstBad = checkStream(buf.data(), size_t(n), r.bytes);
        r.bytes += uint64_t(n);
        if (rate > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(double(n) / rate));
    }
    if (r.bytes > 0)
        r.seconds = secondsSince(first);
    return r;
}

void report(const char *what, const ReadResult &r)
{
    double mbps = r.seconds > 0 ? double(r.bytes) / r.seconds / 1e6 : 0;
    std::printf("RESULT %s bytes=%llu bad=%lld seconds=%.4f MBps=%.2f first=%llu\n", what,
                static_cast<unsigned long long>(r.bytes), static_cast<long long>(r.firstBad),
                r.seconds, mbps, static_cast<unsigned long long>(r.firstRead));
    std::fflush(stdout);
}

uint64_t arg64(char **argv, int i) { return std::strtoull(argv[i], nullptr, 10); }

int usage()
{
    std::fprintf(stderr,
                 "usage: benchpeer sink N [RATE]      listen, accept one client, read N checked bytes\n"
                 "       benchpeer source N           listen, accept one client, send N bytes\n"
                 "       benchpeer echo               listen, echo every client until killed\n"
                 "       benchpeer app-write LINK N   open a port link, write N bytes\n"
                 "       benchpeer app-read LINK N [RATE]  open a port link, read N checked bytes\n"
                 "       benchpeer app-rtt LINK COUNT one byte out and back, COUNT times\n"
                 "       benchpeer app-rate LINK BAUD N  write N bytes at BAUD 8N1, time their arrival at a sink\n"
                 "       benchpeer app-rate-read LINK BAUD N  set BAUD 8N1, read N checked bytes, timed\n"
                 "       benchpeer app-req2 LINK COUNT  a 2-byte request in two writes, COUNT times\n"
                 "       benchpeer answer PORT        connect to a TCP server, answer each 2 bytes with 1\n"
                 "       benchpeer openclose LINK COUNT\n"
                 "       benchpeer churn PORT COUNT   connect and leave a TCP server COUNT times\n"
                 "       benchpeer cbridge LINK client|server PORT [PACK_MS]  the plain pty-to-TCP bridge (floor)\n");
    return 2;
}

void setNoDelay(int s)
{
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The least a bridge can do: one pseudo-terminal and one TCP connection copied both ways by one
// poll() loop, no packing, no queues of its own. It holds the slave open itself, so the master
// never hangs up between applications. With PACK_MS above 0 it packs as a port with that packet
// time-out does (what the application wrote leaves once it has been quiet for PACK_MS), waiting
// to the nanosecond with the least timer slack: the floor of a round trip with packing.
int cbridge(const char *link, bool server, int port, int packMs)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        die("pty");
    const char *slaveName = ptsname(master);
    int slave = open(slaveName, O_RDWR | O_NOCTTY);
    if (slave < 0)
        die("slave");
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    unlink(link);
    if (symlink(slaveName, link) != 0)
        die("symlink");
    int s = -1;
    if (server) {
        int ls = listenLoopback(port);
        s = accept(ls, nullptr, nullptr);
        close(ls);
    } else {
        while ((s = connectLoopback(port)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (s < 0)
        die("connect");
    setNoDelay(s);
    if (packMs > 0)
        prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::vector<uint8_t> buf(64 * 1024);
    std::vector<uint8_t> held;
    Clock::time_point due{};
    pollfd pf[2] = {{master, POLLIN, 0}, {s, POLLIN, 0}};
    for (;;) {
        timespec wait{}, *timeout = nullptr;
        if (!held.empty()) {
            const auto left = std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now()).count());
            wait.tv_sec = time_t(left / 1000000000);
            wait.tv_nsec = long(left % 1000000000);
            timeout = &wait;
        }
        const int ready = ppoll(pf, 2, timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        if (!held.empty() && Clock::now() >= due) {
            if (!writeAll(s, held.data(), held.size()))
                break;
            held.clear();
        }
        if (ready == 0)
            continue;
        if (pf[0].revents & POLLIN) {
            ssize_t n = read(master, buf.data(), buf.size());
            if (n > 0 && packMs > 0) {
                held.insert(held.end(), buf.data(), buf.data() + n);
                due = Clock::now() + std::chrono::milliseconds(packMs);
            } else if (n > 0 && !writeAll(s, buf.data(), size_t(n))) {
                break;
            }
        }
        if (pf[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(s, buf.data(), buf.size());
            if (n <= 0 || !writeAll(master, buf.data(), size_t(n)))
                break;
        }
    }
    unlink(link);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];

    if (cmd == "sink" && argc >= 3) {
        int ls = listenLoopback();
        announce(boundPort(ls));
        int c = accept(ls, nullptr, nullptr);
        if (c < 0)
            die("accept");
        // A bridge drops what the application writes before its connection is made, so the
        // driver starts the application only after this line.
        std::printf("ACCEPTED\n");
        std::fflush(stdout);
        double rate = argc >= 4 ? std::atof(argv[3]) : 0;
        ReadResult r = receiveStream(c, arg64(argv, 2), rate);
        report("sink", r);
        close(c);
        return r.firstBad < 0 && r.bytes == arg64(argv, 2) ? 0 : 1;
    }
    if (cmd == "source" && argc >= 3) {
        int ls = listenLoopback();
        announce(boundPort(ls));
        int c = accept(ls, nullptr, nullptr);
        if (c < 0)
            die("accept");
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::printf("ACCEPTED\n");
        std::fflush(stdout);
        // Data sent before the application holds the port would be dropped by design, so the
        // driver says when to start.
        char go[16];
        if (!std::fgets(go, sizeof go, stdin))
            return 1;
        auto t0 = Clock::now();
        bool ok = sendStream(c, arg64(argv, 2));
        std::printf("RESULT source seconds=%.4f ok=%d\n", secondsSince(t0), ok ? 1 : 0);
        std::fflush(stdout);
        // Keep the connection until the reader has it all; the driver kills us.
        pause();
        return 0;
    }
    if (cmd == "echo") {
        int ls = listenLoopback();
        announce(boundPort(ls));
        for (;;) {
            int c = accept(ls, nullptr, nullptr);
            if (c < 0)
                continue;
            std::thread([c] {
                int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                uint8_t buf[65536];
                for (;;) {
                    ssize_t n = read(c, buf, sizeof buf);
                    if (n <= 0 || !writeAll(c, buf, size_t(n)))
                        break;
                }
                close(c);
            }).detach();
        }
    }
    if (cmd == "app-write" && argc >= 4) {
        int fd = openLink(argv[2]);
        auto t0 = Clock::now();
        bool ok = sendStream(fd, arg64(argv, 3));
        std::printf("RESULT app-write seconds=%.4f ok=%d\n", secondsSince(t0), ok ? 1 : 0);
        std::fflush(stdout);
        // Closing would throw away what the port still holds; the driver kills us.
        pause();
        return 0;
    }
    if (cmd == "app-read" && argc >= 4) {
        int fd = openLink(argv[2]);
        std::printf("OPEN\n");
        std::fflush(stdout);
        double rate = argc >= 5 ? std::atof(argv[4]) : 0;
        ReadResult r = receiveStream(fd, arg64(argv, 3), rate);
        report("app-read", r);
        close(fd);
        return r.firstBad < 0 && r.bytes == arg64(argv, 3) ? 0 : 1;
    }
    if (cmd == "app-rtt" && argc >= 4) {
        int fd = openLink(argv[2]);
        const uint64_t count = arg64(argv, 3);
        std::vector<double> us;
        us.reserve(count);
        // Let the bridge finish connecting before the first timed byte.
        for (int warm = 0; warm < 50; ++warm) {
            uint8_t b = 0x5A, back = 0;
            writeAll(fd, &b, 1);
            pollfd pf{fd, POLLIN, 0};
            if (poll(&pf, 1, 2000) > 0)
                (void)!read(fd, &back, 1);
        }
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t b = streamByte(i), back = 0;
            auto t0 = Clock::now();
            writeAll(fd, &b, 1);
            pollfd pf{fd, POLLIN, 0};
            if (poll(&pf, 1, 5000) <= 0 || read(fd, &back, 1) != 1 || back != b) {
                std::printf("RESULT app-rtt failed-at=%llu\n", static_cast<unsigned long long>(i));
                return 1;
            }
            us.push_back(secondsSince(t0) * 1e6);
        }
        std::sort(us.begin(), us.end());
        std::printf("RESULT app-rtt count=%zu p50us=%.1f p99us=%.1f\n", us.size(),
                    us[us.size() / 2], us[size_t(double(us.size()) * 0.99)]);
        return 0;
    }
    if (cmd == "app-rate" && argc >= 5) {
        int fd = openLink(argv[2]);
        const long baud = std::atol(argv[3]);
        setSpeed(fd, baud == 9600 ? B9600 : B115200);
        auto t0 = Clock::now();
        bool ok = sendStream(fd, arg64(argv, 4));
        std::printf("RESULT app-rate seconds=%.4f ok=%d\n", secondsSince(t0), ok ? 1 : 0);
        std::fflush(stdout);
        pause();
        return 0;
    }
    if (cmd == "app-rate-read" && argc >= 5) {
        int fd = openLink(argv[2]);
        const long baud = std::atol(argv[3]);
        setSpeed(fd, baud == 9600 ? B9600 : B115200);
        std::printf("OPEN\n");
        std::fflush(stdout);
        ReadResult r = receiveStream(fd, arg64(argv, 4));
        report("app-rate-read", r);
        close(fd);
        return r.firstBad < 0 && r.bytes == arg64(argv, 4) ? 0 : 1;
    }
    if (cmd == "app-req2" && argc >= 4) {
        // Byte one, a pause long enough for the bridge to send it on its own, byte two; the far
        // end answers once it has both. With Nagle on the bridge's connection the second byte
        // waits for the far end's delayed ACK of the first (tens of ms).
        int fd = openLink(argv[2]);
        const uint64_t count = arg64(argv, 3);
        std::vector<double> us;
        us.reserve(count);
        for (uint64_t i = 0; i < count + 20; ++i) {
            const uint8_t a = 0x01, b = 0x02;
            writeAll(fd, &a, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto t0 = Clock::now();
            writeAll(fd, &b, 1);
            pollfd pf{fd, POLLIN, 0};
            uint8_t back = 0;
            if (poll(&pf, 1, 5000) <= 0 || read(fd, &back, 1) != 1) {
                std::printf("RESULT app-req2 failed-at=%llu\n", static_cast<unsigned long long>(i));
                return 1;
            }
            if (i >= 20) // the first exchanges warm the connection up
                us.push_back(secondsSince(t0) * 1e6);
        }
        std::sort(us.begin(), us.end());
        std::printf("RESULT app-req2 count=%zu p50us=%.1f p99us=%.1f\n", us.size(),
                    us[us.size() / 2], us[size_t(double(us.size()) * 0.99)]);
        return 0;
    }
    if (cmd == "answer" && argc >= 3) {
        int s = -1;
        for (int i = 0; i < 3000 && s < 0; ++i) {
            s = connectLoopback(std::atoi(argv[2]));
            if (s < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (s < 0)
            die("connect");
        setNoDelay(s);
        std::printf("CONNECTED\n");
        std::fflush(stdout);
        uint8_t buf[4096];
        size_t have = 0;
        for (;;) {
            ssize_t n = read(s, buf, sizeof buf);
            if (n <= 0)
                break;
            have += size_t(n);
            for (; have >= 2; have -= 2) {
                const uint8_t reply = 0x03;
                if (!writeAll(s, &reply, 1))
                    return 1;
            }
        }
        return 0;
    }
    if (cmd == "cbridge" && argc >= 5)
        return cbridge(argv[2], std::strcmp(argv[3], "server") == 0, std::atoi(argv[4]),
                       argc >= 6 ? std::atoi(argv[5]) : 0);
    if (cmd == "openclose" && argc >= 4) {
        const uint64_t count = arg64(argv, 3);
        auto t0 = Clock::now();
        for (uint64_t i = 0; i < count; ++i) {
            int fd = open(argv[2], O_RDWR | O_NOCTTY);
            if (fd < 0) {
                std::printf("RESULT openclose failed-at=%llu\n", static_cast<unsigned long long>(i));
                return 1;
            }
            close(fd);
        }
        std::printf("RESULT openclose count=%llu seconds=%.3f\n",
                    static_cast<unsigned long long>(count), secondsSince(t0));
        return 0;
    }
    if (cmd == "churn" && argc >= 4) {
        const int port = std::atoi(argv[2]);
        const uint64_t count = arg64(argv, 3);
        uint64_t ok = 0;
        for (uint64_t i = 0; i < count; ++i) {
            int s = connectLoopback(port);
            if (s >= 0) {
                ++ok;
                close(s);
            }
        }
        std::printf("RESULT churn count=%llu connected=%llu\n",
                    static_cast<unsigned long long>(count), static_cast<unsigned long long>(ok));
        return ok == count ? 0 : 1;
    }
    return usage();
}
