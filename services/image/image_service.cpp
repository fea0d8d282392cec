/*
 * Turns JSON arrays into RGBA images, stores them in the resource table and reads them back by id.
 * new_image goes through image_argument and pixels_from_json, which check size and byte count
 * before an Image exists; rgba and size find it again through image_of.
 */
#include "services/image/image_service.hpp"

#include <fmt/format.h>

namespace bw::services::image {

Error decoding_not_available() { return Error{"decoding encoded images is not available"}; }

Result<Bytes> pixels_from_json(const Json& pixels, std::uint32_t width, std::uint32_t height) {
  // Must precede the count check: with a zero side the wanted count is 0, and an empty array would
  // pass.
  if (width == 0 || height == 0) return fail(fmt::format("an image of {} x {} pixels has no pixels", width, height));
  if (!pixels.is_array()) return fail(bridge::json_type_message(pixels, "a sequence"));
  // Widened before multiplying: 40000 x 40000 x 4 is 6,400,000,000, more than 32 bits hold. A 2 x
  // 3 image wants 24.
  const std::uint64_t wanted = std::uint64_t{width} * height * 4;
  if (pixels.size() != wanted) {
    return fail(fmt::format("expected {} bytes for {} x {} RGBA pixels, got {}", wanted, width, height, pixels.size()));
  }
  Bytes rgba;
  rgba.reserve(pixels.size());
  for (const Json& v : pixels) rgba.push_back(BW_TRY(decode_json_integer<std::uint8_t>(v)));
  return rgba;
}

Result<std::shared_ptr<Image>> image_argument(const bridge::Args& args, std::string_view key,
                                              std::uint32_t width, std::uint32_t height) {
  const Json none;
  auto value = BW_TRY(args.optional_value(key));
  // A zero size is refused before a missing value: there is nothing to send.
  if (width != 0 && height != 0 && value == nullptr) {
    // Called only for its refusal; error() is read unchecked, so required_value must fail wherever
    // optional_value gives null.
    auto missing = args.required_value(key);
    return std::unexpected(missing.error());
  }
  auto rgba = pixels_from_json(value ? *value : none, width, height);
  if (!rgba) return std::unexpected(args.invalid(key, rgba.error().message));
  return std::make_shared<Image>(width, height, std::move(*rgba));
}

std::span<const bridge::Command> ImageService::commands() const {
  using bridge::command;
  constexpr auto kUi = bridge::Runs::OnUiThread;
  // Static, since the returned span outlives this call. "new" is a C++ keyword, hence the method
  // name new_image.
  static constexpr bridge::Command kCommands[] = {
      command<&ImageService::new_image>("new", kUi),
      command<&ImageService::from_bytes>("from_bytes", kUi),
      command<&ImageService::from_path>("from_path", kUi),
      command<&ImageService::rgba>("rgba", kUi),
      command<&ImageService::size>("size", kUi),
  };
  return kCommands;
}

Result<Json> ImageService::new_image(const bridge::Args& args) {
  auto width = BW_TRY(args.required<std::uint32_t>("width"));
  auto height = BW_TRY(args.required<std::uint32_t>("height"));
  auto image = BW_TRY(image_argument(args, "rgba", width, height));
  // The image is filed under the calling webview's label.
  return table_->add(std::move(image), args.call().webview->label());
}

Result<Json> ImageService::from_bytes(const bridge::Args&) { return std::unexpected(decoding_not_available()); }
Result<Json> ImageService::from_path(const bridge::Args&) { return std::unexpected(decoding_not_available()); }

Result<std::shared_ptr<Image>> ImageService::image_of(const bridge::Args& args) const {
  auto rid = BW_TRY(args.required<resources::ResourceId>("rid"));
  // The shared pointer keeps the image alive while the caller reads it.
  return table_->get<Image>(rid);
}

Result<Bytes> ImageService::rgba(const bridge::Args& args) {
  auto image = BW_TRY(image_of(args));
  // Copies the pixels; the stored image keeps its own.
  return image->rgba();
}

Result<Json> ImageService::size(const bridge::Args& args) {
  auto image = BW_TRY(image_of(args));
  return Json{{"width", image->width()}, {"height", image->height()}};
}

}  // namespace bw::services::image
