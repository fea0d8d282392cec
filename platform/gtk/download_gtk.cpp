#include "platform/gtk/download_gtk.hpp"

#include <filesystem>
#include <map>
#include <optional>

#include "base/i18n.hpp"
#include "platform/dock.hpp"
#include "platform/downloads.hpp"
#include "platform/folders.hpp"
#include "platform/launcher.hpp"
#include "platform/notifications.hpp"

namespace bw::platform {
namespace {

// One download's state, owned by the download object.
struct Saving {
  DownloadNotices notices;
  std::optional<ClaimedFile> file;
  std::string name;  // the saved file's name, or the suggested one before
  bool failed = false;
};

// UI thread: the progress of each download under way, which the dock shows as
// their mean while there is any.
std::map<WebKitDownload*, double>& g_progress = *new std::map<WebKitDownload*, double>;

void show_progress() {
  if (g_progress.empty()) return set_dock_progress(ProgressSource::Downloads, std::nullopt);
  double sum = 0;
  for (const auto& [download, fraction] : g_progress) sum += fraction;
  set_dock_progress(ProgressSource::Downloads, sum / static_cast<double>(g_progress.size()));
}

void on_progress(WebKitDownload* download, GParamSpec*, gpointer) {
  g_progress[download] = webkit_download_get_estimated_progress(download);
  show_progress();
}

// The download ended, whichever way.
void stop_progress(WebKitDownload* download) {
  g_signal_handlers_disconnect_by_func(download, reinterpret_cast<gpointer>(&on_progress), nullptr);
  if (g_progress.erase(download)) show_progress();
}

// The user's download folder; without one configured, ~/Downloads.
Result<std::string> download_folder() {
  const FolderSource& folders = system_folders();
  if (auto dir = folders.base_folder(BaseDirectory::Download)) return dir;
  auto home = folders.base_folder(BaseDirectory::Home);
  if (!home) return home;
  return (std::filesystem::path(*home) / "Downloads").string();
}

void notify(const Saving& s, std::string title, std::string body, std::vector<NotificationAction> actions,
            NotificationActionInvoked invoked) {
  DesktopNotification n;
  n.app_name = s.notices.app_name;
  n.app_id = s.notices.app_id;
  n.title = std::move(title);
  n.body = std::move(body);
  show_notice_with_actions(std::move(n), std::move(actions), std::move(invoked));
}

void notify_failed(Saving& s, const std::string& reason) {
  if (s.failed) return;
  s.failed = true;
  notify(s, trf("{} could not be downloaded", isolated(s.name)), reason, {}, nullptr);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, Saving* s) {
  s->name = safe_download_name(suggested ? suggested : "");
  auto folder = download_folder();
  auto file = folder ? claim_download_file(*folder, s->name) : std::unexpected(folder.error());
  if (!file) {
    notify_failed(*s, file.error().message);
    webkit_download_cancel(download);
    return TRUE;
  }
  s->file = *file;
  s->name = std::filesystem::path(file->path).filename().string();
  // The empty file holds the name for this download alone; the download is
  // written over it, and nothing else ever is.
  webkit_download_set_allow_overwrite(download, TRUE);
  gchar* uri = g_filename_to_uri(file->path.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, Saving* s) {
  stop_progress(download);
  if (s->file) release_claimed_file(*s->file);
  s->file.reset();
  // A download the shell cancelled has already said why.
  if (error && error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) {
    return;
  }
  notify_failed(*s, error && error->message ? error->message : tr("The download failed."));
}

void on_finished(WebKitDownload* download, Saving* s) {
  stop_progress(download);
  if (s->failed || !s->file) return;
  std::string path = s->file->path;
  // A connection that closes early ends the download as if it were whole.
  WebKitURIResponse* response = webkit_download_get_response(download);
  guint64 expected = response ? webkit_uri_response_get_content_length(response) : 0;
  guint64 received = webkit_download_get_received_data_length(download);
  if (expected > 0 && received < expected) {
    // The file at the claimed name is this download's own, cut short.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    s->file.reset();
    // Translators: {0} bytes of the download's {1} had come.
    notify_failed(*s, trnf("The connection ended after {0} of {1} byte.",
                           "The connection ended after {0} of {1} bytes.", static_cast<unsigned long>(expected),
                           received, expected));
    return;
  }
  std::string folder = std::filesystem::path(path).parent_path().string();
  notify(*s, trf("{} downloaded", isolated(s->name)), folder,
         {{"open", trc("download", "Open")}, {"show", tr("Show in folder")}},
         [path, folder](const std::string& key) {
           const Launcher& launcher = system_launcher();
           // A notice's user has nowhere to be told of a failure.
           if (key == "open") {
             launcher.open_default(path, [](Result<>) {});
           } else if (key == "show") {
             launcher.show_folder(folder, [&launcher, folder](Result<> shown) {
               // Without a file manager on the bus, the folder's own handler.
               if (!shown) launcher.open_default(folder, [](Result<>) {});
             });
           }
         });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, DownloadNotices* notices) {
  auto* s = new Saving{*notices, std::nullopt, {}, false};
  g_object_set_data_full(G_OBJECT(download), "bw-saving", s, [](gpointer p) { delete static_cast<Saving*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), s);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), s);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), s);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(&on_progress), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, DownloadNotices notices) {
  g_signal_connect_data(context, "download-started", G_CALLBACK(&on_download_started),
                        new DownloadNotices(std::move(notices)),
                        +[](gpointer p, GClosure*) { delete static_cast<DownloadNotices*>(p); }, GConnectFlags(0));
}

}  // namespace bw::platform
