/*
 * Checks that JsonWriter sets commas and colons by itself while calls are chained and containers
 * nested.
 */
#include "cli/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, PlacesCommasBetweenKeysAndArrayItems) {
  telva::JsonWriter w;
  w.beginObject();
  w.key("a").number(1);
  w.key("b").beginArray().string("x").string("y").endArray();
  w.key("c").null();
  w.key("d").beginObject().key("e").boolean(false).endObject();
  // The comma before "f" needs the outer object's state to survive the nested one.
  w.key("f").number(-5);
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a":1,"b":["x","y"],"c":null,"d":{"e":false},"f":-5})");
}

TEST(JsonWriter, EmptyContainers) {
  telva::JsonWriter w;
  w.beginObject().key("list").beginArray().endArray().key("o").beginObject().endObject().endObject();
  EXPECT_EQ(w.text(), R"({"list":[],"o":{}})");
}

}  // namespace
