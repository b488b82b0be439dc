/* The Windows half of the race tests' adversary: a second Windows program
   that moves a folder of the destination aside, so that a link can take its
   place, and back again, as fast as it can, until the file named by its
   first argument appears. The move is what Windows' sharing rules govern:
   a folder that the core holds cannot be moved. Wine cannot make links from
   a Windows program, so the test's own thread puts one at a folder's name
   while the folder is away, and takes it off again; the folder comes back
   once the name is free. Prints the number of moves that succeeded. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  static const char* const kFolders[] = {"d", "d\\s1"};
  char away[64];
  long moves = 0;
  if (argc < 2) return 125;
  while (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) {
    for (int i = 0; i < 2; ++i) {
      snprintf(away, sizeof away, "%s.away", kFolders[i]);
      if (!MoveFileA(kFolders[i], away)) continue;
      ++moves;
      Sleep(2);
      for (int tries = 0; !MoveFileA(away, kFolders[i]) && tries < 5000; ++tries) Sleep(1);
    }
  }
  printf("%ld\n", moves);
  return 0;
}
