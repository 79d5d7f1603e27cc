// The transport of an ssh: line: a login shell on an ssh server behind the modeled UART
// (SshConnection), every byte both ways unchanged, the pseudo-terminal told
// each change of the text area's size.
//
// With --reconnect a session that has ended is made again: the connection is
// stepped without waiting, as a network line's is; once it is made, the
// handshake and the login run at once (on a host that answers, a moment),
// with what needs no question (the agent, the keys), since the screen is
// taken by then; a server that refuses that login is asked again only after
// login_retry. A new shell is started; the old one is gone.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/serterm/line/line.h"
#include "host/serterm/line/ssh_connection.h"
#include "host/serterm/line/transport.h"
#include "host/serterm/line/terminal_prompt.h"

namespace host::serterm {

class SshTransport : public Transport {
public:
    // Connects and logs in (this waits: it is done before the screen is
    // taken); nullptr with the one-line error on failure. The line's name is
    // "ssh:[USER@]HOST:PORT".
    static std::unique_ptr<SshTransport> open(const SshTarget& target, SshOptions options, std::string& error);

    ReadResult read_some(std::span<uint8_t> buf) override;
    size_t write_some(std::span<const uint8_t> bytes) override;
    // Waits for the server's window as well as for the socket.
    bool write_all(std::span<const uint8_t> bytes, int timeout_ms) override;
    bool output_pending() const override;
    void send_pending() override;
    bool input_pending() const override;
    void apply_text_area(uint16_t cols, uint16_t rows) override;
    // Nothing when the shell ended by itself with status 0.
    std::string end_report() const override;
    bool can_reopen() const override { return true; }
    bool reopen(std::string& why) override;
    std::string reopen_target() const override { return target_.net.text(); }

private:
    SshTransport() = default;
    std::string ended(int err) override;
    // The descriptor the main loop waits on, for the connection's socket.
    bool watch(std::string& error);
    std::unique_ptr<SshConnection> connection_;
    std::unique_ptr<TcpConnector> connector_;
    SshTarget target_;
    SshOptions options_;  // without a prompt, for a reconnection
    // After a login that failed on a reconnection, the next one waits this long.
    static constexpr std::chrono::seconds login_retry{10};
    std::chrono::steady_clock::time_point next_login_{};
    std::string last_refusal_;
};

// An ssh: address's line, with the options given (identity, host keys, size).
std::unique_ptr<Line> open_ssh_line(const LineAddress& address, const SshOptions& options, std::string& error);

}  // namespace host::serterm
