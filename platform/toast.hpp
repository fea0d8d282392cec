#pragma once
// The Windows toast for one notification: the XML document handed to the
// system's notification centre, and the application identity it is shown
// under. Pure text rules, kept here so they are tested on every build.
#include <optional>
#include <string>
#include <string_view>

#include "base/markup.hpp"

namespace bw::platform {

struct ToastContent {
  std::string title;                 // already defaulted to the product name
  std::optional<std::string> body;   // absent: an empty third line
  std::optional<std::string> sound;  // as the page named it; absent: silent
};

// The audio element for `sound`, compared exactly: empty for "Default" (the
// system's own sound), a silent element for an absent or unknown name.
[[nodiscard]] std::string toast_audio(const std::optional<std::string>& sound);

// The toast document. Systems before major version 7 get the legacy text
// template instead of the generic one.
[[nodiscard]] std::string toast_document(const ToastContent& content, unsigned os_major_version);

// The identity Windows shows the toast under (its AppUserModelID): `identifier`,
// except for a program run from a development build folder (one ending in
// "\target\debug" or "\target\release"), which has no registered identity and
// borrows PowerShell's.
[[nodiscard]] std::string toast_app_identity(std::string_view executable_dir, std::string_view identifier);

inline constexpr std::string_view kDevelopmentToastIdentity =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

}  // namespace bw::platform
