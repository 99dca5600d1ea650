#ifndef KESTO_TESTS_SUPPORT_LORD_SANDBOX_H_
#define KESTO_TESTS_SUPPORT_LORD_SANDBOX_H_

#include <memory>
#include <string>

#include "tests/support/drive_settings.h"
#include "tests/support/temp_dir.h"

/// The sandbox's tree: a LORD game (the folder LORD with empty LORD.EXE and
/// LORD.DAT, a registry of two modules and a news file) and the module's
/// folder DOORS/KESTO with its KESTO.EXE, below a folder of its own, for the
/// tests that run the real program on it (nothing of this process's is
/// changed).
struct LordTree {
  /// In a fresh folder, removed with the tree when this goes.
  LordTree();
  /// Below the folder `at`, which the caller owns.
  explicit LordTree(std::string at);

  /// The host path of `relative` below the tree's root.
  std::string Host(const std::string& relative) const;
  std::string Read(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& bytes) const;
  bool Exists(const std::string& relative) const;
  /// Lays out the tree afresh.
  void Renew() const;

  std::unique_ptr<TempDir> own;  ///< the fresh folder, if the tree has one
  std::string root;              ///< the tree's root folder
};

/// The sandbox's tree in a fresh folder as drive C: for one test, the
/// module's folder the current directory. Puts the drive setting and the
/// current directory back when it goes.
struct LordSandbox : LordTree {
  LordSandbox();
  ~LordSandbox();

  const TempDir& tmp = *own;  ///< the drive's root
  std::unique_ptr<ScopedDriveSettings> drives;
  std::unique_ptr<ScopedCurrentDir> cwd;
};

/// Lays out the sandbox's tree below the folder `root`: LORD with its files,
/// and the module folder DOORS/KESTO holding KESTO.EXE alone.
void LayOutLordTree(const std::string& root);

/// A folder below a drive's root, of components of `letter`, whose DOS name
/// with its backslash ("C:\\DDDDDDDD\\...\\") has `length` characters; as a
/// host path relative to the root ("DDDDDDDD/...").
std::string FolderOfDosLength(std::size_t length, char letter = 'D');

/// The DOS name on drive C: of `relative`, a host path below the root.
std::string OnDriveC(const std::string& relative);

/// The registry the sandbox starts with, byte for byte.
extern const char kSandboxRegistry[];

/// The bytes of the sandbox's KESTO.EXE.
extern const char kSandboxModuleProgram[];

/// The news file the sandbox starts with.
extern const char kSandboxNews[];

/// The command line of Kestrovar's entry as an install from the sandbox's
/// module folder C:\DOORS\KESTO writes it, and the whole entry (both lines).
inline const std::string kSandboxCommandLine = "C:\\DOORS\\KESTO\\KESTO.EXE *";
inline const std::string kSandboxEntry =
    kSandboxCommandLine + "\r\nKestrovar\r\n";

#endif  // KESTO_TESTS_SUPPORT_LORD_SANDBOX_H_
