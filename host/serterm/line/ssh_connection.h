// An ssh session to a host: a login shell on a pseudo-terminal of the text
// area's size with TERM=ansi, its bytes read and written without blocking
// over the connection's socket (libssh).
//
// Opening connects (TcpConnector: IPv4 and IPv6, 10 seconds an address),
// checks the server's key against the user's known_hosts file in OpenSSH's
// format (hashed entries too) and logs in. The ssh folder is $HOME/.ssh
// (libssh would take the home folder from the password file); ~/.ssh/config
// is not read, so the address given is the host reached.
//   - A key known_hosts does not hold is refused with its fingerprint and the
//     option that accepts it; with accept_new_host_key it is added to
//     known_hosts (as OpenSSH's StrictHostKeyChecking=accept-new does). A key
//     other than the one known_hosts holds for the host, or one of another
//     type, is refused always, whatever the options say.
//   - The login tries the agent (SSH_AUTH_SOCK), the identity file given,
//     the user's default keys (id_ed25519, id_ecdsa, id_rsa in the ssh
//     folder), then keyboard-interactive and password, these asked on the
//     user's terminal (TerminalPrompt) when there is one to ask on; answers
//     are never echoed, logged or kept.
// Every failure is one line: "cannot connect to HOST port P: Connection
// refused", "HOST port P: authentication failed (the server takes publickey)".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/serterm/line/tcp_connect.h"

namespace host::serterm {

class TerminalPrompt;

// Where an ssh: line leads: [USER@]HOST[:PORT].
struct SshTarget {
    std::string user;  // empty: the local user's name
    NetAddress net;    // port 22 unless given
    // "[USER@]HOST:PORT", IPv6 addresses in brackets.
    std::string text() const;
};

inline constexpr std::string_view ssh_default_port = "22";

// Parses [USER@]HOST[:PORT]; false with a one-line text as parse_net_address,
// or on an empty user name.
bool parse_ssh_target(std::string_view text, SshTarget& out, std::string& error);

struct SshOptions {
    std::string identity;  // a private key file to try (--identity); empty for none
    bool accept_new_host_key = false;
    uint16_t cols = 80, rows = 24;  // the pseudo-terminal's size
    // Where passwords and passphrases are asked; null: nothing is asked.
    TerminalPrompt* prompt = nullptr;
    std::chrono::milliseconds timeout{10000};
};

// The ssh folder: $HOME/.ssh.
std::string ssh_folder();

class SshConnection {
public:
    static std::unique_ptr<SshConnection> open(const SshTarget& target, const SshOptions& options,
                                               std::string& error);
    // The same on a socket already connected to the target's address, which
    // the session owns from now on (closed on failure too).
    static std::unique_ptr<SshConnection> open_on(int socket, const SshTarget& target, const SshOptions& options,
                                                  std::string& error);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    // The connection's socket, to wait on; libssh owns it.
    int fd() const;

    enum class Status { Data, Empty, Closed };
    struct Read {
        Status status = Status::Empty;
        size_t count = 0;
    };
    // The shell's output, at most buf.size() bytes; Closed once the session
    // has ended (ended() says how).
    Read read(std::span<uint8_t> buf);
    // Bytes for the shell, as many as the server's window takes now.
    size_t write(std::span<const uint8_t> bytes);
    // Bytes libssh holds that the socket has not taken yet.
    bool output_pending() const { return unflushed_; }
    void flush();
    // Received bytes (or the end) that wait inside libssh, not in the socket.
    bool input_pending();
    // Whether a write now would take nothing: the server's window is shut.
    bool window_shut();
    // The pseudo-terminal's new size (a window change).
    void resize(uint16_t cols, uint16_t rows);

    bool closed() const { return closed_; }
    // How the session ended: "session ended", "session ended with status 3",
    // "connection lost (...)"; empty while it is open.
    const std::string& ended() const { return ended_; }
    // The shell's exit status, once the session ended with one.
    std::optional<int> exit_status() const { return exit_status_; }

private:
    SshConnection() = default;
    bool fail(std::string& error, const std::string& what);
    bool check_host_key(const SshTarget& target, const SshOptions& options, std::string& error);
    bool authenticate(const SshTarget& target, const SshOptions& options, std::string& error);
    void finish(const std::string& why);

    struct Handles;
    std::unique_ptr<Handles> h_;
    bool closed_ = false;
    bool unflushed_ = false;
    std::string ended_;
    std::optional<int> exit_status_;
};

}  // namespace host::serterm
