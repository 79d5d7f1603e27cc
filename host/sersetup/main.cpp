// sersetup on Linux: the program's arguments, joined by single blanks, are the
// command tail DOS would have handed over; the settings file is written in
// the current directory through the Linux DOS file functions.
//
// Only an argument that is exactly --help, -h or --version is an option, so
// any other text, "-9600" included, reaches the speed and port readers.
#include <csignal>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "common/settings_record.h"
#include "host/base/linux_dos.h"
#include "dos/sersetup/sersetup.h"

namespace {

std::string footer() {
    std::string s =
        "Writes the 4-byte settings record (port index, baud-rate divisor low and high byte,\n"
        "line control 3) to " + std::string(common::settings_file_name) +
        " in the current directory, one byte per write, and\n"
        "prints nothing on success. Words are separated by characters of code 0x20 and below;\n"
        "words after the second are ignored. The divisor is 115200 / SPEED.\n"
        "\n"
        "Exit status:\n"
        "  0    the file has been written and closed\n"
        "  N    the DOS error code of the create, write or close that failed\n"
        "  101  a write stored less than asked: disk full, quota or file-size limit\n"
        "  200  the speed gives no divisor (0, missing, or not a number);\n"
        "       the file then holds the port byte alone\n"
        "\n"
        "Host errors and the DOS error codes they give:\n";
    for (const host::HostErrorRow& row : host::host_error_table) {
        std::string_view text = platform::dos_error_text(row.dos_error);
        s += "  " + std::string(row.host_name) + std::string(14 - row.host_name.size(), ' ') +
             std::to_string(row.dos_error) + (row.dos_error < 10 ? "   " : "  ") + std::string(text) + "\n";
    }
    s += "  any other     31  general failure\n"
         "Exceptions: ENOENT on create gives 3 (path not found); EIO gives 29 (write fault)\n"
         "on write and close, 30 (read fault) on read; ENOSPC, EDQUOT and EFBIG on write are\n"
         "the short write (101). A symbolic link, FIFO, device or directory named\n" +
         std::string(common::settings_file_name) + " gives 5 (access denied) and is left alone.";
    return s;
}

// --help and --version, through the argument parser; the parser never sees the real words.
int show_option(const char* program, const char* option) {
    CLI::App app{"sersetup: writes the line speed and serial port for serterm.", "sersetup"};
    app.set_version_flag("--version", "sersetup 0.1.0");
    app.footer(footer());
    std::string speed, port;
    app.add_option("SPEED", speed, "line speed in bits per second (decimal, or $ and hex)");
    app.add_option("PORT", port, "serial port number, 1 to 4 for COM1 to COM4");
    const char* argv[] = {program, option};
    try {
        app.parse(2, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h" || a == "--version") return show_option(argv[0], argv[i]);
    }

    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }

    // A write past the file-size limit then fails like one on a full disk
    // instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    host::LinuxDosFiles files;
    host::LinuxDosProcess process;
    return sersetup::run(files, process, tail);
}
