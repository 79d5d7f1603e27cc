// The link to a pty line's far end (--pty-link) and the list of serial
// devices (--list), on files the tests make.
#include "host/serterm/pty_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/serterm/line/serial_devices.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace host::serterm;
namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    static std::string target_of(const fs::path& p) {
        std::error_code ec;
        fs::path t = fs::read_symlink(p, ec);
        return ec ? std::string("<no link>") : t.string();
    }
    test_support::ScratchDir scratch{"serterm-link"};
    fs::path dir = scratch.path;
};

TEST_F(HostFiles, PtyLinkPointsAtTheFarEndAndGoesWithTheProgram) {
    fs::path link = dir / "line";
    std::string error;
    {
        auto l = PtyLink::make(link, "/dev/pts/7", error);
        ASSERT_TRUE(l) << error;
        EXPECT_EQ(target_of(link), "/dev/pts/7");
    }
    // symlink_status looks at the link itself; a check that follows it would also report nothing
    // for a link whose target is missing.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << "removed when it goes";

    // A link left behind by an earlier run is replaced.
    fs::create_symlink("/dev/pts/99", link);
    {
        auto l = PtyLink::make(link, "/dev/pts/8", error);
        ASSERT_TRUE(l) << error;
        EXPECT_EQ(target_of(link), "/dev/pts/8");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
        // Another program put its own link there since: that one is kept.
        fs::remove(link);
        // l is still alive here, so its destructor meets a link to /dev/pts/55 where it had made
        // one to /dev/pts/8.
        fs::create_symlink("/dev/pts/55", link);
    }
    EXPECT_EQ(target_of(link), "/dev/pts/55");

    // The signal path removes every live link.
    fs::remove(link);
    auto l = PtyLink::make(link, "/dev/pts/9", error);
    ASSERT_TRUE(l) << error;
    // l outlives this call, so the link's absence below comes from the call and not from the
    // destructor.
    PtyLink::remove_all_noted();
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

// Only a link an earlier run could have left (to /dev/pts/N) is replaced;
// whatever else is at the path is refused and left as it was.
TEST_F(HostFiles, PtyLinkLeavesAnythingButALeftLinkAlone) {
    std::ofstream(dir / "precious") << "keep me";
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "precious", dir / "to-file");
    fs::create_symlink(dir / "gone", dir / "dangling");
    fs::create_symlink("/dev/pts/", dir / "to-pts-dir");
    fs::create_symlink("/dev/pts/3x", dir / "to-pts-name");
    const std::string other = ": a link to something other than a pseudo-terminal is there";
    struct Case {
        const char* name;
        std::string error;  // after "--pty-link PATH"
    } cases[] = {
        {"precious", ": something other than a link is there"},
        {"sub", ": something other than a link is there"},
        {"to-file", other},
        {"dangling", other},
        {"to-pts-dir", other},
        {"to-pts-name", other},
        {"no/such/dir/line", ": No such file or directory"},
    };
    for (const Case& c : cases) {
        fs::path path = dir / c.name;
        std::string was = target_of(path), error;
        EXPECT_FALSE(PtyLink::make(path, "/dev/pts/1", error)) << c.name;
        EXPECT_EQ(error, "--pty-link " + path.string() + c.error) << c.name;
        EXPECT_EQ(target_of(path), was) << c.name;
    }
    std::ifstream in(dir / "precious");
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me");
}

TEST_F(HostFiles, SerialDevicesByIdFirstThenTheDevicesInNumberOrder) {
    fs::path dev = dir / "dev", sys = dir / "sys";
    fs::create_directories(dev / "serial/by-id");
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS", "ttySx",
                             "tty0", "ttyUSB0.lock"})
        std::ofstream(dev / name);
    // The target is relative to by-id: two levels up is dev, so the expected line shows
    // dev/ttyUSB0.
    fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
    fs::create_symlink("../../ttyACM0", dev / "serial/by-id/usb-Arduino_Uno_123-if00");
    // The kernel found a UART behind ttyS0 and ttyS2 only (type 0: none).
    for (auto [name, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "4"}, {"ttyS10", "0"}}) {
        fs::create_directories(sys / name);
        std::ofstream(sys / name / "type") << type << "\n";
    }
    // The USB devices appear twice, by id and by plain name. ttyS1 and ttyS10 drop out for their
    // type 0, while ttyUSB and ttyACM are listed without any type file.
    std::vector<std::string> want = {
        (dev / "serial/by-id/usb-Arduino_Uno_123-if00").string() + " -> " + (dev / "ttyACM0").string(),
        (dev / "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0").string() + " -> " + (dev / "ttyUSB0").string(),
        (dev / "ttyS0").string(),
        (dev / "ttyS2").string(),
        (dev / "ttyUSB0").string(),
        (dev / "ttyUSB1").string(),
        (dev / "ttyACM0").string(),
    };
    EXPECT_EQ(list_serial_devices(dev, sys), want);
    EXPECT_EQ(list_serial_devices(dir / "nothing-here", sys), std::vector<std::string>{});
}

}  // namespace
