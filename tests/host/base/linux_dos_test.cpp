// The DOS file functions on real Linux files: the round trip serterm makes,
// DOS handles, and host errors as DOS error codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/base/linux_dos.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::DosAccess;
using platform::DosFunction;
using platform::DosResult;
namespace dos_error = platform::dos_error;

// Each test gets a fresh scratch directory and an open descriptor on it. The LinuxDosFiles under
// test is given only the descriptor, while dir_ lets a test prepare or inspect the same directory
// from the host side.
class LinuxDos : public testing::Test {
protected:
    void SetUp() override {
        fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
    }
    test_support::ScratchDir scratch_{"linux-dos-test"};
    // Must stay declared after scratch_, since members are initialised in declaration order and
    // this one reads scratch_.path.
    fs::path dir_ = scratch_.path;
    int fd_ = -1;
};

TEST_F(LinuxDos, WritesReadsAndDeletesAFile) {
    host::LinuxDosFiles dos(fd_);
    DosResult c = dos.create_file("TEMPFILE.VXO");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value, platform::dos_handle::first_file);
    const std::array<uint8_t, 3> bytes{0x01, 0x0C, 0x00};
    // One byte a call: each write must land after the one before, which the three-byte read below
    // confirms.
    for (uint8_t b : bytes) EXPECT_EQ(dos.write_file(c.value, std::span(&b, 1)), DosResult::success(1));
    std::array<uint8_t, 4> got{};
    // A handle from create_file only writes, just as one opened with DosAccess::read only reads;
    // the wrong direction is access denied, not an invalid handle.
    EXPECT_EQ(dos.read_file(c.value, got), DosResult::failure(dos_error::access_denied));
    EXPECT_TRUE(dos.close_file(c.value).ok());
    EXPECT_EQ(dos.close_file(c.value), DosResult::failure(dos_error::invalid_handle));

    DosResult o = dos.open_file("TEMPFILE.VXO", DosAccess::read);
    ASSERT_TRUE(o.ok());
    // Four bytes are asked for and three exist, so a short read is a success with the count 3; the
    // fourth byte of got keeps its initial zero. At the end of the file the next read succeeds
    // with 0.
    EXPECT_EQ(dos.read_file(o.value, got), DosResult::success(3));
    EXPECT_EQ(got, (std::array<uint8_t, 4>{0x01, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(dos.read_file(o.value, got), DosResult::success(0));
    EXPECT_EQ(dos.write_file(o.value, got), DosResult::failure(dos_error::access_denied));
    EXPECT_TRUE(dos.close_file(o.value).ok());

    EXPECT_TRUE(dos.delete_file("TEMPFILE.VXO").ok());
    EXPECT_FALSE(fs::exists(dir_ / "TEMPFILE.VXO"));
    EXPECT_EQ(dos.delete_file("TEMPFILE.VXO"), DosResult::failure(dos_error::file_not_found));
    EXPECT_EQ(dos.open_file("TEMPFILE.VXO", DosAccess::read), DosResult::failure(dos_error::file_not_found));
}

TEST_F(LinuxDos, NamesAreFilesInTheDirectoryOnly) {
    host::LinuxDosFiles dos(fd_);
    for (const char* name : {"", ".", "..", "sub/FILE", "/etc/passwd"})
        EXPECT_EQ(dos.create_file(name), DosResult::failure(dos_error::path_not_found)) << name;
    fs::create_directory(dir_ / "SUB");
    EXPECT_EQ(dos.open_file("SUB", DosAccess::read), DosResult::failure(dos_error::access_denied));
    EXPECT_EQ(dos.delete_file("SUB"), DosResult::failure(dos_error::access_denied));
    // The temporary stream is destroyed at the end of this statement, so the four bytes are on
    // disk before the link is tried.
    std::ofstream(dir_ / "target") << "keep";
    fs::create_symlink("target", dir_ / "LINK");
    EXPECT_EQ(dos.open_file("LINK", DosAccess::read), DosResult::failure(dos_error::access_denied));
    EXPECT_EQ(dos.create_file("LINK"), DosResult::failure(dos_error::access_denied));
    // Still four bytes: the refused create neither followed the link nor truncated its target.
    EXPECT_EQ(fs::file_size(dir_ / "target"), 4u);
}

TEST_F(LinuxDos, HandlesRunOutAfterFifteenFiles) {
    host::LinuxDosFiles dos(fd_);
    // DOS keeps handles 0 to 4 for its standard devices, so the fifteen files take 5 to 19 and 20
    // is the first number past the table.
    for (int i = 0; i < 15; ++i) {
        DosResult r = dos.create_file("F" + std::to_string(i));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value, platform::dos_handle::first_file + i);
    }
    EXPECT_EQ(dos.create_file("ONE.MOR"), DosResult::failure(dos_error::too_many_open_files));
    // Running out of handles must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(dir_ / "ONE.MOR"));
    EXPECT_TRUE(dos.close_file(9).ok());
    // Handle 9 is the only free one, so the next open has to reuse it.
    EXPECT_EQ(dos.open_file("F0", DosAccess::read), DosResult::success(9));
    // Auxiliary and printer are not attached; handles past the table do not exist.
    for (platform::DosHandle h : {3, 4, 20, 0xFFFF})
        EXPECT_EQ(dos.write_file(h, std::array<uint8_t, 1>{}), DosResult::failure(dos_error::invalid_handle)) << h;
}

TEST(HostErrors, BecomeDosErrorCodes) {
    struct Case {
        int host;
        DosFunction function;
        uint16_t dos;
    };
    // The code depends on the function as well as the host error. ENOENT is 2 when opening or
    // deleting, but 3 when creating, where only the path can be missing; EIO is 29 for write and
    // close, 30 for read and 31 for open.
    for (Case c : {Case{ENOENT, DosFunction::open_file, 2}, Case{ENOENT, DosFunction::delete_file, 2},
                   Case{ENOENT, DosFunction::create_file, 3}, Case{ENOTDIR, DosFunction::open_file, 3},
                   Case{EMFILE, DosFunction::create_file, 4}, Case{ENFILE, DosFunction::open_file, 4},
                   Case{EACCES, DosFunction::create_file, 5}, Case{EPERM, DosFunction::delete_file, 5},
                   Case{ENOSPC, DosFunction::create_file, 5}, Case{EBADF, DosFunction::close_file, 6},
                   Case{EROFS, DosFunction::create_file, 19}, Case{EIO, DosFunction::write_file, 29},
                   Case{EIO, DosFunction::close_file, 29}, Case{EIO, DosFunction::read_file, 30},
                   Case{EIO, DosFunction::open_file, 31}, Case{EXDEV, DosFunction::create_file, 31}})
        EXPECT_EQ(host::dos_error_from_host(c.host, c.function), c.dos) << c.host << " " << int(c.function);
}

}  // namespace
