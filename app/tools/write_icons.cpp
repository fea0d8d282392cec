// Writes the program's icon as PNG files for the desktop's icon theme:
//   write_icons OUT_DIR SIZE...
// makes OUT_DIR/<SIZE>x<SIZE>/apps/com.kestrune.brindlewax.png from the same drawing
// as the window icon. Runs at build time.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config.hpp"

namespace {

// Appends the most significant byte first, the order PNG uses for its integers: 272 becomes 0, 0,
// 1, 16.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends one PNG chunk. The length counts the data alone, while the checksum covers the four type
// letters and the data, which is why both are joined in `body` first.
void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An 8-bit RGBA PNG with no filtering, the pixels deflated at the best level.
bool png_from_rgba(const std::vector<std::uint8_t>& rgba, int size, std::vector<std::uint8_t>& png) {
  // Every row takes one filter byte plus four bytes a pixel, so a 2 pixel icon gives two rows of 9
  // bytes. `rgba` must hold size * size * 4 bytes.
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < size; ++y) {
    rows.push_back(0);  // filter: none
    auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * size * 4;
    rows.insert(rows.end(), row, row + size * 4);
  }
  // `compressBound` gives the worst case; `compress2` then overwrites `packed_size` with the real
  // length, and the resize below cuts off the unused tail.
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) return false;
  packed.resize(packed_size);

  png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(size));
  put32(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  // PNG requires IHDR first and IEND last.
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return true;
}

}  // namespace

// Returns 2 on wrong usage, 1 at the first size that fails and 0 when all are written. Icons
// written before a failure stay in place.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_icons OUT_DIR SIZE...\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string identifier = bw::app::make_config().identifier;
  for (int i = 2; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    std::vector<std::uint8_t> png;
    // Text without a leading number reads as 0 and is refused here, before `make_icon` is called
    // with it.
    if (size <= 0 || !png_from_rgba(bw::app::make_icon(size), size, png)) {
      std::fprintf(stderr, "write_icons: cannot make the %s pixel icon\n", argv[i]);
      return 1;
    }
    auto dir = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    // Needed because opening the file does not create missing folders.
    std::filesystem::create_directories(dir);
    std::ofstream file(dir / (identifier + ".png"), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file) {
      std::fprintf(stderr, "write_icons: cannot write %s\n", (dir / (identifier + ".png")).c_str());
      return 1;
    }
  }
  return 0;
}
