/* The program of the CPack test's tiny project: prints one line. */
#include <stdio.h>

int main(void) {
  puts("hello from a distributable made by cpack");
  return 0;
}
