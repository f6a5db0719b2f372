// How a save copies the day file's bytes to the new file: copy_file_range
// (what the collector does) against reading and writing through a buffer of
// 64 KiB, 256 KiB, 1 MiB or the whole file, in CPU time of this process
// (user + system), each followed by fsync and the rename over the copy
// before, as in a save. The methods take turns within each round; medians,
// min and max over the rounds.
//
//   save_copy_bench [ROUNDS] [DAY_LINES...]   (default 15 rounds; 100,000 lines)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool CopyInKernel(int in, int out, size_t size) {
  loff_t from = 0;
  while (size > 0) {
    const ssize_t n = ::copy_file_range(in, &from, out, nullptr, size, 0);
    if (n <= 0) return false;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyThrough(int in, int out, size_t size, std::vector<char>& buffer, size_t piece) {
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::pread(in, buffer.data(), std::min(piece, size - at), static_cast<off_t>(at));
    if (n <= 0) return false;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) return false;
      done += w;
    }
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<long> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {100000};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vemlo-save-copy-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string source = (dir / "day.log").string(), target = (dir / "copy.log").string();
  const std::string temp = target + ".tmp";
  const char* names[] = {"copy_file_range", "read + write, 64 KiB", "read + write, 256 KiB", "read + write, 1 MiB",
                         "read + write, whole file"};
  int failures = 0;
  for (const long lines : sizes) {
    FILE* f = std::fopen(source.c_str(), "wb");
    for (long i = 0; i < lines; ++i)
      std::fprintf(f, "2024/01/31 %02ld:%02ld:%02ld PPP[%06ld] connection established to 192.0.2.%ld\r\n",
                   i / 3600 % 24, i / 60 % 60, i % 60, i, i % 250);
    std::fclose(f);
    const size_t size = std::filesystem::file_size(source);
    const size_t pieces[] = {0, size_t{1} << 16, size_t{1} << 18, size_t{1} << 20, size};
    std::vector<char> buffer(size);
    std::vector<double> times[5];
    const int in = ::open(source.c_str(), O_RDONLY);
    for (int r = -1; r < rounds; ++r) {
      for (int k = 0; k < 5; ++k) {
        const int m = (k + r + 1) % 5;
        const double start = CpuSeconds();
        const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const bool ok = m == 0 ? CopyInKernel(in, out, size) : CopyThrough(in, out, size, buffer, pieces[m]);
        if (!ok || ::fsync(out) != 0 || ::close(out) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) ++failures;
        if (r >= 0) times[m].push_back(CpuSeconds() - start);
      }
    }
    ::close(in);
    std::printf("%ld-line day file (%.1f MiB), CPU time per save, %d rounds: median, min, max\n", lines,
                static_cast<double>(size) / (1 << 20), rounds);
    for (int m = 0; m < 5; ++m) {
      std::vector<double>& v = times[m];
      std::sort(v.begin(), v.end());
      const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
      std::printf("  %-26s %7.2f %7.2f %7.2f ms\n", names[m], median * 1e3, v.front() * 1e3, v.back() * 1e3);
    }
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
