#include "platform/gtk/web_platform_gtk.hpp"

#include <string_view>

namespace bw::platform {
namespace {

// Engine features that are off in WebKitGTK and on in the platform web view:
// without the first two `navigator.storage` is undefined.
constexpr std::string_view kFeatures[] = {"StorageAPI", "StorageAPIEstimate"};

void enable_feature(WebKitSettings* settings, std::string_view identifier) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(all); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      break;
    }
  }
  webkit_feature_list_unref(all);
}

}  // namespace

void enable_web_platform(WebKitSettings* settings, bool mock_capture_devices) {
  // Peer connections, data channels and their audio and video tracks; camera,
  // microphone and screen capture ask through the permission prompts.
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Encrypted media: the key systems the engine has on Linux (ClearKey).
  webkit_settings_set_enable_encrypted_media(settings, TRUE);
  for (std::string_view identifier : kFeatures) enable_feature(settings, identifier);
  // The stand-in devices still ask through the prompts (the engine's
  // MockCaptureDevicesPrompt is on by default), as real devices do.
  if (mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

}  // namespace bw::platform
