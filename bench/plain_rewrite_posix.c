/* The least a cycle that rewrites a day file can cost, as a process of its
 * own: read the whole file, write its bytes to a new file beside it, flush
 * it, rename it over the old one and flush the folder - the flush policy of
 * Vemlo's own saves.
 *
 *   plain_rewrite FILE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char* what) {
  perror(what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: plain_rewrite FILE\n");
    return 2;
  }
  const char* path = argv[1];
  int in = open(path, O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return fail(path);
  size_t size = (size_t)st.st_size, got = 0;
  char* bytes = malloc(size ? size : 1);
  if (!bytes) return fail("malloc");
  while (got < size) {
    ssize_t n = read(in, bytes + got, size - got);
    if (n <= 0) return fail(path);
    got += (size_t)n;
  }
  close(in);

  char temp[4096];
  snprintf(temp, sizeof temp, "%s.tmp", path);
  int out = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return fail(temp);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(out, bytes + done, size - done);
    if (n <= 0) return fail(temp);
    done += (size_t)n;
  }
  if (fsync(out) != 0 || close(out) != 0) return fail(temp);
  if (rename(temp, path) != 0) return fail(path);

  char folder[4096];
  snprintf(folder, sizeof folder, "%s", path);
  char* slash = strrchr(folder, '/');
  if (slash) *slash = '\0';
  int dir = open(slash ? folder : ".", O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  free(bytes);
  return 0;
}
