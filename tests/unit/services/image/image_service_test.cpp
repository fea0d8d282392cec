/*
 * Checks that raw RGBA pixels come back unchanged under the id they were stored with, and that
 * refused input stores nothing. The image service, the resources service and the test share one
 * table, so an image made by one service can be closed through the other and the table's size
 * shows what is left. A refusal reaches the tests as a JSON object with an "error" member.
 */
#include <gtest/gtest.h>

#include "services/image/image_service.hpp"
#include "services/resources/resources_service.hpp"
#include "tests/unit/services/window/fake_surfaces.hpp"

namespace bw::services::image {
namespace {

using services::testing::LocalCaller;

struct ImageCommands : ::testing::Test {
  // The table must be declared before page, whose initializer hands it to both services; members
  // are built in the order of their declaration.
  std::shared_ptr<resources::ResourceTable> table = std::make_shared<resources::ResourceTable>();
  LocalCaller page{{std::make_shared<ImageService>(table), std::make_shared<resources::ResourcesService>(table)}};
};

TEST_F(ImageCommands, GiveBackThePixelsByteForByteAndTheSize) {
  Json pixels = Json::array();
  // Steps of 37 modulo 256 give 24 different values (i = 7 gives 259 - 256 = 3), so swapped or
  // shifted bytes show up.
  for (int i = 0; i < 3 * 2 * 4; ++i) pixels.push_back((i * 37) % 256);
  Json rid = page.answer("plugin:image|new", Json{{"rgba", pixels}, {"width", 3}, {"height", 2}});
  ASSERT_TRUE(rid.is_number_unsigned()) << rid;
  bridge::Response bytes = page.call("plugin:image|rgba", Json{{"rid", rid}});
  ASSERT_EQ(bytes.kind, bridge::Response::Kind::Bytes);
  EXPECT_EQ(bytes.bytes, pixels.get<Bytes>());
  EXPECT_EQ(page.answer("plugin:image|size", Json{{"rid", rid}}), Json({{"width", 3}, {"height", 2}}));

  EXPECT_EQ(page.answer("plugin:resources|close", Json{{"rid", rid}}), nullptr);
  const std::string gone = "The resource id " + rid.dump() + " is invalid.";
  EXPECT_EQ(page.answer("plugin:image|size", Json{{"rid", rid}}), Json({{"error", gone}}));
  EXPECT_EQ(page.answer("plugin:resources|close", Json{{"rid", rid}}), Json({{"error", gone}}));
  EXPECT_EQ(table->size(), 0u);
}

TEST_F(ImageCommands, RefuseMalformedPixels) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::string prefix = "invalid args `rgba` for command `new`: ";
  // For 0 x 5 the expected length is 0 and the empty list matches it, so only a check of its own
  // can refuse it. 65536 x 65536 x 4 is 17179869184, which would wrap to 0 in 32 bits and then
  // match the empty list.
  const Case cases[] = {
      {{{"rgba", Json::array({1, 2, 3})}, {"width", 1}, {"height", 1}},
       prefix + "expected 4 bytes for 1 x 1 RGBA pixels, got 3"},
      {{{"rgba", Json::array()}, {"width", 0}, {"height", 5}}, prefix + "an image of 0 x 5 pixels has no pixels"},
      {{{"rgba", Json::array({1, 2, 3, 256})}, {"width", 1}, {"height", 1}},
       prefix + "invalid value: integer `256`, expected u8"},
      {{{"rgba", Json::array({1, 2, 3, -1})}, {"width", 1}, {"height", 1}},
       prefix + "invalid value: integer `-1`, expected u8"},
      {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}}, prefix + "invalid type: string \"AAAA\", expected a sequence"},
      {{{"rgba", Json::array()}, {"width", 65536}, {"height", 65536}},
       prefix + "expected 17179869184 bytes for 65536 x 65536 RGBA pixels, got 0"},
      {{{"rgba", Json::array()}, {"height", 1}},
       "invalid args `width` for command `new`: command new missing required key width"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page.answer("plugin:image|new", c.args), Json({{"error", c.error}})) << c.args;
  }
  EXPECT_EQ(table->size(), 0u);
}

TEST_F(ImageCommands, SayThatEncodedImagesAreNotDecoded) {
  for (const char* command : {"plugin:image|from_bytes", "plugin:image|from_path"}) {
    // The body carries both keys, so the same one serves both commands.
    EXPECT_EQ(page.answer(command, Json{{"bytes", Json::array({137, 80, 78, 71})}, {"path", "/tmp/a.png"}}),
              Json({{"error", "decoding encoded images is not available"}}));
  }
}

TEST_F(ImageCommands, TellAnImageFromAnotherKindOfResource) {
  // The id is in the table but belongs to another type, and the answer is the same as for an id
  // that does not exist.
  struct Other final : resources::Resource {};
  auto rid = table->add(std::make_shared<Other>());
  EXPECT_EQ(page.answer("plugin:image|rgba", Json{{"rid", rid}}),
            Json({{"error", "The resource id " + std::to_string(rid) + " is invalid."}}));
}

}  // namespace
}  // namespace bw::services::image
