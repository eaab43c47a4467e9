// A network that is far away, on loopback: ssh's ProxyCommand for the tests
// and benchmarks. It connects to HOST PORT and carries its standard input
// there and the answers back to its standard output, each byte held for half
// the round trip in each direction.
//
//   delay_relay ROUND_TRIP_MS HOST PORT
//
// As ssh's option: -o "ProxyCommand=delay_relay 100 %h %p".

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TPiece {
    Clock::time_point Due;
    std::string Bytes;
};

// One direction: what was read, each piece with the moment it may go on.
struct TDirection {
    int From = -1;
    int To = -1;
    std::deque<TPiece> Held;
    bool Ended = false; // its source has ended
};

int ConnectTo(const char* host, const char* port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, port, &hints, &found) != 0)
        return -1;
    int socket = -1;
    for (addrinfo* at = found; at && socket < 0; at = at->ai_next) {
        socket = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (socket >= 0 && ::connect(socket, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(socket);
            socket = -1;
        }
    }
    ::freeaddrinfo(found);
    return socket;
}

bool WriteAll(int to, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t part = ::write(to, bytes.data() + sent, bytes.size() - sent);
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            return false;
        sent += std::size_t(part);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: delay_relay ROUND_TRIP_MS HOST PORT\n");
        return 2;
    }
    const auto half = std::chrono::microseconds(std::atol(argv[1]) * 500);
    const int socket = ConnectTo(argv[2], argv[3]);
    if (socket < 0) {
        std::fprintf(stderr, "delay_relay: cannot connect to %s port %s\n", argv[2], argv[3]);
        return 1;
    }
    TDirection directions[2];
    directions[0].From = STDIN_FILENO;
    directions[0].To = socket;
    directions[1].From = socket;
    directions[1].To = STDOUT_FILENO;
    char buffer[65536];
    while (true) {
        const Clock::time_point now = Clock::now();
        // What is due goes on; an ended direction passes its end on once empty.
        for (TDirection& direction : directions) {
            while (!direction.Held.empty() && direction.Held.front().Due <= now) {
                if (!WriteAll(direction.To, direction.Held.front().Bytes))
                    return 0;
                direction.Held.pop_front();
            }
        }
        if (directions[0].Ended && directions[0].Held.empty() && directions[0].To >= 0) {
            ::shutdown(socket, SHUT_WR);
            directions[0].To = -1;
        }
        if (directions[1].Ended && directions[1].Held.empty())
            return 0;
        int waitMs = -1;
        for (const TDirection& direction : directions)
            if (!direction.Held.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(direction.Held.front().Due - now);
                const int ms = int((left.count() + 999) / 1000);
                waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
            }
        std::vector<pollfd> watched;
        for (const TDirection& direction : directions)
            if (!direction.Ended)
                watched.push_back({direction.From, POLLIN, 0});
        if (::poll(watched.data(), nfds_t(watched.size()), waitMs) < 0 && errno != EINTR)
            return 1;
        for (const pollfd& ready : watched) {
            if (!(ready.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            TDirection& direction = ready.fd == socket ? directions[1] : directions[0];
            const ssize_t got = ::read(ready.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                direction.Ended = true;
                continue;
            }
            direction.Held.push_back({Clock::now() + half, std::string(buffer, std::size_t(got))});
        }
    }
}
