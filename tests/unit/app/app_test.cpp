/*
 * Pins what the shell starts from: its configuration and icons, the first window's address, the
 * embedded start page, and the context built on a thread of its own. The start page test swaps the
 * process-wide log sink for a recorder and puts it back at its end. The context tests hand a
 * callable to build_on_config_thread and inspect its effects once the result is back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/context.hpp"
#include "app/start_page.hpp"
#include "base/log.hpp"
#include "thread_stack.hpp"

namespace bw::app {
namespace {

// The default-built WindowConfig at the end shows that 1200 by 770 and full screen are set by
// make_config, not inherited.
TEST(Config, HoldsOneMainWindowThatOpensFullScreenAt1200By770) {
  Config c = make_config();
  ASSERT_EQ(c.app.windows.size(), 1u);
  const WindowConfig& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "BRINDLEWAX");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 770);
  EXPECT_TRUE(w.fullscreen);
  EXPECT_TRUE(w.resizable && w.decorations && w.visible && w.focus && w.drag_drop_enabled);
  EXPECT_FALSE(w.devtools.has_value());
  EXPECT_FALSE(w.use_https_scheme || w.zoom_hotkeys_enabled || w.incognito);
  // Every other key keeps its default.
  WindowConfig defaults;
  EXPECT_EQ(defaults.width, 800);
  EXPECT_EQ(defaults.height, 600);
  EXPECT_FALSE(defaults.fullscreen);
}

TEST(Config, NamesTheProductAndAnIdentifierUsableAsAFolderName) {
  Config c = make_config();
  EXPECT_EQ(c.product_name, "brindlewax");
  EXPECT_EQ(c.version.to_string(), "2.4.0");
  EXPECT_EQ(c.identifier, "com.kestrune.brindlewax");
  for (char ch : c.identifier) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '.') << ch;
  EXPECT_FALSE(c.app.security.freeze_prototype);
  EXPECT_FALSE(c.app.security.csp.has_value());
  EXPECT_TRUE(c.plugins.empty());
  EXPECT_EQ(c.packaging.icons, (std::vector<std::string>{"icons/logo.ico", "icons/32x32.png"}));
  PackageInfo p = make_package_info(c);
  EXPECT_EQ(p.name, "brindlewax");
  EXPECT_EQ(p.version.to_string(), "2.4.0");
}

TEST(Config, TheDefaultIconIs16By16RgbaWithSomethingToSee) {
  auto icon = make_default_icon();
  ASSERT_EQ(icon.size(), 1024u);
  int opaque = 0;
  // Index 3 is the first pixel's alpha byte and a step of 4 reaches the next one, so this counts
  // the fully opaque among 16 x 16 = 256 pixels.
  for (std::size_t i = 3; i < icon.size(); i += 4) opaque += icon[i] == 255;
  EXPECT_GT(opaque, 50);
  EXPECT_EQ(icon[3], 0);  // the corners are transparent
}

struct AddressCase {
  std::string url;
  bool https;
  const char* frontend;  // nullptr: the embedded folder
  const char* expected;  // nullptr: refused
};

// With the Linux forms the https switch changes nothing, and index.html becomes the bare root. A
// frontend address replaces the local origin, a full https address passes unchanged, and a data:
// address is an error.
TEST(FirstAddress, ResolvesAppRelativeAddressesAgainstTheLocalOrigin) {
  const AddressCase cases[] = {
      {"index.html", false, nullptr, "bridge://localhost/"},
      {"index.html", true, nullptr, "bridge://localhost/"},
      {"settings/page.html", false, nullptr, "bridge://localhost/settings/page.html"},
      {"https://example.com/x", false, nullptr, "https://example.com/x"},
      {"index.html", false, "https://dev.example.com/", "https://dev.example.com/"},
      {"data:text/html,hi", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    WindowConfig w;
    w.url = c.url;
    w.use_https_scheme = c.https;
    BuildConfig b;
    if (c.frontend) b.frontend = FrontendUrl{c.frontend};
    auto r = first_address(w, b, bridge::OriginForms::linux());
    if (c.expected) {
      ASSERT_TRUE(r.has_value()) << c.url;
      EXPECT_EQ(*r, c.expected) << c.url;
    } else {
      ASSERT_FALSE(r.has_value()) << c.url;
      EXPECT_EQ(r.error().message, "data URLs are not supported");
    }
  }
}

// The window keeps its default address, which resolves to the root. Here, unlike on Linux,
// use_https_scheme picks the scheme.
TEST(FirstAddress, UsesTheBridgeHostOnWindows) {
  WindowConfig w;
  BuildConfig b;
  EXPECT_EQ(*first_address(w, b, bridge::OriginForms::windows()), "http://bridge.localhost/");
  w.use_https_scheme = true;
  EXPECT_EQ(*first_address(w, b, bridge::OriginForms::windows()), "https://bridge.localhost/");
}

// Global because the sink is a plain function and can capture nothing. Lines are copied, since a
// string_view does not own its text.
std::vector<std::string> g_lines;
void record(log::Level level, std::string_view line) {
  if (level == log::Level::Debug) g_lines.emplace_back(line);
}

// The first recorded line is about `anything`, so /index.html, / and the empty path were served
// without a logged fallback. For /anything the order is the name with .html, then index.html in
// that folder, then the root page.
TEST(StartPage, ServesTheEmbeddedPageForEveryPathAndLogsEachFallback) {
  log::set_sink(&record);
  auto page = serve_asset(embedded::start_page, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->content_type, "text/html");
  std::string html(page->bytes.begin(), page->bytes.end());
  EXPECT_NE(html.find("<title>Brindlewax</title>"), std::string::npos);
  EXPECT_NE(html.find("var hosted = \"http"), std::string::npos);
  EXPECT_NE(html.find("window.location.replace("), std::string::npos);
  EXPECT_NE(html.find("background: #08080c"), std::string::npos);
  EXPECT_NE(html.find("width=device-width, initial-scale=1.0"), std::string::npos);
  EXPECT_TRUE(g_lines.empty());

  for (const char* path : {"/", "", "/anything", "/deep/path/"}) {
    auto other = serve_asset(embedded::start_page, path);
    ASSERT_TRUE(other.has_value()) << path;
    EXPECT_EQ(other->bytes, page->bytes) << path;
  }
  EXPECT_EQ(g_lines[0], "Asset `anything` not found; fallback to anything.html");
  EXPECT_EQ(g_lines[1], "Asset `anything` not found; fallback to anything/index.html");
  EXPECT_EQ(g_lines[2], "Asset `anything` not found; fallback to index.html");
  log::set_sink(nullptr);
}

TEST(StartPage, RefusesACorruptCompressedAsset) {
  const unsigned char junk[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
  EXPECT_FALSE(brotli_decompress(junk).has_value());
}

// The callable writes stack on the other thread. It can be read here because the returned result
// is the callable's own, so the callable has finished. The system may grant more than asked, hence
// "at least".
TEST(Context, IsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto r = build_on_config_thread([&]() -> Result<Context> {
    stack = current_thread_stack_size();
    return build_context();
  });
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_GE(stack, kConfigThreadStack);
  EXPECT_EQ(r->icon.size(), 1024u);
  ASSERT_TRUE(r->capabilities);
  EXPECT_EQ(r->config.window("main")->title, "BRINDLEWAX");
}

// Windows' own text on Windows, where the thread is the system's and its error
// not a POSIX number.
TEST(Context, AThreadThatCannotStartFailsWithTheSystemsText) {
  // The last argument sets the stack size: 1 << 50 bytes is 1 PiB, too much to reserve, so the
  // callable does not run. The message still says 8MiB, as that text does not follow the argument.
  bool ran = false;
  auto r = build_on_config_thread(
      [&]() -> Result<Context> {
        ran = true;
        return build_context();
      },
      std::size_t{1} << 50);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.error().message, "unable to create thread with 8MiB stack: " + unreservable_stack_error());
}

TEST(Context, PassesABuildFailureBack) {
  auto r = build_on_config_thread([]() -> Result<Context> { return fail("broken"); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "broken");
}

}  // namespace
}  // namespace bw::app

namespace bw::app {
namespace {

// At 24 the picture holds 24 x 24 x 4 = 2304 bytes, and the centre pixel 12, 12 has its alpha at
// (12 x 24 + 12) x 4 + 3 = 1203.
TEST(Config, TheDesktopIconsDrawTheSameDropAtEverySize) {
  for (int size : {24, 48, 256}) {
    auto icon = make_icon(size);
    ASSERT_EQ(icon.size(), std::size_t(size) * size * 4);
    auto alpha = [&](int x, int y) { return icon[(std::size_t(y) * size + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << size;
    EXPECT_EQ(alpha(size - 1, size - 1), 0) << size;
    EXPECT_EQ(alpha(size / 2, size / 2), 255) << size;
  }
}

}  // namespace
}  // namespace bw::app
