// Writes what the Windows program's resource script takes from the
// configuration record:
//   write_windows_resources OUT_DIR
// makes OUT_DIR/brindlewax.ico, the program's icon at the nine sizes the system
// picks from (32-bit images drawn like the window icon and the Linux package's
// icons), and OUT_DIR/resource_values.h, the version record's values as
// preprocessor definitions. Runs at build time.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <vector>

#include "app/config.hpp"

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 72, 96, 128, 256};

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One icon image: a bitmap header for twice the height (colour rows, then the
// mask's), the colour rows bottom-up as BGRA with straight alpha, and the
// one-bit mask, set where the image is fully transparent, for systems that
// ignore the alpha.
std::vector<std::uint8_t> icon_image(int size) {
  const std::vector<std::uint8_t> rgba = bw::app::make_icon(size);
  const std::uint32_t mask_stride = ((static_cast<std::uint32_t>(size) + 31) / 32) * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);  // BITMAPINFOHEADER
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size) * 2);
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, 0);   // BI_RGB
  put32(out, static_cast<std::uint32_t>(size) * size * 4 + mask_stride * size);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(mask_stride, 0);
    for (int x = 0; x < size; ++x) {
      if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<std::uint8_t> icon_file() {
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : kIconSizes) images.push_back(icon_image(size));
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon
  put16(out, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = kIconSizes[i];
    out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));  // 0 stands for 256
    out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

// The publisher named in the identifier ("com.<publisher>.<product>").
std::string publisher(const std::string& identifier) {
  const std::size_t first = identifier.find('.'), last = identifier.rfind('.');
  if (first == std::string::npos || last == first) return identifier;
  return identifier.substr(first + 1, last - first - 1);
}

// A string for the resource compiler: quotes doubled, nothing else escaped.
std::string rc_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

bool write(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (file) return true;
  std::fprintf(stderr, "write_windows_resources: cannot write %s\n", path.string().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_windows_resources OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  const bw::app::Config config = bw::app::make_config();
  const bw::app::PackageInfo package = bw::app::make_package_info(config);
  const std::vector<std::uint8_t> icon = icon_file();
  const std::string values = fmt::format(
      "// Written by write_windows_resources from the configuration record.\n"
      "#define BW_RC_VERSION {},{},{},0\n"
      "#define BW_RC_VERSION_TEXT {}\n"
      "#define BW_RC_PRODUCT_NAME {}\n"
      "#define BW_RC_COMPANY_NAME {}\n",
      package.version.major, package.version.minor, package.version.patch,
      rc_string(package.version.to_string()), rc_string(package.name), rc_string(publisher(config.identifier)));
  return write(out / "brindlewax.ico", icon.data(), icon.size()) &&
                 write(out / "resource_values.h", values.data(), values.size())
             ? 0
             : 1;
}
