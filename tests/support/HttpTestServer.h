/*
 * Serves canned responses to a client under test from background threads. The constructor binds
 * and listens before it starts the accept thread, which gives each connection a thread of its own;
 * that thread reads one request, records its path, looks up the response and closes. Test code and
 * connection threads share the response table and the request log under one mutex, while a stop
 * flag, polled about every 20 ms, ends the waiting loops when the server is destroyed.
 */
#pragma once
// A small HTTP server for tests on 127.0.0.1 (a free port): it answers GET with the
// bytes kept for the path, or 404. A response can be sent in pieces with a pause after
// each, held open after its head (the body never comes), or be a redirect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class HttpTestServer {
public:
    struct Response {
        std::string body;
        size_t pieceSize = 0; // 0: all at once
        int pauseMs = 0;
        bool holdOpen = false;
        // When not empty, this wins over the body, which is then not sent.
        std::string redirectTo; // a 302 to this location

        static Response InPieces(std::string body, size_t pieceSize, int pauseMs)
        {
            Response response;
            response.body = std::move(body);
            response.pieceSize = pieceSize;
            response.pauseMs = pauseMs;
            return response;
        }
        // The head is sent, the body never.
        static Response Held(std::string body)
        {
            Response response;
            response.body = std::move(body);
            response.holdOpen = true;
            return response;
        }
        static Response Redirect(std::string location)
        {
            Response response;
            response.redirectTo = std::move(location);
            return response;
        }
    };

    HttpTestServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays zero here, which asks the system for a free one; getsockname below reads
        // back the one it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0) {
            // Port() is final once the constructor returns, and a client may connect at once
            // because the socket is already listening. If bind or listen fails, the port stays 0.
            socklen_t length = sizeof address;
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~HttpTestServer()
    {
        // The order matters: the accept thread is joined first because it alone adds to clients_,
        // so the loop below sees a list that no longer changes. A pause between pieces is not cut
        // short, so this can wait up to one pauseMs.
        stop_ = true;
        thread_.join();
        for (std::thread& t : clients_)
            t.join();
        ::close(listener_);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Replaces an earlier response for the same path; a reply already being sent keeps its own
    // copy.
    void Put(const std::string& path, Response response)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        responses_[path] = std::move(response);
    }
    void Put(const std::string& path, const std::string& body)
    {
        Response response;
        response.body = body;
        Put(path, response);
    }
    // The paths asked for, in order.
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // True once a request for the path has arrived, within the timeout.
    bool WaitForRequest(const std::string& path, int timeoutMs = 3000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& asked : Requests())
                if (asked == path)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Whether the client of a held response has gone.
    bool HeldClientGone() const { return heldGone_; }

private:
    void Serve()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                clients_.emplace_back([this, client] { Answer(client); });
        }
    }
    bool Send(int client, const char* data, size_t size)
    {
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE could end the whole test program. A send may take only part of the data,
            // hence the loop.
            const ssize_t sent = ::send(client, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }
    void Answer(int client)
    {
        std::string head;
        char buffer[1024];
        // The request head may arrive in several reads, so they are gathered until the blank line
        // that ends it.
        while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<size_t>(got));
        }
        const size_t start = head.find(' ');
        // The path lies between the first two spaces: in "GET /a.bin HTTP/1.1" they are at 3 and
        // 10, giving the 6 characters from 4. Without two spaces the path is empty, and is still
        // logged.
        const size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
        const std::string path = end == std::string::npos ? "" : head.substr(start + 1, end - start - 1);
        Response response;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(path);
            auto it = responses_.find(path);
            if (it != responses_.end()) {
                // Copied so that the lock is not held during a slow or held reply.
                response = it->second;
                found = true;
            }
        }
        std::string reply;
        if (!found) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            Send(client, reply.data(), reply.size());
        } else if (!response.redirectTo.empty()) {
            reply = "HTTP/1.1 302 Found\r\nLocation: " + response.redirectTo +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            Send(client, reply.data(), reply.size());
        } else {
            // A held response announces its full length too, which keeps the client waiting for a
            // body.
            reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(response.body.size()) +
                    "\r\nConnection: close\r\n\r\n";
            Send(client, reply.data(), reply.size());
            if (response.holdOpen) {
                // Wait for the client to hang up (or the server to end).
                while (!stop_) {
                    pollfd p{client, POLLIN, 0};
                    // Bytes that still arrive are dropped; end of stream or an error counts as the
                    // client leaving.
                    if (::poll(&p, 1, 20) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0) {
                        heldGone_ = true;
                        break;
                    }
                }
            } else {
                const size_t piece = response.pieceSize ? response.pieceSize : response.body.size();
                // With 10 bytes and pieces of 4 this sends 4, 4 and 2, pausing after the last as
                // well. An empty body makes the step 0, but the loop is then never entered.
                for (size_t at = 0; at < response.body.size() && !stop_; at += piece) {
                    if (!Send(client, response.body.data() + at, std::min(piece, response.body.size() - at)))
                        break;
                    if (response.pauseMs)
                        std::this_thread::sleep_for(std::chrono::milliseconds(response.pauseMs));
                }
            }
        }
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    // Shared by all held responses and never reset.
    std::atomic<bool> heldGone_{false};
    std::thread thread_;
    std::vector<std::thread> clients_;
    // Guards responses_ and requests_; mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Response> responses_;
    std::vector<std::string> requests_;
};

} // namespace testing_support
