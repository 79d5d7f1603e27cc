// Reading a FILE the way condrv shows it, from a regular file and from a
// pipe: up to the end-of-file byte, never into a SAUCE record (whether or not
// an end-of-file byte comes first), everything with raw, and the record found
// in the last bytes however long the art in front of it is (on a pipe only
// where no end-of-file byte comes first: nothing after one is read there).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/art/art_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record titled "tall" that counts `art` bytes of data and `comments` comment lines.
Bytes record(size_t art, uint8_t comments = 0) {
    Bytes r(128, ' ');
    const std::string id = "SAUCE00tall";
    std::copy(id.begin(), id.end(), r.begin());
    for (int i = 0; i < 4; ++i) r[90 + i] = uint8_t(art >> (8 * i));
    std::fill(r.begin() + 94, r.end(), 0);
    r[94] = 1, r[95] = 1;
    r[104] = comments;
    std::string date = "20261222";
    std::copy(date.begin(), date.end(), r.begin() + 82);
    return r;
}

Bytes art(size_t n) {
    Bytes a(n);
    for (size_t i = 0; i < n; ++i) a[i] = uint8_t('A' + i % 26);
    return a;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Shown {
    Bytes bytes;
    host::SauceInfo sauce;
    bool ok = false;
};

Shown read_from(int fd, bool raw) {
    Shown s;
    int error = 0;
    s.ok = host::read_art(fd, raw, [&](std::span<const uint8_t> b) { s.bytes.insert(s.bytes.end(), b.begin(), b.end()); },
                          s.sauce, error);
    return s;
}

Shown through_file(const Bytes& input, bool raw) {
    FILE* f = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), f);
    std::fflush(f);
    std::rewind(f);
    Shown s = read_from(fileno(f), raw);
    std::fclose(f);
    return s;
}

// Writes the input into a pipe from a thread of its own. A reader that stops
// early closes its end: the write then fails with EPIPE, the signal it raises
// blocked in that thread alone.
std::thread pipe_writer(const Bytes& input, int fd) {
    return std::thread([&input, fd] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (size_t done = 0; done < input.size();) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fd);
    });
}

Shown through_pipe(const Bytes& input, bool raw) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::thread writer = pipe_writer(input, p[1]);
    Shown s = read_from(p[0], raw);
    close(p[0]);
    writer.join();
    return s;
}

TEST(ArtInput, ShowsTheArtAndFindsItsRecordFromFilesAndPipes) {
    const Bytes eof{0x1A};
    Bytes comment = join({Bytes{'C', 'O', 'M', 'N', 'T'}, Bytes(64, 'c')});
    const Bytes small = art(3000), tall = art(300000);
    struct Case {
        const char* name;
        Bytes input;
        bool raw;
        Bytes shown;
        host::SauceStatus status;
        bool pipe_finds_record = true;  // nothing after the end-of-file byte is read from a pipe
    } cases[] = {
        {"art, end-of-file byte, record", join({small, eof, record(3000)}), false, small, host::SauceStatus::ok,
         false},
        {"a record with no end-of-file byte in front", join({small, record(3000)}), false, small,
         host::SauceStatus::ok},
        {"a comment block before the record", join({small, eof, comment, record(3000, 1)}), false, small,
         host::SauceStatus::ok, false},
        {"raw shows every byte", join({small, eof, record(3000)}), true, join({small, eof, record(3000)}),
         host::SauceStatus::ok},
        {"art longer than the bytes held back", join({tall, eof, record(300000)}), false, tall,
         host::SauceStatus::ok, false},
        {"a record with no end-of-file byte after tall art", join({tall, record(300000)}), false, tall,
         host::SauceStatus::ok},
        {"no record", small, false, small, host::SauceStatus::none},
        {"raw, no record", join({small, eof, small}), true, join({small, eof, small}), host::SauceStatus::none},
        {"a record far past the end-of-file byte", join({small, eof, tall, record(303001)}), false, small,
         host::SauceStatus::ok, false},
    };
    for (const Case& c : cases) {
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pipe ? " (pipe)" : " (file)"));
            Shown s = pipe ? through_pipe(c.input, c.raw) : through_file(c.input, c.raw);
            ASSERT_TRUE(s.ok);
            EXPECT_EQ(s.bytes.size(), c.shown.size());
            EXPECT_TRUE(s.bytes == c.shown);
            host::SauceStatus want = pipe && !c.pipe_finds_record ? host::SauceStatus::none : c.status;
            EXPECT_EQ(s.sauce.status, want);
            if (want == host::SauceStatus::ok) {
                EXPECT_EQ(s.sauce.record.title, "tall");
                // The record's file size is measured against the file from its start, however little was held.
                EXPECT_TRUE(s.sauce.notes.empty()) << s.sauce.notes.front();
            }
        }
    }
}

TEST(ArtInput, OnlyTheRecordForInfo) {
    const Bytes input = join({art(300000), Bytes{0x1A}, record(300000)});
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        FILE* f = nullptr;
        int fd = p[0];
        std::thread writer;
        if (pipe) {
            writer = pipe_writer(input, p[1]);
        } else {
            close(p[1]);
            f = std::tmpfile();
            std::fwrite(input.data(), 1, input.size(), f);
            std::fflush(f);
            fd = fileno(f);
        }
        host::SauceInfo sauce;
        int error = 0;
        ASSERT_TRUE(host::read_sauce_of(fd, sauce, error));
        EXPECT_EQ(sauce.status, host::SauceStatus::ok);
        EXPECT_EQ(sauce.record.title, "tall");
        EXPECT_TRUE(sauce.notes.empty()) << sauce.notes.front();
        if (writer.joinable()) writer.join();
        close(p[0]);
        if (f) std::fclose(f);
    }
}

}  // namespace
