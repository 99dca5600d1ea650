/*
 * Builds a table of DOSBox configurations together with the drives DOSBox mounts from them and the
 * answers it gives to the mount lines it turns down. The folders and the file the cases name are
 * put on disk first, because several expected answers depend on what exists below `root`. Texts
 * and expectations are then assembled from the same path strings, so both follow `root` wherever
 * it lies. The caller has to point $HOME at `root`/home before it evaluates the "~" case, since
 * nothing here changes the environment.
 */
#include "tests/support/dosbox_mount_cases.h"

#include <filesystem>

#include "dos/dosbox_conf.h"
#include "tests/support/temp_dir.h"

// Each case was run in DOSBox 0.74 (Debian's 0.74-3) with the same folders,
// and its drives are those DOSBox listed afterwards (the DOSBox suite runs
// them there again); `what` names the behaviour the case pins. The answers
// are DOSBox's own, its usage text cut to its first line without colours.
std::vector<DosboxMountCase> DosboxMountCases(const std::string& root) {
  namespace fs = std::filesystem;
  // These are plain strings that go into the configuration texts, mostly without quotes. `root`
  // must therefore be an absolute path without blanks: a space would end the folder early, as the
  // unquoted case shows, and a relative folder is refused, as the last case shows.
  const std::string a = root + "/a", b = root + "/b", p = root + "/p",
                    sp = root + "/s p", file = root + "/file",
                    none = root + "/none", home = root + "/home";
  // `none` is left out on purpose, for the cases that need a missing folder. `sp` exists but
  // `root`/s must not, or the unquoted "s p" line would mount instead of answering that `root`/s
  // doesn't exist. Creating home/x makes home as well, which "mount d ~" needs.
  for (const std::string& folder : {a, b, p, sp, home + "/x"})
    fs::create_directories(folder);
  // It has to exist as a regular file, so that mounting it is answered with "isn't a directory"
  // and not with "doesn't exist".
  WriteFileBytes(file, "");
  const std::string root_home = HomeFolder("root");
  // Lines turned down for their form share this answer; those with a bad folder, type or letter
  // have their own.
  const std::string usage = "Usage MOUNT Drive-Letter Local-Directory";
  const std::string t = "\t";
  std::vector<DosboxMountCase> cases = {
      {"plain", "[autoexec]\nmount c " + a + "\n", "C=" + a + "@2"},
      {"CR LF, upper case, a colon after the letter, @",
       "[AUTOEXEC]\r\n@MOUNT C: " + a + "\r\n", "C=" + a + "@2"},
      {"the first mount of a letter wins",
       "[autoexec]\nmount c " + a + "\nmount c " + b + "\n", "C=" + a + "@2",
       "3: Drive C already mounted with local directory " + a + "/"},
      {"mount -u frees the letter for the next mount",
       "[autoexec]\nmount c " + a + "\nmount -u c\nmount c " + b + "\n",
       "C=" + b + "@4"},
      {"-u counts only in front; -t and its value are taken out first",
       "[autoexec]\nmount c " + a + "\nmount d " + b + "\nmount e " + p +
           " -u\nmount -t dir -u d\nmount -U c extra\n",
       "E=" + p + "@4"},
      {"-t, -size and -freesize are taken out anywhere, option names in any "
       "case",
       "[autoexec]\nmount -t dir c " + a + "\nmount d -freesize 10 " + a +
           "\nmount -size 512,127,16383,4031 e " + a + "\nmount f " + a +
           " -T dir\n",
       "C=" + a + "@2 D=" + a + "@3 E=" + a + "@4 F=" + a + "@5"},
      {"an option in front of the letter: usage",
       "[autoexec]\nmount c " + a + "\nmount -label BBS d " + p +
           "\nmount -ioctl e " + p + "\nmount -usecd 0 f " + p + "\n",
       "C=" + a + "@2", "3: " + usage + " | 4: " + usage + " | 5: " + usage},
      {"an option between letter and folder is taken for the folder",
       "[autoexec]\nmount c " + a + "\nmount d -label BBS " + p + "\n",
       "C=" + a + "@2", "3: Directory -label doesn't exist."},
      {"options and words behind the folder are passed over",
       "[autoexec]\nmount c " + a + " -label BBS\nmount d " + a +
           " -ioctl\nmount e " + a + " -foo extra\nmount f " + a + " -t\n",
       "C=" + a + "@2 D=" + a + "@3 E=" + a + "@4 F=" + a + "@5"},
      {"tabs separate no arguments",
       "[autoexec]\nmount c " + a + "\nmount" + t + "d" + t + p + "\nmount e" +
           t + p + "\nmount" + t + "f " + p + "\nmount g " + p + t +
           "-label x\n",
       "C=" + a + "@2",
       "3: " + usage + " | 4: " + usage + " | 5: " + usage +
           " | 6: Directory " + p + t + "-label doesn't exist."},
      {"blanks around the line and doubled spaces",
       "[autoexec]\n" + t + "mount c " + a + "\n  mount d  " + a +
           "\nmount e " + a + t + "\n",
       "C=" + a + "@2 D=" + a + "@3 E=" + a + "@4"},
      {"redirections with and without spaces, and a pipe",
       "[autoexec]\nmount c " + a + ">nul\nmount d " + a + " >nul\nmount e " +
           a + ">>nul\nmount f " + a + "<nul\nmount g " + a +
           "|more\nmount h " + a + " > y:\\x.txt\n",
       "C=" + a + "@2 D=" + a + "@3 E=" + a + "@4 F=" + a + "@5 G=" + a +
           "@6 H=" + a + "@7"},
      {"quotes: a folder with a space; no redirection inside them",
       "[autoexec]\nmount c \"" + sp + "\"\nmount d \"" + a +
           ">nul\"\nmount e \"" + a + "\">nul\n",
       "C=" + sp + "@2 E=" + a + "@4",
       "3: Directory " + a + ">nul doesn't exist."},
      {"an unquoted space ends the folder",
       "[autoexec]\nmount c " + a + "\nmount d " + sp + "\n", "C=" + a + "@2",
       "3: Directory " + root + "/s doesn't exist."},
      {"~ is $HOME, ~user that account's home",
       "[autoexec]\nmount c ~/x\nmount d ~\nmount e \"~/x\"\nmount f ~root\n",
       "C=" + home + "/x@2 D=" + home + "@3 E=" + home + "/x@4" +
           (root_home.empty() ? "" : " F=" + root_home + "@5"),
       root_home.empty() ? "5: Directory ~root doesn't exist." : ""},
      {"a folder that is not there, a file, a letter taken by Z:",
       "[autoexec]\nmount c " + a + "\nmount d " + none + "\nmount e " + file +
           "\nmount z " + a + "\n",
       "C=" + a + "@2",
       "3: Directory " + none + " doesn't exist. | 4: " + file +
           " isn't a directory | 5: Drive Z already mounted with Internal "
           "Virtual Drive"},
      {"a letter whose first mount failed is still free",
       "[autoexec]\nmount c " + none + "\nmount c " + a + "\n", "C=" + a + "@3",
       "2: Directory " + none + " doesn't exist."},
      {"types: floppy is a folder; cdrom takes the letter; others are illegal",
       "[autoexec]\nmount a " + a + " -t floppy\nmount d " + p +
           " -t cdrom\nmount d " + b + "\nmount e " + a + " -t DIR\nmount f " +
           a + " -t overlay\nimgmount g /x.iso\n",
       "A=" + a + "@2",
       "4: Drive D already mounted with CDRom " + p +
           "/ | 5: Illegal type "
           "DIR | 6: Illegal type overlay"},
      {"usage answers",
       "[autoexec]\nmount\nmount c\nmount cc " + a + "\nmount 1 " + a +
           "\nmount r:x " + a + "\nmount -u\nmount d " + a + "\n",
       "D=" + a + "@8",
       "3: " + usage + " | 4: " + usage + " | 5: " + usage + " | 6: " + usage +
           " | 7: " + usage},
      {"sections: known names in any case end [autoexec], unknown ones don't",
       "[dosbox]\nmount c " + a + "\n[autoexec]\nmount d " + a +
           "\n[nosuchsection]\nmount e " + a + "\n[ sdl ]\nmount f " + a +
           "\n[SDL] x\nmount g " + a + "\n[autoexec] trailing\nmount h " + a +
           "\n  [ipx]\nmount i " + a + "\n[Autoexec]\n[sdl\nmount j " + a +
           "\n[sdl]\n[autoexec\nmount k " + a + "\n",
       "D=" + a + "@4 E=" + a + "@6 F=" + a + "@8 H=" + a + "@12 J=" + a +
           "@17"},
      {"comment lines and other commands",
       "[autoexec]\n# mount c " + a + "\n% mount d " + a + "\nc:\ncd \\lord\n" +
           "z:\\mount.com x " + a + "\n",
       "X=" + a + "@6"},
      {"no mount line", "[autoexec]\nimgmount c /x.img\nlord\n", ""},
      {"no [autoexec]", "[sdl]\nfullscreen=false\n", ""},
      {"a relative folder", "[autoexec]\nmount c dos\n", ""},
  };
  // The last three cases expect no mounts at all, which stands for a refused configuration and not
  // for an empty list of drives. Adding or removing a case means changing kDosboxMountCaseCount in
  // the header too, which is 24 for this table.
  return cases;
}
