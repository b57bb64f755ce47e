#pragma once

// A terminal written for one test. It listens on 127.0.0.1 (a free port), takes one connection at a
// time, and hands every request to the test's script, which answers as it likes: correctly, late,
// wrongly or not at all. It runs in a thread of its own because the link under test blocks the
// test's thread while it waits for answers.

#include "terminal_sdk/protocol/messages.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QTcpSocket;

namespace pairvane::testing {

class HostileTerminal {
public:
    // One request and the means to answer it.
    class Turn {
    public:
        const protocol::Frame& request;

        // The reply a correct terminal would send: same command and sequence.
        void reply(std::uint16_t status = 0, const std::string& text = {});
        // True once all of `bytes` has left; false when the client stopped taking them for a
        // second or hung up.
        bool send(const protocol::Bytes& bytes);
        void hangUp();
        // Waits like a slow terminal; false once the terminal is being stopped.
        bool pause(std::chrono::milliseconds time);

    private:
        friend class HostileTerminal;
        Turn(const protocol::Frame& r, QTcpSocket& s, HostileTerminal& t)
            : request(r), socket_(s), terminal_(t) {}
        QTcpSocket& socket_;
        HostileTerminal& terminal_;
        bool hungUp_ = false;
    };
    using Script = std::function<void(Turn&)>;

    // OK to everything, with the text "1" where an OK reply carries one.
    static void answerEverything(Turn& turn);

    explicit HostileTerminal(Script script = answerEverything);
    ~HostileTerminal();

    std::uint16_t port() const { return port_; }

    // What happened so far, in order: "N:COMMAND:SEQUENCE" for each request on the Nth connection,
    // and "N:closed" when the client closed that connection.
    std::vector<std::string> log() const;
    std::vector<protocol::Frame> requests() const;
    // Waits up to `time` for `entry` to appear in the log.
    bool waitForLog(const std::string& entry, std::chrono::milliseconds time) const;

private:
    void run(std::promise<std::uint16_t> port);
    void serve(QTcpSocket& socket, int connection);
    void record(std::string entry, const protocol::Frame* frame);

    Script script_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::string> log_;
    std::vector<protocol::Frame> requests_;
    std::thread thread_;
};

}  // namespace pairvane::testing
