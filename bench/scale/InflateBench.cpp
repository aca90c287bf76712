// Inflating the zlib blocks of a data file, zlib beside libdeflate (the parallel readers'
// inflater), on one thread. The blocks are those VTK's XML writer makes by default (32 KiB of
// values each, zlib at its default level) of a wavy surface's arrays: its float coordinates and
// its 64-bit connectivity. Each round inflates every block once with each library, the two in turn; it
// prints each round's figures and the medians in MB of inflated data per second.
//
// Usage: bench_inflate [TRIANGLES (default 2000000)] [ROUNDS (default 5)]
//
// Figures (load about 30 on 8 cores): 2M triangles, 9 rounds: zlib 103 MB/s, libdeflate 180 MB/s
// (1.75 times); 200k triangles: 179 and 267 MB/s (1.49 times).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 32768;

struct Block {
  std::vector<uint8_t> packed;
  size_t size;
};

void addBlocks(const uint8_t* data, size_t bytes, std::vector<Block>& blocks) {
  for (size_t at = 0; at < bytes; at += kBlock) {
    const size_t n = std::min(kBlock, bytes - at);
    uLongf packedSize = compressBound(uLong(n));
    Block b{std::vector<uint8_t>(packedSize), n};
    compress2(b.packed.data(), &packedSize, data + at, uLong(n), Z_DEFAULT_COMPRESSION);
    b.packed.resize(packedSize);
    blocks.push_back(std::move(b));
  }
}

// Seconds to inflate every block, or -1 when one does not come out whole.
template <class Inflate>
double timed(const std::vector<Block>& blocks, std::vector<uint8_t>& out, Inflate inflate) {
  const auto start = std::chrono::steady_clock::now();
  for (const Block& b : blocks)
    if (!inflate(b, out.data())) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long triangles = argc > 1 ? std::max(2L, std::atol(argv[1])) : 2000000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int n = int(std::sqrt(double(triangles) / 2));
  const int p = n + 1;
  std::vector<float> points;
  points.reserve(size_t(p) * p * 3);
  for (int j = 0; j < p; ++j)
    for (int i = 0; i < p; ++i) {
      const double x = double(i) / n, y = double(j) / n;
      points.insert(points.end(), {float(x), float(y), float(0.05 * std::sin(20 * x) * std::cos(17 * y))});
    }
  std::vector<int64_t> connectivity;
  connectivity.reserve(size_t(n) * n * 6);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int64_t a = int64_t(j) * p + i, b = a + 1, c = a + p, d = c + 1;
      connectivity.insert(connectivity.end(), {a, b, d, a, d, c});
    }
  std::vector<Block> blocks;
  addBlocks(reinterpret_cast<const uint8_t*>(points.data()), points.size() * sizeof(float), blocks);
  addBlocks(reinterpret_cast<const uint8_t*>(connectivity.data()), connectivity.size() * sizeof(int64_t), blocks);
  size_t inflated = 0, packed = 0;
  for (const Block& b : blocks) {
    inflated += b.size;
    packed += b.packed.size();
  }
  std::printf("%ld triangles: %zu blocks, %.1f MB inflating to %.1f MB\n", 2L * n * n, blocks.size(), packed / 1e6,
              inflated / 1e6);
  std::vector<uint8_t> out(kBlock);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  std::vector<double> zlibRates, deflateRates;
  std::printf("%-6s %12s %14s\n", "round", "zlib MB/s", "libdeflate MB/s");
  for (int r = 0; r < rounds; ++r) {
    const double z = timed(blocks, out, [](const Block& b, uint8_t* o) {
      uLongf size = uLongf(b.size);
      return uncompress(o, &size, b.packed.data(), uLong(b.packed.size())) == Z_OK && size == b.size;
    });
    const double d = timed(blocks, out, [inflater](const Block& b, uint8_t* o) {
      return libdeflate_zlib_decompress(inflater, b.packed.data(), b.packed.size(), o, b.size, nullptr) ==
             LIBDEFLATE_SUCCESS;
    });
    if (z < 0 || d < 0) {
      std::printf("a block did not inflate whole\n");
      return 1;
    }
    zlibRates.push_back(inflated / 1e6 / z);
    deflateRates.push_back(inflated / 1e6 / d);
    std::printf("%-6d %12.0f %14.0f\n", r + 1, zlibRates.back(), deflateRates.back());
  }
  libdeflate_free_decompressor(inflater);
  std::printf("median %12.0f %14.0f  (libdeflate %.2f times zlib)\n", median(zlibRates), median(deflateRates),
              median(deflateRates) / median(zlibRates));
  return 0;
}
