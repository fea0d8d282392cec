/*
 * Builds the text of a toast and picks the identity it is shown under, from the arguments alone.
 * The document function escapes title and body, then inserts the audio element as finished markup.
 * That element comes from a fixed set of sound names, and other names give silence.
 */
#include "platform/toast.hpp"

#include <array>

#include <fmt/format.h>

namespace bw::platform {
namespace {

// Sounds the notification centre plays once; every other known name loops.
constexpr std::array<std::string_view, 4> kSingleSounds = {"IM", "Mail", "Reminder", "SMS"};

// Accepts "Alarm" and "Call", bare or followed by 2 to 10. "Alarm1" leaves "1", which matches no
// case, so it is refused.
bool is_looping_sound(std::string_view name) {
  for (std::string_view base : {std::string_view("Alarm"), std::string_view("Call")}) {
    if (!name.starts_with(base)) continue;
    std::string_view n = name.substr(base.size());
    if (n.empty()) return true;
    if (n.size() == 1 && n[0] >= '2' && n[0] <= '9') return true;
    if (n == "10") return true;
  }
  return false;
}

}  // namespace

std::string toast_audio(const std::optional<std::string>& sound) {
  constexpr std::string_view kSilent = R"(<audio silent="true" />)";
  if (!sound) return std::string(kSilent);
  if (*sound == "Default") return {};
  for (std::string_view name : kSingleSounds) {
    if (*sound == name) return fmt::format(R"(<audio src="ms-winsoundevent:Notification.{}" />)", name);
  }
  if (is_looping_sound(*sound)) {
    // The name goes in unescaped, which holds because only the exact names accepted above reach
    // this line.
    return fmt::format(R"(<audio src="ms-winsoundevent:Notification.Looping.{}" />)", *sound);
  }
  return std::string(kSilent);
}

std::string toast_document(const ToastContent& content, unsigned os_major_version) {
  // The duration is short because no timeout is set; the empty slots (scenario,
  // images, progress, actions) are never filled by this program.
  const std::string_view template_name = os_major_version > 6 ? "ToastGeneric" : "ToastText04";
  // Text 2 stays empty so that the body lands on the third line.
  return fmt::format(
      "<toast duration=\"short\" >\n"
      "    <visual>\n"
      "        <binding template=\"{}\">\n"
      "        \n"
      "        <text id=\"1\">{}</text><text id=\"2\"></text><text id=\"3\">{}</text>\n"
      "        \n"
      "        </binding>\n"
      "    </visual>\n"
      "    {}\n"
      "    \n"
      "</toast>",
      template_name, xml_escape(content.title), xml_escape(content.body.value_or("")),
      toast_audio(content.sound));
}

std::string toast_app_identity(std::string_view executable_dir, std::string_view identifier) {
  // The comparison is exact: a trailing separator or different case yields `identifier`.
  if (executable_dir.ends_with("\\target\\debug") || executable_dir.ends_with("\\target\\release")) {
    return std::string(kDevelopmentToastIdentity);
  }
  return std::string(identifier);
}

}  // namespace bw::platform
