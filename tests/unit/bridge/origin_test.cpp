/*
 * Checks which page URLs count as local and how request, file and component URLs are spelled on
 * each platform. Linux gives a protocol its own scheme on the host localhost, while Windows puts
 * the protocol's name into the host under http or https. A local URL of one platform is therefore
 * remote on the other, and each table holds some of the other's forms to show it.
 */
#include <gtest/gtest.h>

#include "bridge/origin.hpp"
#include "bridge/protocol.hpp"

namespace bw::bridge {
namespace {

struct OriginCase {
  std::string url;
  OriginKind expected;
};

// A URL that does not parse ends the helper at once, since there is nothing to classify; a wrong
// class is reported with its URL and the remaining cases still run.
void expect_classes(const OriginForms& forms, std::initializer_list<OriginCase> cases) {
  for (const OriginCase& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(classify_origin(*url, forms), c.expected) << c.url;
  }
}

constexpr auto Local = OriginKind::Local;
constexpr auto Remote = OriginKind::Remote;

TEST(OriginClassification, OnLinuxOnlyTheBridgeSchemeOnLocalhostIsLocal) {
  expect_classes(OriginForms::linux(),
                 {
                     {"bridge://localhost", Local},
                     {"bridge://localhost/", Local},
                     {"bridge://localhost:8080/deep/page.html?q#f", Local},
                     {"http://bridge.localhost/", Remote},
                     {"https://bridge.localhost:8443/", Remote},
                     {"bridge://example.com/", Remote},
                     {"bridge://localhost.example.com/", Remote},
                     {"ipc://localhost/", Remote},
                     {"https://app.brindlewax.com/", Remote},
                     {"http://localhost/", Remote},
                     {"about:blank", Remote},
                 });
}

TEST(OriginClassification, OnWindowsHttpPagesOfTheBridgeLocalhostHostAreLocal) {
  // Both http and https count, on any port, and the case of the host does not matter; ws on the
  // very same host is remote.
  expect_classes(OriginForms::windows(),
                 {
                     {"http://bridge.localhost/", Local},
                     {"https://bridge.localhost:8443/x", Local},
                     {"http://BRIDGE.localhost/", Local},
                     {"http://ipc.localhost/", Remote},
                     {"http://bridge.example.com/", Remote},
                     {"http://bridge.localhost.example.com/", Remote},
                     {"ws://bridge.localhost/", Remote},
                     {"bridge://localhost/", Remote},
                     {"https://app.brindlewax.com/", Remote},
                 });
}

TEST(OriginClassification, CountsRegisteredProtocolsAndTheFrontendAddressButNeverTheIpcScheme) {
  OriginForms linux_forms = OriginForms::linux();
  linux_forms.registered_protocols = {"asset", "ipc"};
  expect_classes(linux_forms, {{"asset://localhost/a.png", Local},
                               {"asset://other/a.png", Remote},
                               {"ipc://localhost/", Remote}});

  OriginForms windows_forms = OriginForms::windows();
  windows_forms.registered_protocols = {"asset", "ipc"};
  // The frontend is compared by scheme, host and port but not by path: any path on http port 1420
  // is local, while port 1421 or https on 1420 is not.
  windows_forms.frontend = *Url::parse("http://localhost:1420/");
  expect_classes(windows_forms, {{"https://asset.localhost/a.png", Local},
                                 {"http://ipc.localhost/", Remote},
                                 {"http://localhost:1420/any/path", Local},
                                 {"http://localhost:1421/", Remote},
                                 {"https://localhost:1420/", Remote}});
}

TEST(TransportForms, BuildRequestAndFileUrlsForEachPlatform) {
  auto linux_forms = TransportForms::linux();
  EXPECT_EQ(linux_forms.system_name, "linux");
  EXPECT_EQ(linux_forms.ipc_url(""), "ipc://localhost/");
  EXPECT_EQ(linux_forms.ipc_url("plugin:store|get"), "ipc://localhost/plugin%3Astore%7Cget");
  // The whole file path becomes one URL segment. Its slashes turn into %2F, so they cannot be read
  // as levels of the URL's path.
  EXPECT_EQ(linux_forms.file_src_url("/home/u/a b.png", "asset"),
            "asset://localhost/%2Fhome%2Fu%2Fa%20b.png");

  auto windows_forms = TransportForms::windows();
  EXPECT_EQ(windows_forms.system_name, "windows");
  EXPECT_EQ(windows_forms.ipc_url(""), "http://ipc.localhost/");
  EXPECT_EQ(windows_forms.ipc_url("plugin:store|get"), "http://ipc.localhost/plugin%3Astore%7Cget");
  EXPECT_EQ(windows_forms.file_src_url("C:\\a b.png", "asset"),
            "http://asset.localhost/C%3A%5Ca%20b.png");
  EXPECT_EQ(TransportForms::windows(TransportForms::Https::Yes).ipc_url("x"),
            "https://ipc.localhost/x");
}

TEST(TransportForms, EncodeLikeTheEncodeUriComponentOfPages) {
  EXPECT_EQ(encode_uri_component("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
  EXPECT_EQ(encode_uri_component(" /?#&=+:|%\"<>"), "%20%2F%3F%23%26%3D%2B%3A%7C%25%22%3C%3E");
  // Encoding works byte by byte on the UTF-8 text: the first character has two bytes and gives two
  // escapes, the second has four and gives four.
  EXPECT_EQ(encode_uri_component("\xC3\xA9\xF0\x9F\x98\x80"), "%C3%A9%F0%9F%98%80");
}

}  // namespace
}  // namespace bw::bridge
