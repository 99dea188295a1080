#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel::test
{
/** A scripted HTTP server on 127.0.0.1 (a free port), for one test: each connection reads one
    request, records it and gets the next scripted answer (the last one repeats). Nothing leaves
    the machine. Every wait is bounded: poll timeouts, a stall that ends after stallLimitMs, and a
    stop flag the destructor sets.
*/
class LocalHttpServer
{
public:
    struct Answer
    {
        std::string bytes;  // sent as is (status line, headers, body)
        bool stall = false; // after bytes, trickle 20 spaces every 100 ms until the client leaves
    };

    /** A complete answer with a status, extra header lines (each ending in "\r\n") and a body. */
    static Answer reply (int status, const std::string& body, const std::string& headers = "Content-Type: application/json\r\n")
    {
        return { "HTTP/1.1 " + std::to_string (status) + " Scripted\r\nServer: test\r\n" + headers
                     + "Content-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                 false };
    }

    /** An answer that starts, then never finishes. */
    static Answer stallAfterHeaders()
    {
        return { "HTTP/1.1 200 OK\r\nServer: test\r\nContent-Length: 100000\r\n\r\n{", true };
    }

    explicit LocalHttpServer (std::vector<Answer> script) : answers (std::move (script))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (listener, 8) == 0)
        {
            socklen_t length = sizeof (address);
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
            port = ntohs (address.sin_port);
            thread = std::thread ([this] { serve(); });
        }
    }

    ~LocalHttpServer()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();

        if (listener >= 0)
            ::close (listener);
    }

    /** The base address, e.g. "http://127.0.0.1:40123". */
    std::string base() const { return "http://127.0.0.1:" + std::to_string (port); }

    /** The requests so far (request line and headers, as received). */
    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    /** Waits (bounded) until n requests have arrived. */
    bool waitForRequests (std::size_t n, int limitMs = 5000) const
    {
        for (int waited = 0; waited < limitMs; waited += 10)
        {
            if (requests().size() >= n)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

    /** True once a client hung up during a stall. */
    std::atomic<bool> clientLeftStall { false };

    /** How long a stall lasts at most, ms. */
    int stallLimitMs = 10000;

    int port = 0;

private:
    void serve()
    {
        while (! stopping)
        {
            pollfd waiting { listener, POLLIN, 0 };

            if (::poll (&waiting, 1, 20) <= 0)
                continue;

            const auto client = ::accept (listener, nullptr, nullptr);

            if (client < 0)
                continue;

            handle (client);
            ::close (client);
        }
    }

    void handle (int client)
    {
        std::string request;
        char buffer[2048];

        // The request head, within 2 s and 64 kB.
        for (int polls = 0; polls < 100 && request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! stopping; ++polls)
        {
            pollfd readable { client, POLLIN, 0 };

            if (::poll (&readable, 1, 20) <= 0)
                continue;

            const auto got = ::recv (client, buffer, sizeof (buffer), 0);

            if (got <= 0)
                return;

            request.append (buffer, (std::size_t) got);
        }

        Answer answer;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            answer = answers.empty() ? reply (500, "") : answers[smaller (received.size(), answers.size() - 1)];
            received.push_back (request);
        }

        sendAll (client, answer.bytes);

        if (! answer.stall)
            return;

        for (int waited = 0; waited < stallLimitMs && ! stopping; waited += 100)
        {
            pollfd hungUp { client, POLLIN, 0 };

            if (::poll (&hungUp, 1, 100) > 0 && ::recv (client, buffer, sizeof (buffer), 0) <= 0)
            {
                clientLeftStall = true;
                return;
            }

            // Faster than a client's low-speed limit would tolerate being slow: only a cancel ends it.
            if (! sendAll (client, std::string (20, ' ')))
            {
                clientLeftStall = true;
                return;
            }
        }
    }

    static std::size_t smaller (std::size_t a, std::size_t b) { return a < b ? a : b; }

    static bool sendAll (int client, const std::string& bytes)
    {
        std::size_t sent = 0;

        while (sent < bytes.size())
        {
            const auto n = ::send (client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += (std::size_t) n;
        }

        return true;
    }

    std::vector<Answer> answers;
    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::atomic<bool> stopping { false };
    int listener = -1;
    std::thread thread;
};
} // namespace tessel::test
