/*
 * Runs one login shell over libssh. open_on() goes through the handshake, the host key check, the
 * login and the start of the shell with calls that may wait, then switches the session to
 * non-blocking for read(), write() and flush(). The end of a session is recorded in read(),
 * through finish(); once closed_ is set the calls that move data do nothing, so a caller has to
 * keep reading to learn of an end. flush() keeps unflushed_ up to date, which tells the caller
 * whether to wait for room in the socket.
 */
#include "host/serterm/line/ssh_connection.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/base/unique_fd.h"
#include "host/serterm/line/terminal_prompt.h"

namespace host::serterm {

namespace {

// Longest answer to a password or keyboard-interactive question.
constexpr size_t answer_size = 1024;
constexpr int password_tries = 3;

// The port as a number (a service name looked up).
std::optional<int> port_number(const std::string& port) {
    if (!port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::atoi(port.c_str());
    servent* s = getservbyname(port.c_str(), "tcp");
    if (!s) return std::nullopt;
    // s_port holds the port in network byte order inside an int, so it is cut to 16 bits before
    // the swap.
    return ntohs(static_cast<uint16_t>(s->s_port));
}

// Asks a key's passphrase on the user's terminal, for libssh.
int ask_passphrase(const char* prompt, char* buf, size_t len, int echo, int, void* userdata) {
    auto* p = static_cast<TerminalPrompt*>(userdata);
    // -1 tells libssh that there is no passphrase, so an encrypted key fails instead of waiting
    // for an answer. This is the way taken on a reconnection, which has no prompt.
    if (!p || !p->available() || len == 0) return -1;
    return p->ask(prompt, echo != 0, std::span<char>(buf, len)) ? 0 : -1;
}

// Names the methods whose bits are set, for the error text: the public key and password bits give
// "publickey, password".
std::string methods_text(int methods) {
    std::string t;
    auto add = [&](int bit, const char* name) {
        if (methods & bit) t += (t.empty() ? "" : ", ") + std::string(name);
    };
    add(SSH_AUTH_METHOD_PUBLICKEY, "publickey");
    add(SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive");
    add(SSH_AUTH_METHOD_PASSWORD, "password");
    add(SSH_AUTH_METHOD_HOSTBASED, "hostbased");
    add(SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic");
    return t.empty() ? "nothing this program offers" : t;
}

}  // namespace

// Owns what libssh allocates for the connection. It is defined here so that the header needs no
// libssh types.
struct SshConnection::Handles {
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    // libssh keeps a pointer to this structure, not a copy, so it has to live as long as the
    // session.
    ssh_callbacks_struct callbacks{};
    // The channel goes first, since it belongs to the session and must not be touched once that is
    // freed. Either may be null when opening failed halfway.
    ~Handles() {
        if (channel) {
            if (ssh_channel_is_open(channel)) ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        if (session) {
            ssh_disconnect(session);
            ssh_free(session);
        }
    }
};

std::string SshTarget::text() const { return (user.empty() ? "" : user + "@") + net.text(); }

// Splits at the last @, so a user name may hold one itself: a@b@host gives the user a@b and the
// host "host". The result is built in a local, and out is left as it was on failure.
bool parse_ssh_target(std::string_view text, SshTarget& out, std::string& error) {
    SshTarget t;
    size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        t.user = std::string(text.substr(0, at));
        text.remove_prefix(at + 1);
        if (t.user.empty()) {
            error = "no user name before the @";
            return false;
        }
    }
    if (!parse_net_address(text, ssh_default_port, t.net, error)) return false;
    out = std::move(t);
    return true;
}

std::string ssh_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the password file is asked then.
    if (home && home[0]) return std::string(home) + "/.ssh";
    passwd* pw = getpwuid(getuid());
    return std::string(pw && pw->pw_dir ? pw->pw_dir : "") + "/.ssh";
}

// Defaulted here and not in the header, because the unique_ptr needs the complete Handles to
// delete it.
SshConnection::~SshConnection() = default;

int SshConnection::fd() const { return h_ && h_->session ? ssh_get_fd(h_->session) : -1; }

// Returns false so that a check can set its error and leave in one statement.
bool SshConnection::fail(std::string& error, const std::string& what) {
    error = what;
    return false;
}

std::unique_ptr<SshConnection> SshConnection::open(const SshTarget& target, const SshOptions& options,
                                                   std::string& error) {
    int fd = connect_tcp(target.net, error, options.timeout);
    if (fd < 0) return nullptr;
    return open_on(fd, target, options, error);
}

std::unique_ptr<SshConnection> SshConnection::open_on(int fd, const SshTarget& target, const SshOptions& options,
                                                      std::string& error) {
    // Closes the descriptor on the returns before release(); after that it is libssh's.
    UniqueFd socket(fd);
    std::unique_ptr<SshConnection> c(new SshConnection);
    c->h_ = std::make_unique<Handles>();
    Handles& h = *c->h_;
    std::optional<int> port = port_number(target.net.port);
    if (!port) {
        c->fail(error, "unknown service name " + target.net.port);
        return nullptr;
    }
    h.session = ssh_new();
    if (!h.session) {
        error = "cannot start an ssh session";
        return nullptr;
    }
    ssh_session s = h.session;
    std::string folder = ssh_folder();
    // libssh takes whole seconds: 10000 ms become 10, and 500 ms, which would be cut to 0, become
    // 1.
    long timeout_s = std::max<long>(1, static_cast<long>(options.timeout.count() / 1000));
    bool no_config = false;
    ssh_options_set(s, SSH_OPTIONS_SSH_DIR, folder.c_str());
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, (folder + "/known_hosts").c_str());
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no_config);
    // The socket is connected already, so the host and the port serve to name the server, above
    // all to find its entry in known_hosts.
    ssh_options_set(s, SSH_OPTIONS_HOST, target.net.host.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &*port);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout_s);
    if (!target.user.empty()) ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str());
    h.callbacks.userdata = options.prompt;
    h.callbacks.auth_function = ask_passphrase;
    // Fills in the structure's size, which libssh checks, so it comes before ssh_set_callbacks.
    ssh_callbacks_init(&h.callbacks);
    ssh_set_callbacks(s, &h.callbacks);

    socket_t sock = socket.release();
    ssh_options_set(s, SSH_OPTIONS_FD, &sock);  // libssh closes it
    if (ssh_connect(s) != SSH_OK) {
        c->fail(error, std::string("ssh handshake failed: ") + ssh_get_error(s));
        return nullptr;
    }
    // The order matters: the login runs only once the host key is accepted, so no password or
    // answer goes to a server that failed the check.
    if (!c->check_host_key(target, options, error) || !c->authenticate(target, options, error)) return nullptr;

    h.channel = ssh_channel_new(s);
    if (!h.channel || ssh_channel_open_session(h.channel) != SSH_OK ||
        ssh_channel_request_pty_size(h.channel, "ansi", options.cols, options.rows) != SSH_OK ||
        ssh_channel_request_shell(h.channel) != SSH_OK) {
        c->fail(error, std::string("cannot start a shell: ") + ssh_get_error(s));
        return nullptr;
    }
    // From here on calls return at once. The steps above rely on blocking mode, as none of them
    // handles SSH_AGAIN.
    ssh_set_blocking(s, 0);
    h.callbacks.userdata = nullptr;  // the prompt was the caller's, for the login only
    return c;
}

// Gathers the key's type and fingerprint for the messages, then lets libssh compare the session's
// key with known_hosts. A failure to get the fingerprint changes the text alone, not the verdict.
bool SshConnection::check_host_key(const SshTarget& target, const SshOptions& options, std::string& error) {
    ssh_session s = h_->session;
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK) return fail(error, "the server sent no host key");
    unsigned char* hash = nullptr;
    size_t hash_len = 0;
    // The name may be null for a type libssh cannot name, and a std::string must not be built from
    // null.
    std::string type = ssh_key_type_to_char(ssh_key_type(key)) ? ssh_key_type_to_char(ssh_key_type(key)) : "unknown";
    std::string fingerprint = "(none)";
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) == 0) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len);
        if (text) fingerprint = text;
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    std::string known_hosts = ssh_folder() + "/known_hosts";
    // The form known_hosts and ssh-keygen -R use: the bare host for port 22, and [host]:2222 for
    // port 2222.
    std::string named = target.net.port == ssh_default_port ? target.net.host
                                                            : "[" + target.net.host + "]:" + target.net.port;
    std::string the_key = "the server's " + type + " key " + fingerprint;
    switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK: return true;
    case SSH_KNOWN_HOSTS_CHANGED:
        return fail(error, "WARNING: the host key has CHANGED: " + the_key + " is not the key " + known_hosts +
                               " holds for " + named +
                               "; someone may be listening in, or the server has a new key. Refused: if the new key "
                               "is right, remove the old one with ssh-keygen -R '" + named + "'");
    case SSH_KNOWN_HOSTS_OTHER:
        return fail(error, "WARNING: " + the_key + " is of another type than the key " + known_hosts +
                               " holds for " + named +
                               "; someone may be listening in. Refused: if the new key is right, remove the old one "
                               "with ssh-keygen -R '" + named + "'");
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        // Both an unknown host and a missing known_hosts file come here, and this is the one place
        // where the option counts; the cases above have returned before it is looked at.
        if (!options.accept_new_host_key)
            return fail(error, the_key + " is not known (not in " + known_hosts +
                                   "); if that is the server's key, run serterm again with --accept-new-host-key to "
                                   "add it");
        // A key that cannot be written down is refused as well, although the user accepted new
        // keys.
        if (ssh_session_update_known_hosts(s) != SSH_OK)
            return fail(error, "cannot add the host key to " + known_hosts + ": " + ssh_get_error(s));
        return true;
    case SSH_KNOWN_HOSTS_ERROR: break;
    }
    return fail(error, "cannot check the host key against " + known_hosts + ": " + ssh_get_error(s));
}

// Tries the methods from the least trouble for the user to the most and returns at the first
// success. A method that fails falls through to the next; a question left unanswered ends the
// login at once.
bool SshConnection::authenticate(const SshTarget& target, const SshOptions& options, std::string& error) {
    ssh_session s = h_->session;
    // The request without credentials has to come first: the server's answer to it carries the
    // list of methods that ssh_userauth_list gives. A server that needs no login lets the user in
    // here.
    int rc = ssh_userauth_none(s, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) return fail(error, std::string("login failed: ") + ssh_get_error(s));
    int methods = ssh_userauth_list(s, nullptr);
    char* user_name = nullptr;
    ssh_options_get(s, SSH_OPTIONS_USER, &user_name);
    // Read back from the session, because libssh fills in the local name when the target gave
    // none; the password question and the final error show it.
    std::string user = user_name ? user_name : target.user;
    ssh_string_free_char(user_name);
    // Null both without a prompt and with one that has no terminal, so the steps below have one
    // case to test.
    TerminalPrompt* prompt = options.prompt && options.prompt->available() ? options.prompt : nullptr;

    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        if (std::getenv("SSH_AUTH_SOCK") && ssh_userauth_agent(s, nullptr) == SSH_AUTH_SUCCESS) return true;
        auto try_key = [&](const std::string& path, bool must) {
            // The public half first, where there is one, so that a passphrase
            // is asked only for a key the server would take.
            ssh_key pub = nullptr;
            // A default key whose public half is refused ends here without a passphrase being
            // asked. The key named by the user (must) goes on to its private half even so. Without
            // a readable .pub file the private key is tried directly.
            if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &pub) == SSH_OK) {
                int offered = ssh_userauth_try_publickey(s, nullptr, pub);
                ssh_key_free(pub);
                if (offered != SSH_AUTH_SUCCESS && !must) return false;
            }
            ssh_key key = nullptr;
            if (ssh_pki_import_privkey_file(path.c_str(), nullptr, ask_passphrase, prompt, &key) != SSH_OK) return false;
            int r = ssh_userauth_publickey(s, nullptr, key);
            ssh_key_free(key);
            return r == SSH_AUTH_SUCCESS;
        };
        if (!options.identity.empty() && try_key(options.identity, true)) return true;
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            std::string path = ssh_folder() + "/" + name;
            if (std::filesystem::exists(path) && try_key(path, false)) return true;
        }
    }
    if (prompt && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        rc = ssh_userauth_kbdint(s, nullptr, nullptr);
        // A server may ask in several rounds. SSH_AUTH_INFO means that questions wait; the call at
        // the end of the loop sends the answers and brings the next round or the verdict. A round
        // may have no questions, and is then answered with none.
        while (rc == SSH_AUTH_INFO) {
            for (const char* text : {ssh_userauth_kbdint_getname(s), ssh_userauth_kbdint_getinstruction(s)})
                if (text && *text) {
                    prompt->say(text);
                    prompt->say("\n");
                }
            int n = ssh_userauth_kbdint_getnprompts(s);
            for (int i = 0; i < n; ++i) {
                char echo = 0;
                const char* question = ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
                std::array<char, answer_size> answer{};
                bool given = prompt->ask(question ? question : "", echo != 0, answer);
                if (given) ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answer.data());
                // libssh has made its own copy of the answer, so the buffer is cleared right away,
                // before the return for a cancelled question too.
                TerminalPrompt::wipe(answer);
                if (!given) return fail(error, "login cancelled");
            }
            rc = ssh_userauth_kbdint(s, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS) return true;
    }
    if (prompt && (methods & SSH_AUTH_METHOD_PASSWORD)) {
        for (int i = 0; i < password_tries; ++i) {
            std::array<char, answer_size> password{};
            if (!prompt->ask(user + "@" + target.net.host + "'s password: ", false, password)) {
                TerminalPrompt::wipe(password);
                return fail(error, "login cancelled");
            }
            rc = ssh_userauth_password(s, nullptr, password.data());
            TerminalPrompt::wipe(password);
            if (rc == SSH_AUTH_SUCCESS) return true;
            // An error, unlike a refusal, means that the exchange itself failed, so asking for
            // another password would be of no use.
            if (rc == SSH_AUTH_ERROR) break;
            prompt->say("Permission denied, please try again.\n");
        }
    }
    return fail(error, "authentication as " + user + " failed (the server takes " + methods_text(methods) +
                           (prompt ? "" : "; no terminal to ask a password on") + ")");
}

// Called from read() alone, which returns early once closed_ is set, so the first reason stays.
void SshConnection::finish(const std::string& why) {
    closed_ = true;
    ended_ = why;
}

// Hands out waiting output before it looks for an end, so the shell's last bytes arrive ahead of
// Closed. An empty buffer gives Empty without asking libssh.
SshConnection::Read SshConnection::read(std::span<uint8_t> buf) {
    if (closed_) return {Status::Closed, 0};
    if (buf.empty()) return {Status::Empty, 0};
    ssh_channel ch = h_->channel;
    // libssh counts in 32 bits; a larger buffer is filled only in part.
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(buf.size(), UINT32_MAX));
    // Ordinary output first, then the error stream; both go to the caller as one stream. The end
    // of a stream is a negative result other than SSH_ERROR, so it passes through to the tests
    // below.
    for (int is_stderr : {0, 1}) {
        int n = ssh_channel_read_nonblocking(ch, buf.data(), want, is_stderr);
        if (n > 0) return {Status::Data, static_cast<size_t>(n)};
        if (n == SSH_ERROR) {
            finish(std::string("connection lost (") + ssh_get_error(h_->session) + ")");
            return {Status::Closed, 0};
        }
    }
    if (ssh_channel_is_closed(ch) || ssh_channel_is_eof(ch)) {
        // The status is asked for only on a closed channel, and -1 stands for none. Status 3 gives
        // "session ended with status 3"; 0 is stored, but the text stays plain.
        int status = ssh_channel_is_closed(ch) ? ssh_channel_get_exit_status(ch) : -1;
        if (status >= 0) exit_status_ = status;
        finish(status > 0 ? "session ended with status " + std::to_string(status) : std::string("session ended"));
        return {Status::Closed, 0};
    }
    // The connection can go without the channel having been closed; this catches that case.
    if (ssh_get_status(h_->session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) {
        finish("connection closed by the remote host");
        return {Status::Closed, 0};
    }
    return {Status::Empty, 0};
}

// Takes at most what the window allows: 300 bytes against a window of 100 give 100, and the caller
// offers the rest again. 0 can mean a shut window, a closed session or a failed write; a caller
// tells them apart by closed() and by reading.
size_t SshConnection::write(std::span<const uint8_t> bytes) {
    if (closed_ || bytes.empty()) return 0;
    uint32_t window = ssh_channel_window_size(h_->channel);
    size_t n = std::min<size_t>(bytes.size(), window);
    int r = n ? ssh_channel_write(h_->channel, bytes.data(), static_cast<uint32_t>(n)) : 0;
    if (n == 0) {
        // A shut window opens with a message from the server: take it in.
        ssh_channel_poll(h_->channel, 0);
    }
    // Also after a write that took nothing, so older output still moves on and unflushed_ is
    // current when the caller decides what to wait for.
    flush();
    return r > 0 ? static_cast<size_t>(r) : 0;
}

void SshConnection::flush() {
    if (closed_) return;
    // A timeout of 0 sends what the socket takes now; SSH_AGAIN means that some is left, and the
    // caller has to call again when there is room.
    unflushed_ = ssh_blocking_flush(h_->session, 0) == SSH_AGAIN;
}

bool SshConnection::input_pending() {
    if (closed_) return false;
    int n = ssh_channel_poll(h_->channel, 0);
    // An end or an error counts as pending too, so that the caller goes on to read() and finds
    // out; a wait on the socket alone might not wake for what libssh has already taken in. The
    // second poll asks the error stream, which read() also delivers.
    return n > 0 || n == SSH_EOF || n == SSH_ERROR || ssh_channel_poll(h_->channel, 1) > 0;
}

bool SshConnection::window_shut() { return !closed_ && ssh_channel_window_size(h_->channel) == 0; }

void SshConnection::resize(uint16_t cols, uint16_t rows) {
    if (!closed_) ssh_channel_change_pty_size(h_->channel, cols, rows);
}

}  // namespace host::serterm
