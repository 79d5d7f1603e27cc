// The modeled DOS file functions: DOS's handle rules, the full disk, and faults.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pc/dos_files.h"

namespace {

using platform::DosAccess;
using platform::DosFunction;
using platform::DosResult;
namespace dos_error = platform::dos_error;

TEST(ModeledDos, ReadsAShortFileAndDeletesIt) {
    pc::ModeledDosFiles dos;
    const std::array<uint8_t, 1> port{0x01};
    ASSERT_TRUE(dos.put_file("TEMPFILE.VXO", port));
    DosResult o = dos.open_file("tempfile.vxo", DosAccess::read);  // case does not matter
    ASSERT_TRUE(o.ok());
    std::array<uint8_t, 4> got{};
    // The buffer asks for four bytes but the file holds one, so a read that meets the end of the
    // file succeeds with the smaller count.
    EXPECT_EQ(dos.read_file(o.value, got), DosResult::success(1));
    EXPECT_EQ(got[0], 0x01);
    // The handle was opened for reading only, so writing through it is refused.
    EXPECT_EQ(dos.write_file(o.value, port), DosResult::failure(dos_error::access_denied));
    EXPECT_EQ(dos.delete_file("TEMPFILE.VXO"), DosResult::failure(dos_error::access_denied));  // still open
    EXPECT_TRUE(dos.close_file(o.value).ok());
    EXPECT_TRUE(dos.delete_file("TEMPFILE.VXO").ok());
    EXPECT_FALSE(dos.file("TEMPFILE.VXO"));
    EXPECT_EQ(dos.open_file("TEMPFILE.VXO", DosAccess::read), DosResult::failure(dos_error::file_not_found));
    // The bare name was accepted above; with a drive and a backslash in front, the same name fails
    // as a path.
    EXPECT_EQ(dos.create_file("C:\\TEMPFILE.VXO"), DosResult::failure(dos_error::path_not_found));
}

TEST(ModeledDos, FullDiskGivesShortWritesAndTruncatingFreesSpace) {
    pc::ModeledDosFiles dos;
    dos.set_free_space(3);
    DosResult c = dos.create_file("A");
    const std::array<uint8_t, 5> five{1, 2, 3, 4, 5};
    // A full disk shows in the count, not as an error: 3 of 5 bytes fit, then 0 of 5. Callers must
    // compare the count with what they asked for.
    EXPECT_EQ(dos.write_file(c.value, five), DosResult::success(3));
    EXPECT_EQ(dos.write_file(c.value, five), DosResult::success(0));
    EXPECT_EQ(dos.free_space(), 0u);
    dos.close_file(c.value);
    // Creating an existing name empties the file, and its 3 bytes return to the free space.
    c = dos.create_file("A");
    EXPECT_EQ(dos.free_space(), 3u);
    EXPECT_EQ(dos.file("A")->size(), 0u);
}

TEST(ModeledDos, ArmedFaultHitsTheChosenCallOnce) {
    pc::ModeledDosFiles dos;
    DosResult c = dos.create_file("A");
    // The last argument is the number of calls let through first: with 1, the first write
    // succeeds, the second fails and the third succeeds again.
    dos.fail_call(DosFunction::write_file, dos_error::write_fault, 1);
    const std::array<uint8_t, 1> b{7};
    EXPECT_TRUE(dos.write_file(c.value, b).ok());
    EXPECT_EQ(dos.write_file(c.value, b), DosResult::failure(dos_error::write_fault));
    EXPECT_TRUE(dos.write_file(c.value, b).ok());
    // The failed write stores nothing, so the size is 1 + 0 + 1 = 2, yet it still counts as a
    // call.
    EXPECT_EQ(dos.file("A")->size(), 2u);
    EXPECT_EQ(dos.calls(DosFunction::write_file), 3u);
}

TEST(ModeledDos, HandlesAndConsole) {
    pc::ModeledDosFiles dos;
    // These handles stay open on purpose: 8 here and 7 from the opens below make the 15 that
    // exhaust the table.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(dos.create_file("F" + std::to_string(i)).ok());
    EXPECT_EQ(dos.create_file("ONE.MOR"), DosResult::failure(dos_error::access_denied));  // directory full
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(dos.open_file("F0", DosAccess::read).ok());
    EXPECT_EQ(dos.open_file("F0", DosAccess::read), DosResult::failure(dos_error::too_many_open_files));
    EXPECT_EQ(dos.open_file_handles(), 15u);

    const std::string hello = "hello\n";
    std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
    // Standard output needs no free handle, so it still works with the table full.
    EXPECT_EQ(dos.write_file(platform::dos_handle::standard_output, text), DosResult::success(6));
    EXPECT_EQ(dos.console_output(), "hello\n");
    EXPECT_EQ(dos.write_file(platform::dos_handle::printer, text), DosResult::failure(dos_error::invalid_handle));

    pc::ModeledDosProcess process(&dos);
    process.terminate(7);
    EXPECT_EQ(process.exit_code(), 7);
    EXPECT_EQ(dos.open_file_handles(), 0u);  // program exit closes its files
}

}  // namespace
