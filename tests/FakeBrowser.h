#pragma once

// A stand-in for the SQL Server Browser on 127.0.0.1: a UDP socket on a
// free port that answers every request with the given datagrams. Before
// them, a second socket sends a forged answer from another port, which a
// client must ignore. Point a TSqlBrowserTarget at LocalHost and Port().

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kv::test
{

// A Browser answer (SVR_RESP) around its records.
inline QByteArray BrowserAnswer(const QByteArray &records)
{
    QByteArray datagram(1, '\x05');
    datagram.append(char(records.size() & 0xFF));
    datagram.append(char((records.size() >> 8) & 0xFF));
    return datagram + records;
}

class TFakeBrowser
{
public:
    // With `answer` false the socket takes requests and answers none.
    explicit TFakeBrowser(QList<QByteArray> answers, bool answer = true)
        : m_answers(std::move(answers)), m_answer(answer)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t size = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &size);
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TFakeBrowser()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    TFakeBrowser(const TFakeBrowser &) = delete;
    TFakeBrowser &operator=(const TFakeBrowser &) = delete;

    quint16 Port() const { return m_port; }
    // The last request received.
    QByteArray Request() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_request;
    }
    int RequestCount() const { return m_requests; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            char buffer[64];
            sockaddr_in client{};
            socklen_t size = sizeof client;
            const ssize_t n =
                ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&client), &size);
            if (n <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_request = QByteArray(buffer, int(n));
            }
            ++m_requests;
            if (!m_answer)
                continue;
            const int forger = ::socket(AF_INET, SOCK_DGRAM, 0);
            const QByteArray forged = BrowserAnswer("ServerName;EVIL;InstanceName;X;tcp;1;;");
            ::sendto(forger, forged.constData(), size_t(forged.size()), 0,
                     reinterpret_cast<sockaddr *>(&client), size);
            ::close(forger);
            for (const QByteArray &datagram : m_answers)
                ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0,
                         reinterpret_cast<sockaddr *>(&client), size);
        }
    }

    QList<QByteArray> m_answers;
    bool m_answer;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    QByteArray m_request;
    std::thread m_thread;
};

} // namespace kv::test
