#pragma once
// A plain HTTP server on 127.0.0.1 that keeps its connections alive. By default it closes
// a connection, unanswered, as soon as a second request has arrived on it: the race of a
// server that ends an idle kept-alive connection just as the client reuses it, made
// certain. endIdleConnections() ends them as servers do at their idle limit.
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brelo {

class KeptAliveServer {
public:
    // Each request the server read in full: on which connection (counted from 0 in the
    // order accepted) and whether it was answered.
    struct Arrival {
        int connection;
        bool answered;
        friend bool operator==(const Arrival&, const Arrival&) = default;
        friend std::ostream& operator<<(std::ostream& out, const Arrival& arrival)
        {
            return out << "connection " << arrival.connection << (arrival.answered ? " answered" : " unanswered");
        }
    };

    enum class Behaviour { closesOnSecondRequest, answersEvery };

    explicit KeptAliveServer(std::string reply, Behaviour behaviour = Behaviour::closesOnSecondRequest);
    ~KeptAliveServer();
    KeptAliveServer(const KeptAliveServer&) = delete;
    KeptAliveServer& operator=(const KeptAliveServer&) = delete;

    // "http://127.0.0.1:PORT" followed by path.
    std::string url(std::string_view path) const;
    std::vector<Arrival> arrivals();
    // Sends each open connection an unasked-for 408 reply and closes it, as many servers
    // do at their idle limit; returns once all are closed.
    void endIdleConnections();

private:
    struct Connection {
        int fd;
        int number;
        std::string buffer;
        int requests = 0;
    };

    void run();
    // False once the connection is to be closed.
    bool serve(Connection& connection);

    std::string m_reply;
    Behaviour m_behaviour;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<Arrival> m_arrivals;
    std::condition_variable m_ended;
    int m_endsAsked = 0;
    int m_endsDone = 0;
    std::thread m_thread;
};

} // namespace brelo
