/*
 * Builds the service registry from the dependency record, which it takes by value and empties
 * piece by piece, so a field must be used or copied before the line that moves it. Callbacks given
 * to the store and notification services hold references to the event hub and the surfaces, so
 * both must outlive the registry. The one step that reports failure runs before the first service
 * is registered, so an error returns no half-filled registry.
 */
#include "app/services.hpp"

#include "base/log.hpp"
#include "bridge/channels.hpp"
#include "bridge/event_service.hpp"
#include "services/geolocation/geolocation_service.hpp"
#include "services/image/image_service.hpp"
#include "services/menu/menu_service.hpp"
#include "services/notification/notification_service.hpp"
#include "services/path/path_service.hpp"
#include "services/placeholder/placeholder_service.hpp"
#include "services/resources/resource_table.hpp"
#include "services/resources/resources_service.hpp"
#include "services/session/session_service.hpp"
#include "services/shell/shell_service.hpp"
#include "services/store/store_service.hpp"
#include "services/webview/webview_service.hpp"
#include "services/window/window_service.hpp"
#ifdef BW_TEST_COMMANDS
#include "services/test/test_service.hpp"
#endif

namespace bw::app {

Result<std::shared_ptr<bridge::ServiceRegistry>> make_services(ServiceDeps deps) {
  auto registry = std::make_shared<bridge::ServiceRegistry>();
  // One table is shared by the store, resources, image and menu services, so all four work on the
  // same entries.
  auto resources = std::make_shared<services::resources::ResourceTable>();

  services::store::StoreService::Deps store_deps;
  store_deps.resources = resources;
  // The path context is copied into the callback because `deps` ends with this function while the
  // callback lives on.
  store_deps.resolve_path = [paths = deps.paths](std::string_view file) {
    return services::path::resolve_base_directory(paths, services::path::BaseDirectory::AppData, file);
  };
  // `deps.events` is itself a reference, so this capture binds to the caller's object and not to
  // the local record.
  store_deps.emit = [&events = deps.events](std::string_view event, std::string_view payload) {
    return events.emit_json_text(event, payload);
  };
  store_deps.log_error = [](std::string_view line) { log::error(line); };

  services::shell::ShellDeps shell_deps;
  shell_deps.settings = std::move(deps.shell_settings);
#ifdef BW_TEST_COMMANDS
  // A test build replaces the settings just moved in, so the configured ones have no effect there.
  shell_deps.settings = services::test::test_shell_settings();
#endif
  shell_deps.capabilities = std::move(deps.capabilities);
  shell_deps.external_bin = std::move(deps.external_bin);
  shell_deps.resolve_command = [paths = deps.paths](std::string_view cmd) {
    return services::path::resolve_variable_path(paths, cmd);
  };
  shell_deps.executable_dir = services::path::resolve_base_directory(deps.paths, services::path::BaseDirectory::Resource);
  auto shell = BW_TRY(services::shell::ShellService::create(std::move(shell_deps)));
  // The callback takes its own share of the shell service, so it must be made before `shell` is
  // moved into the registry.
  auto open_link = [shell](std::string_view address) { shell->open_link(address); };

  // The four plug-in services, in this order.
  registry->add(std::make_shared<services::store::StoreService>(std::move(store_deps)));
  registry->add(std::move(shell));
  // A page's notice brings its window back when clicked, and asks for the
  // user's attention while that window is not focused.
  services::notification::NoticeWindows notice_windows{
      [&surfaces = deps.surfaces](const std::string& label, const std::string& token) {
        // The label is looked up on each call, not when the notice is made; if the window is gone
        // by then, nothing happens.
        if (platform::Window* w = surfaces.window(label)) w->present(token);
      },
      [&surfaces = deps.surfaces](const std::string& label) {
        if (platform::Window* w = surfaces.window(label)) w->request_attention(true);
      }};
  registry->add(std::make_shared<services::notification::NotificationService>(
      services::notification::NotificationSettings{deps.app.name, deps.app.identifier},
      std::move(deps.notifier), std::move(notice_windows)));
  registry->add(std::make_shared<services::geolocation::GeolocationService>());
  // The core command families, then the channel service.
  const std::string product_name = deps.app.name;
  registry->add(std::make_shared<services::path::PathService>(deps.paths));
  registry->add(std::make_shared<bridge::EventService>(deps.events));
  registry->add(std::make_shared<services::window::WindowService>(deps.surfaces));
  registry->add(std::make_shared<services::webview::WebviewService>(deps.surfaces));
  // This moves the application facts away, so the notification settings and `product_name`, which
  // the session service needs below, are copied out earlier.
  registry->add(std::make_shared<services::app::AppService>(std::move(deps.app)));
  registry->add(std::make_shared<services::resources::ResourcesService>(resources));
  registry->add(std::make_shared<services::image::ImageService>(resources));
  registry->add(std::make_shared<services::menu::MenuService>(resources, deps.surfaces, std::move(deps.quit),
                                                                std::move(open_link)));
  registry->add(std::make_shared<services::session::SessionService>(product_name, deps.surfaces));
#ifdef BW_TEST_COMMANDS
  registry->add(std::make_shared<services::test::TestService>());
#endif
  registry->add(std::make_shared<bridge::ChannelService>());
  return registry;
}

}  // namespace bw::app
