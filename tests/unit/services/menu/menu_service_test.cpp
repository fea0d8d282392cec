/*
 * Sends menu commands as JSON requests from a local page and checks the answers along with what
 * reaches a fake window. An object made by `new` is known to the page by a resource id, and later
 * requests send that id back, mostly with the object's kind. Hooks on the fake window keep the
 * entries and the activation callback it was last given, so a test can call that callback as the
 * toolkit would and then look at scripts, window state or counters. The first two tests need none
 * of this and call the accelerator parser directly.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "services/image/image_service.hpp"
#include "services/menu/accelerator.hpp"
#include "services/menu/menu_service.hpp"
#include "services/resources/resources_service.hpp"
#include "tests/unit/services/window/fake_surfaces.hpp"

namespace bw::services::menu {
namespace {

using services::testing::FakeSurfaces;
using services::testing::LocalCaller;

// `a` with the members of `b` added.
Json with(Json a, const Json& b) {
  // `a` is taken by value, so the caller's object stays as it was. Where both have a member, the
  // one from `b` wins.
  a.update(b);
  return a;
}

// Modifier names are aliases for bits: `Cmd`, `Ctrl`, `Command` and `CmdOrCtrl` give Control,
// `Meta` gives Super and `Option` gives Alt. Names match in either case, and a letter key is
// stored in lower case, so `S` reads as 's'.
TEST(Accelerators, ReadIntoModifiersAndAKey) {
  using platform::Accelerator;
  using Key = Accelerator::Key;
  // Being constexpr keeps `kControl | kShift` a constant expression, which lets a braced
  // initializer narrow the promoted int back to a byte.
  constexpr std::uint8_t kControl = Accelerator::Control, kShift = Accelerator::Shift;
  struct Case {
    std::string page;
    Accelerator read;
  };
  // For a function key the character stays 0 and the last member holds its number: `alt+F4` gives
  // 0 and 4. `Ctrl++` has the plus sign itself as key, the same as `Plus` spelled out.
  // `Ctrl+Command+1` names one bit twice and still yields plain Control.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+S", {kControl | kShift, Key::Character, 's'}},
      {"Ctrl+Q", {kControl, Key::Character, 'q'}},
      {"alt+F4", {Accelerator::Alt, Key::Function, 0, 4}},
      {"Ctrl+f24", {kControl, Key::Function, 0, 24}},
      {"Super+Space", {Accelerator::Super, Key::Space}},
      {"Meta+Option+AltGr+Left", {Accelerator::Super | Accelerator::Alt | Accelerator::AltGr, Key::Left}},
      {"CommandOrControl+Plus", {kControl, Key::Character, '+'}},
      {"Ctrl++", {kControl, Key::Character, '+'}},
      {"Cmd+[", {kControl, Key::Character, '['}},
      {"Shift+PageDown", {kShift, Key::PageDown}},
      {"Ctrl+Command+1", {kControl, Key::Character, '1'}},
      {"Escape", {0, Key::Escape}},
  };
  for (const Case& c : cases) {
    auto r = parse_accelerator(c.page);
    // The assertion ends the test on a failed parse, because the next line dereferences the
    // result.
    ASSERT_TRUE(r) << c.page << ": " << r.error().message;
    EXPECT_EQ(*r, c.read) << c.page;
  }
  // Refused are an empty text, a missing key, modifiers alone, unknown names and function numbers
  // outside 1 to 24. `Ctrl++S` fails because a doubled plus counts as a key only at the end.
  for (std::string bad : {"", "Ctrl+", "Ctrl+Shift", "Hyper+S", "Ctrl+F25", "Ctrl+F0", "Ctrl+Banana", "Ctrl++S"}) {
    auto r = parse_accelerator(bad);
    ASSERT_FALSE(r) << bad;
    // The message must quote the text exactly as the page wrote it; the reason after the colon is
    // left open here.
    EXPECT_TRUE(r.error().message.starts_with("invalid accelerator \"" + bad + "\": ")) << r.error().message;
  }
}

// The program runs in the user's locale (GTK sets it at start). Under a Turkish
// one the C library folds "I" to dotless "ı", which no ASCII name matches.
TEST(Accelerators, ReadAlikeUnderATurkishLocale) {
  using platform::Accelerator;
  // Copied into a string because a later setlocale call may overwrite the buffer the returned
  // pointer refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale returns null and leaves the locale unchanged, so skipping here needs no
  // restore.
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "the locale tr_TR.UTF-8 is not generated here";
  // All three texts hold a capital I, in a key name, in a modifier name and as the key itself, so
  // each lookup meets the Turkish folding.
  auto insert = parse_accelerator("CmdOrCtrl+Insert");
  auto save = parse_accelerator("CTRL+SHIFT+S");
  auto letter = parse_accelerator("Alt+I");
  // The locale is put back before the first assertion: a failing ASSERT returns at once and would
  // leave the rest of the process running in Turkish.
  std::setlocale(LC_ALL, before.c_str());
  ASSERT_TRUE(insert) << insert.error().message;
  EXPECT_EQ(*insert, (Accelerator{Accelerator::Control, Accelerator::Key::Insert}));
  ASSERT_TRUE(save) << save.error().message;
  EXPECT_EQ(*save, (Accelerator{Accelerator::Control | Accelerator::Shift, Accelerator::Key::Character, 's'}));
  ASSERT_TRUE(letter) << letter.error().message;
  EXPECT_EQ(*letter, (Accelerator{Accelerator::Alt, Accelerator::Key::Character, 'i'}));
}

// Records what the menu family shows through a window.
struct MenuWindow {
  // Replaced as a whole whenever the bar is shown, so a reference into it does not outlive the
  // next showing.
  std::vector<platform::MenuEntry> bar;
  platform::MenuActivated bar_activated;
  std::vector<platform::MenuEntry> popup;
  // Empty until a popup is shown, and also when the popup came without a position.
  std::optional<platform::PhysicalPosition> popup_at;
  platform::MenuActivated popup_activated;
  int about_shown = 0;
};

// GoogleTest builds a new fixture for each test, so ids, counters and recorded entries never carry
// over. `table` and `surfaces` are declared ahead of `page` because its services are constructed
// from them, and they are destroyed after it.
struct MenuCommands : ::testing::Test {
  void SetUp() override {
    // The hooks keep the latest call alone. They capture the fixture by pointer, which holds
    // because `surfaces` is a member of that same fixture.
    surfaces.main_window.on_menu_bar = [this](auto entries, auto activated) {
      shown.bar = std::move(entries);
      shown.bar_activated = std::move(activated);
    };
    surfaces.main_window.on_popup = [this](auto entries, auto at, auto activated) {
      shown.popup = std::move(entries);
      shown.popup_at = at;
      shown.popup_activated = std::move(activated);
    };
  }

  // Creates a menu and returns the raw answer: an object with `rid` and `id`, or one with `error`.
  // `channels` maps an item's or the menu's id to the channel that hears its activations; by
  // default the request carries null for it.
  Json menu(Json options, Json channels = nullptr) {
    return page.answer("plugin:menu|new", Json{{"kind", "Menu"}, {"options", options}, {"channels", channels}});
  }

  // One table serves all three services, which is why an image's id can be used as a menu icon and
  // the resources service can close a menu.
  std::shared_ptr<resources::ResourceTable> table = std::make_shared<resources::ResourceTable>();
  FakeSurfaces surfaces;
  int quits = 0;
  MenuWindow shown;
  std::vector<std::string> links_opened;
  // The two callbacks stand in for the application: the first counts requests to quit, the second
  // notes links to open.
  LocalCaller page{{std::make_shared<MenuService>(table, surfaces, [this] { ++quits; },
                                                  [this](std::string_view uri) { links_opened.emplace_back(uri); }),
                    std::make_shared<image::ImageService>(table),
                    std::make_shared<resources::ResourcesService>(table)}};
};

// The members decide what an entry becomes: `items` makes a submenu, `checked` a check item,
// `item` a predefined one, and text alone a plain item. A predefined item is given as a bare name
// or as an object carrying its details. The last entry has no id, so one must be generated.
const Json kNested = Json::parse(R"({
  "id": "root",
  "items": [
    {"id": "file", "text": "File", "items": [
      {"id": "save", "text": "Save", "accelerator": "CmdOrCtrl+S"},
      {"item": "Separator"},
      {"id": "auto", "text": "Autosave", "checked": true}
    ]},
    {"id": "about", "item": {"About": {"name": "Brindlewax", "version": "2.4.0"}}},
    {"text": "Plain"}
  ]
})");

// Listing goes one level deep: the root answers with 3 items although the tree holds 6, and the
// submenu's own 3 come from a second request with its id.
TEST_F(MenuCommands, BuildNestedMenusAndListThemBack) {
  Json created = menu(kNested);
  ASSERT_TRUE(created.contains("rid")) << created;
  EXPECT_EQ(created["id"], "root");
  Json items = page.answer("plugin:menu|items", Json{{"rid", created["rid"]}, {"kind", "Menu"}});
  ASSERT_EQ(items.size(), 3u) << items;
  EXPECT_EQ(items[0]["id"], "file");
  EXPECT_EQ(items[0]["kind"], "Submenu");
  EXPECT_EQ(items[1]["kind"], "Predefined");
  EXPECT_EQ(items[2]["kind"], "MenuItem");
  EXPECT_TRUE(items[2]["id"].get<std::string>().starts_with("menu-item-"));  // generated
  Json file = page.answer("plugin:menu|items", Json{{"rid", items[0]["rid"]}, {"kind", "Submenu"}});
  EXPECT_EQ(file.size(), 3u);
  EXPECT_EQ(file[2]["kind"], "Check");
  // The label was not in the request; it is made from the `name` in the item's details.
  EXPECT_EQ(page.answer("plugin:menu|text", Json{{"rid", items[1]["rid"]}, {"kind", "Predefined"}}),
            "About Brindlewax");

  // `get` searches below submenus too: "auto" sits inside "file" but is found from the root. An id
  // that is not there gives null, not an error.
  Json autosave = page.answer("plugin:menu|get", Json{{"rid", created["rid"]}, {"kind", "Menu"}, {"id", "auto"}});
  EXPECT_EQ(autosave["kind"], "Check");
  EXPECT_EQ(page.answer("plugin:menu|get", Json{{"rid", created["rid"]}, {"kind", "Menu"}, {"id", "none"}}), nullptr);
}

// Every setter answers null on success, so each change is confirmed by a separate read.
TEST_F(MenuCommands, ChangeItemsAndReadThemBack) {
  Json root = menu(kNested);
  auto item = [&](const char* id) {
    return page.answer("plugin:menu|get", Json{{"rid", root["rid"]}, {"kind", "Menu"}, {"id", id}});
  };
  Json save = item("save"), autosave = item("auto");
  // Most commands name their object by id and kind together. The check commands take the id alone,
  // since they apply to one kind.
  Json save_ref = {{"rid", save["rid"]}, {"kind", "MenuItem"}};
  EXPECT_EQ(page.answer("plugin:menu|set_text", with(Json{{"text", "Save All"}}, save_ref)), nullptr);
  EXPECT_EQ(page.answer("plugin:menu|text", save_ref), "Save All");
  EXPECT_EQ(page.answer("plugin:menu|is_enabled", save_ref), true);
  EXPECT_EQ(page.answer("plugin:menu|set_enabled", with(Json{{"enabled", false}}, save_ref)), nullptr);
  EXPECT_EQ(page.answer("plugin:menu|is_enabled", save_ref), false);
  EXPECT_EQ(page.answer("plugin:menu|is_checked", Json{{"rid", autosave["rid"]}}), true);
  EXPECT_EQ(page.answer("plugin:menu|set_checked", Json{{"rid", autosave["rid"]}, {"checked", false}}), nullptr);
  EXPECT_EQ(page.answer("plugin:menu|is_checked", Json{{"rid", autosave["rid"]}}), false);
  // Null is a valid accelerator value, while an unreadable text is refused with the parser's
  // message inside the one about the argument. The key appears there as `nope` because it was
  // lowered before the lookup.
  EXPECT_EQ(page.answer("plugin:menu|set_accelerator", with(Json{{"accelerator", nullptr}}, save_ref)), nullptr);
  EXPECT_EQ(page.answer("plugin:menu|set_accelerator", with(Json{{"accelerator", "Ctrl+Nope"}}, save_ref)),
            Json({{"error", "invalid args `accelerator` for command `set_accelerator`: invalid accelerator "
                             "\"Ctrl+Nope\": `nope` is not a key"}}));
}

// Two refusals are told apart. A command that does not apply to the stated kind gives "unexpected
// menu item kind", while a kind that differs from the object's own makes the id count as invalid.
TEST_F(MenuCommands, RefuseKindsThatDoNotFitAndUnknownIds) {
  Json root = menu(kNested);
  Json save = page.answer("plugin:menu|get", Json{{"rid", root["rid"]}, {"kind", "Menu"}, {"id", "save"}});
  const Json unexpected = {{"error", "unexpected menu item kind"}};
  EXPECT_EQ(page.answer("plugin:menu|text", Json{{"rid", root["rid"]}, {"kind", "Menu"}}), unexpected);
  EXPECT_EQ(page.answer("plugin:menu|items", Json{{"rid", save["rid"]}, {"kind", "MenuItem"}}), unexpected);
  EXPECT_EQ(page.answer("plugin:menu|is_checked", Json{{"rid", save["rid"]}}), unexpected);
  EXPECT_EQ(page.answer("plugin:menu|set_icon", Json{{"rid", save["rid"]}, {"kind", "MenuItem"}, {"icon", nullptr}}),
            unexpected);
  EXPECT_EQ(page.answer("plugin:menu|append", Json{{"rid", root["rid"]}, {"kind", "Menu"},
                                                   {"items", Json::array({Json{{"kind", "Menu"}}})}}),
            Json({{"error", "unexpected menu item kind"}}));
  // A kind other than the object's own names no object of that kind.
  EXPECT_EQ(page.answer("plugin:menu|text", Json{{"rid", save["rid"]}, {"kind", "Check"}}),
            Json({{"error", "The resource id " + save["rid"].dump() + " is invalid."}}));
  EXPECT_EQ(page.answer("plugin:menu|text", Json{{"rid", 7}, {"kind", "MenuItem"}}),
            Json({{"error", "The resource id 7 is invalid."}}));
  EXPECT_EQ(page.answer("plugin:menu|new", Json{{"kind", "Toolbar"}}),
            Json({{"error", "invalid args `kind` for command `new`: unknown variant `Toolbar`, expected one of "
                             "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"}}));
  // An existing object is passed as an id and kind pair, and a single pair may stand without an
  // outer list. A menu is refused as an item in this form as well as in the inline form above.
  EXPECT_EQ(page.answer("plugin:menu|append",
                        Json{{"rid", root["rid"]}, {"kind", "Menu"}, {"items", Json::array({root["rid"], "Menu"})}}),
            unexpected);
}

// The order develops as a b, then a x b after the insert at 1, then first a x b last. Removing
// position 2 takes out x, and removing a by its id leaves first b last.
TEST_F(MenuCommands, AddAndRemoveItemsAtPositions) {
  Json root = menu(Json{{"items", Json::array({Json{{"id", "a"}}, Json{{"id", "b"}}})}});
  Json ref = {{"rid", root["rid"]}, {"kind", "Menu"}};
  // Made on its own, outside any menu, then inserted by id, so the menu takes in an existing
  // object instead of building one.
  Json lone = page.answer("plugin:menu|new", Json{{"kind", "MenuItem"}, {"options", {{"id", "x"}}}});
  EXPECT_EQ(page.answer("plugin:menu|insert",
                        with(Json{{"items", Json::array({Json::array({lone["rid"], "MenuItem"})})}, {"position", 1}}, ref)),
            nullptr);
  // `items` may be one object instead of a list, as here.
  EXPECT_EQ(page.answer("plugin:menu|prepend", with(Json{{"items", Json{{"id", "first"}}}}, ref)), nullptr);
  EXPECT_EQ(page.answer("plugin:menu|append", with(Json{{"items", Json::array({Json{{"id", "last"}}})}}, ref)), nullptr);
  // Asks again on every call, so each comparison sees the menu as it is at that moment.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const Json& i : page.answer("plugin:menu|items", ref)) out.push_back(i["id"]);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"first", "a", "x", "b", "last"}));
  Json removed = page.answer("plugin:menu|remove_at", with(Json{{"position", 2}}, ref));
  EXPECT_EQ(removed["id"], "x");
  // A position past the end answers null and removes nothing.
  EXPECT_EQ(page.answer("plugin:menu|remove_at", with(Json{{"position", 9}}, ref)), nullptr);
  Json a = page.answer("plugin:menu|get", with(Json{{"id", "a"}}, ref));
  EXPECT_EQ(page.answer("plugin:menu|remove", with(Json{{"item", Json::array({a["rid"], "MenuItem"})}}, ref)), nullptr);
  EXPECT_EQ(ids(), (std::vector<std::string>{"first", "b", "last"}));
  // A submenu cannot be put inside itself.
  Json sub = page.answer("plugin:menu|new", Json{{"kind", "Submenu"}, {"options", {{"id", "s"}}}});
  EXPECT_EQ(page.answer("plugin:menu|append", Json{{"rid", sub["rid"]}, {"kind", "Submenu"},
                                                   {"items", Json::array({sub["rid"], "Submenu"})}}),
            Json({{"error", "invalid args `items` for command `append`: a menu cannot hold itself"}}));
}

// An activation goes to the channel registered under the item's id, or else to that of the menu.
// Hence "save" reaches 41, and "auto", which has no channel, reaches the root's 40.
TEST_F(MenuCommands, ShowAWindowMenuAndSendActivationsToTheHandler) {
  Json root = menu(kNested, Json{{"save", "__CHANNEL__:41"}, {"root", "__CHANNEL__:40"}});
  EXPECT_EQ(page.answer("plugin:menu|set_as_window_menu", Json{{"rid", root["rid"]}}), nullptr);
  ASSERT_EQ(shown.bar.size(), 3u);
  const auto& file = shown.bar[0];
  EXPECT_EQ(file.type, platform::MenuEntry::Type::Submenu);
  ASSERT_EQ(file.children.size(), 3u);
  // `CmdOrCtrl+S` from the request arrives at the window already parsed.
  EXPECT_EQ(file.children[0].accelerator,
            (platform::Accelerator{platform::Accelerator::Control, platform::Accelerator::Key::Character, 's'}));
  EXPECT_EQ(file.children[1].type, platform::MenuEntry::Type::Separator);
  EXPECT_TRUE(file.children[2].checked);

  shown.bar_activated(file.children[0].key);   // "save": its own channel
  shown.bar_activated(file.children[2].key);   // "auto": the menu's channel, and it unchecks
  // The scripts and the new check state are read after the queue is drained, not straight after
  // the activations.
  platform::fake::drain();
  auto scripts = page.webview_->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  // Both messages carry index 0 because they are the first on their own channels; the payload is
  // the item's id.
  EXPECT_NE(scripts[0].find("runCallback(41, { message: \"save\", index: 0 })"), std::string::npos) << scripts[0];
  EXPECT_NE(scripts[1].find("runCallback(40, { message: \"auto\", index: 0 })"), std::string::npos) << scripts[1];
  // Read through `shown.bar` and not `file`: showing the bar again replaced the vector that `file`
  // points into.
  EXPECT_FALSE(shown.bar[0].children[2].checked);  // shown again with the new state

  // A change to a shown item shows the bar again.
  Json save = page.answer("plugin:menu|get", Json{{"rid", root["rid"]}, {"kind", "Menu"}, {"id", "save"}});
  page.answer("plugin:menu|set_text", Json{{"rid", save["rid"]}, {"kind", "MenuItem"}, {"text", "Keep"}});
  EXPECT_EQ(shown.bar[0].children[0].text, "Keep");
  // Without a `window` member the menu went to the main window; a name that matches no window is
  // an error.
  EXPECT_EQ(page.answer("plugin:menu|set_as_window_menu", Json{{"rid", root["rid"]}, {"window", "other"}}),
            Json({{"error", "window not found"}}));
}

TEST_F(MenuCommands, PredefinedItemsActOnTheWebViewTheWindowAndTheApplication) {
  Json items = Json::array();
  // The order matters further down: texts are checked by index, and Copy must reach the web view
  // before SelectAll.
  for (const char* name : {"Maximize", "Quit", "Fullscreen", "Services", "Copy", "SelectAll", "CloseWindow", "About",
                           "Minimize", "Hide"}) {
    items.push_back(Json{{"item", name}});
  }
  Json root = menu(Json{{"items", items}}, Json{{"root", "__CHANNEL__:40"}});
  EXPECT_EQ(page.answer("plugin:menu|popup", Json{{"rid", root["rid"]}, {"kind", "Menu"}, {"at", {{"x", 5}, {"y", 7}}}}),
            nullptr);
  ASSERT_EQ(shown.popup.size(), items.size());
  EXPECT_EQ(shown.popup_at->x, 5);
  EXPECT_EQ(shown.popup[0].text, "Maximize");
  EXPECT_EQ(shown.popup[5].text, "Select All");
  // Activates all ten entries in turn, as if the user had picked each one, and the checks then
  // look at the combined result.
  for (const auto& e : shown.popup) shown.popup_activated(e.key);
  platform::fake::drain();
  EXPECT_TRUE(surfaces.main_window.maximized);
  EXPECT_FALSE(surfaces.main_window.fullscreen);
  EXPECT_TRUE(surfaces.main_window.minimized);
  EXPECT_EQ(surfaces.main_window.close_requests, 1);
  EXPECT_EQ(surfaces.main_window.abouts, 1);
  // The about dialog's links go to the shell's own open, not the toolkit's.
  ASSERT_TRUE(surfaces.main_window.last_about && surfaces.main_window.last_about->open_link);
  surfaces.main_window.last_about->open_link("https://example.org/about");
  EXPECT_EQ(links_opened, std::vector<std::string>{"https://example.org/about"});
  EXPECT_EQ(surfaces.main_webview.editing,
            (std::vector<platform::EditingCommand>{platform::EditingCommand::Copy, platform::EditingCommand::SelectAll}));
  EXPECT_EQ(quits, 1);
  // What predefined items do is theirs alone: the menu's handler hears nothing.
  EXPECT_TRUE(page.webview_->scripts().empty());
}

// Items are listed with id and kind, so each label is fetched by a request of its own; the
// comparison fixes their order too.
TEST_F(MenuCommands, TheDefaultMenuHoldsTheUsualSubmenus) {
  Json root = page.answer("plugin:menu|create_default");
  Json ref = {{"rid", root["rid"]}, {"kind", "Menu"}};
  std::vector<std::string> texts;
  for (const Json& item : page.answer("plugin:menu|items", ref)) {
    EXPECT_EQ(item["kind"], "Submenu");
    texts.push_back(page.answer("plugin:menu|text", Json{{"rid", item["rid"]}, {"kind", "Submenu"}}));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
}

TEST_F(MenuCommands, TakeIconsFromAnImageOrPixels) {
  Json pixels = Json::array();
  // 16 bytes are 4 RGBA pixels, which fit both 2 x 2 and 1 x 4, so one array serves both icons.
  for (int i = 0; i < 16; ++i) pixels.push_back(i);
  Json image = page.answer("plugin:image|new", Json{{"rgba", pixels}, {"width", 2}, {"height", 2}});
  // The first icon is the answer of `image|new`, a stored image; the second gives its pixels
  // inline.
  Json root = menu(Json{{"items", Json::array({Json{{"id", "i"}, {"icon", image}},
                                               Json{{"id", "j"}, {"icon", {{"rgba", pixels}, {"width", 1}, {"height", 4}}}}})}});
  page.answer("plugin:menu|set_as_window_menu", Json{{"rid", root["rid"]}});
  ASSERT_EQ(shown.bar.size(), 2u);
  ASSERT_TRUE(shown.bar[0].icon);
  EXPECT_EQ(shown.bar[0].icon->width, 2u);
  EXPECT_EQ(shown.bar[1].icon->height, 4u);
  Json i = page.answer("plugin:menu|get", Json{{"rid", root["rid"]}, {"kind", "Menu"}, {"id", "i"}});
  // Null takes the icon away, and because the menu is on the window the bar is shown again without
  // it.
  EXPECT_EQ(page.answer("plugin:menu|set_icon", Json{{"rid", i["rid"]}, {"kind", "Icon"}, {"icon", nullptr}}), nullptr);
  EXPECT_FALSE(shown.bar[0].icon);
  // 3 x 3 pixels of 4 bytes need 36 bytes, but the array has 16.
  EXPECT_EQ(page.answer("plugin:menu|set_icon", Json{{"rid", i["rid"]}, {"kind", "Icon"},
                                                     {"icon", {{"rgba", pixels}, {"width", 3}, {"height", 3}}}}),
            Json({{"error", "invalid args `icon` for command `set_icon`: `icon`: expected 36 bytes for 3 x 3 RGBA "
                             "pixels, got 16"}}));
}

// The menu is closed through the resources service, not a menu command. Once the shared table
// drops the id, menu commands no longer find it.
TEST_F(MenuCommands, CloseReleasesAMenuObject) {
  Json root = menu(kNested);
  EXPECT_EQ(page.answer("plugin:resources|close", Json{{"rid", root["rid"]}}), nullptr);
  EXPECT_EQ(page.answer("plugin:menu|items", Json{{"rid", root["rid"]}, {"kind", "Menu"}}),
            Json({{"error", "The resource id " + root["rid"].dump() + " is invalid."}}));
}

}  // namespace
}  // namespace bw::services::menu
