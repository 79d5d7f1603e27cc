#include "host/serterm/line/terminal_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/text/printable.h"

namespace host::serterm {

namespace {

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

TerminalPrompt::TerminalPrompt(const char* path) {
    fd_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0 && !isatty(fd_)) {
        ::close(fd_);
        fd_ = -1;
    }
}

TerminalPrompt::~TerminalPrompt() {
    if (fd_ >= 0) ::close(fd_);
}

void TerminalPrompt::wipe(std::span<char> secret) { explicit_bzero(secret.data(), secret.size()); }

void TerminalPrompt::say(std::string_view text) {
    if (fd_ < 0) return;
    std::string shown;
    size_t start = 0;
    // Line by line, so that the server's newlines stay newlines.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        shown += host::printable(std::string(line));
        if (end == std::string_view::npos) break;
        shown += "\r\n";
        start = end + 1;
    }
    write_all(fd_, shown);
}

bool TerminalPrompt::ask(std::string_view prompt, bool echo, std::span<char> answer) {
    if (fd_ < 0 || answer.empty()) return false;
    answer[0] = '\0';
    // Signals that would end the program wait until the terminal is back.
    sigset_t hold, saved;
    sigemptyset(&hold);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&hold, s);
    sigprocmask(SIG_BLOCK, &hold, &saved);
    termios before{};
    bool have_settings = tcgetattr(fd_, &before) == 0;
    if (have_settings) {
        termios t = before;
        // Read byte by byte: Ctrl-C and Ctrl-D are read as bytes, not signals.
        t.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
        t.c_iflag |= ICRNL;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSAFLUSH, &t);
    }
    say(prompt);
    size_t len = 0;
    bool ok = false;
    for (;;) {
        char c;
        ssize_t n = ::read(fd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == 0x03 || c == 0x04) break;  // end, Ctrl-C, Ctrl-D: cancelled
        if (c == '\n' || c == '\r') {
            ok = true;
            break;
        }
        if (c == 0x7F || c == 0x08) {
            if (len > 0) {
                --len;
                if (echo) write_all(fd_, "\b \b");
            }
            continue;
        }
        if (c == 0x15) {  // Ctrl-U: start again
            if (echo)
                for (; len > 0; --len) write_all(fd_, "\b \b");
            len = 0;
            continue;
        }
        if (len + 1 >= answer.size()) break;  // too long for the buffer: refused, never cut short
        answer[len++] = c;
        if (echo) write_all(fd_, std::string_view(&c, 1));
    }
    if (!ok) {
        len = 0;
        tcflush(fd_, TCIFLUSH);  // the rest of a refused line is not the next answer
    }
    wipe(answer.subspan(len));
    answer[len] = '\0';
    write_all(fd_, "\r\n");
    if (have_settings) tcsetattr(fd_, TCSAFLUSH, &before);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return ok;
}

}  // namespace host::serterm
