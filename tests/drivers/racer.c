/* Swaps two names again and again in one atomic step each (renameat2 with
   RENAME_EXCHANGE), as a program racing another's look-ups would, until it
   is killed or SECONDS have passed.
   racer A B SECONDS */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const time_t end = time(NULL) + atoi(argv[3]);
  while (time(NULL) < end) {
    for (int i = 0; i < 1000; ++i)
      syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2],
              2 /* RENAME_EXCHANGE */);
  }
  return 0;
}
