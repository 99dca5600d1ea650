// A registry of a gigabyte that takes no disk (a sparse file) goes through
// the scripted install and --check in a process whose address space is held
// to 64 MB: each answers exactly as it does for a small registry of the same
// shape, so that memory does not grow with the registry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr off_t kGigabyte = off_t{1} << 30;

// A registry of `size` bytes: `head`, then a hole of zeros, then `tail`.
// False when the file takes its size on the disk: no sparse files here.
bool WriteHoled(const std::string& path, const std::string& head, off_t size,
                const std::string& tail) {
  WriteFileBytes(path, head);
  if (truncate(path.c_str(), size - static_cast<off_t>(tail.size())) != 0)
    return false;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const bool written =
      write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  close(fd);
  struct stat st;
  return written && stat(path.c_str(), &st) == 0 &&
         st.st_blocks * 512 < size / 16;
}

struct Shape {
  const char* what;
  std::string head, tail;
};

// What the program answers for a registry of `shape` `size` bytes long.
RunOutcome Run(const Shape& shape, off_t size,
               const std::vector<std::string>& args, bool* sparse) {
  TempDir root;
  LayOutLordTree(root.path);
  *sparse = WriteHoled(root.path + "/LORD/3RDPARTY.DAT", shape.head, size,
                       shape.tail);
  std::vector<std::string> argv = {"prlimit", "--as=67108864", KESTOCFG_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOutcome r = RunProgram({.argv = argv,
                             .cwd = root.path + "/DOORS/KESTO",
                             .env = {{"KESTO_DRIVE_C", root.path}}});
  // The two runs' folders are named apart.
  for (std::string* text : {&r.out, &r.err}) {
    for (std::size_t at; (at = text->find(root.path)) != std::string::npos;)
      text->replace(at, root.path.size(), "<drive>");
  }
  return r;
}

void ExpectAsSmall(const std::vector<std::string>& args) {
#if defined(KESTO_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer's shadow memory exceeds any bound "
                  "on the address space";
#endif
  if (access("/usr/bin/prlimit", X_OK) != 0)
    GTEST_SKIP() << "prlimit (util-linux) is not installed";
  const Shape shapes[] = {
      // A comment line of a gigabyte before one entry: the install goes on.
      {"a long comment", ";", "\r\nC:\\DOORS\\BARAK\\BARAK.EXE *\r\nBarak\r\n"},
      // One line of zeros without a partner: the install is refused.
      {"one line of zeros", std::string(1, '\0'), std::string(1, '\0')},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    bool sparse = false;
    const RunOutcome small = Run(shape, 4096, args, &sparse);
    const RunOutcome large = Run(shape, kGigabyte, args, &sparse);
    if (!sparse) GTEST_SKIP() << "the file system here has no sparse files";
    EXPECT_FALSE(large.timed_out);
    EXPECT_EQ(large.exit_code, small.exit_code) << large.err;
    EXPECT_EQ(large.out, small.out);
    EXPECT_EQ(large.err, small.err);
  }
}

TEST(LargeRegistry, InstallsOrRefusesAsASmallOneInBoundedMemory) {
  ExpectAsSmall({"--install", "C:\\LORD", "--no-announce"});
}

TEST(LargeRegistry, CheckFindsWhatItFindsInASmallOneInBoundedMemory) {
  ExpectAsSmall({"--check", "C:\\LORD"});
}

}  // namespace
