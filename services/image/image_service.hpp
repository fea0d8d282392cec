#pragma once
// The `image` family: RGBA images that pages create and read back, held in the
// resource table.
//
// Threads: bodies run on the UI thread (they only read and copy memory). An
// image's pixels never change after it is made, so it is shared between threads
// without a lock.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/bytes.hpp"
#include "bridge/service.hpp"
#include "services/resources/resource_table.hpp"

namespace bw::services::image {

class Image final : public resources::Resource {
 public:
  // `rgba` holds width x height x 4 bytes, rows top to bottom, unpremultiplied.
  Image(std::uint32_t width, std::uint32_t height, Bytes rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const Bytes& rgba() const { return rgba_; }

 private:
  std::uint32_t width_, height_;
  Bytes rgba_;
};

// RGBA pixels from an array of numbers from 0 to 255 for an image of width x
// height; the failure is the reason alone, for the caller's refusal text.
[[nodiscard]] Result<Bytes> pixels_from_json(const Json& pixels, std::uint32_t width, std::uint32_t height);

// The pixels of argument `key` (an array of numbers from 0 to 255) for an image
// of width x height, or the refusal: a zero size, or a byte count that is not
// width x height x 4.
[[nodiscard]] Result<std::shared_ptr<Image>> image_argument(const bridge::Args& args, std::string_view key,
                                                            std::uint32_t width, std::uint32_t height);

class ImageService final : public bridge::Service {
 public:
  explicit ImageService(std::shared_ptr<resources::ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "image"; }
  std::span<const bridge::Command> commands() const override;

  // `rgba`, `width`, `height`: stores the image, answers its `rid`.
  Result<Json> new_image(const bridge::Args& args);
  // Encoded images are not decoded: both answer the not-available error.
  Result<Json> from_bytes(const bridge::Args& args);
  Result<Json> from_path(const bridge::Args& args);
  // `rid`: the pixels as raw bytes; {width, height}.
  Result<Bytes> rgba(const bridge::Args& args);
  Result<Json> size(const bridge::Args& args);

 private:
  Result<std::shared_ptr<Image>> image_of(const bridge::Args& args) const;

  std::shared_ptr<resources::ResourceTable> table_;
};

// "decoding encoded images is not available"
[[nodiscard]] Error decoding_not_available();

}  // namespace bw::services::image
