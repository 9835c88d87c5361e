/*
 * Checks the walk from a JSON document along a list of keys to the object at its end, looking at
 * both the answer and the state in which the document is left. Missing or null steps become empty
 * objects, while a step of another kind ends the walk with an error that names the dotted path so
 * far. A caller may pass its own function to word that error.
 */
#include "commands/config/store/object_at.h"

#include <gtest/gtest.h>

namespace qm::commands::config {
namespace {

TEST(ObjectAt, walks_to_the_object_making_missing_or_null_steps_and_refuses_other_kinds) {
  struct Case {
    const char* document;
    const char* after;  // the document afterwards (unchanged on a refusal)
    const char* error;  // none: the object at a.b is answered
  };
  // Null is filled in only below the top: a document that is itself null is refused like an array.
  const Case cases[] = {
      {R"({})", R"({"a":{"b":{}}})", nullptr},
      {R"({"a":null})", R"({"a":{"b":{}}})", nullptr},
      {R"({"a":{"b":null,"k":1}})", R"({"a":{"b":{},"k":1}})", nullptr},
      {R"({"a":{"b":{"x":[1]}}})", R"({"a":{"b":{"x":[1]}}})", nullptr},
      // What the user put there is never replaced, and nothing is made on the way.
      {R"({"a":[]})", R"({"a":[]})", "a 配置格式无效"},
      {R"({"a":"text"})", R"({"a":"text"})", "a 配置格式无效"},
      {R"({"a":{"b":0}})", R"({"a":{"b":0}})", "a.b 配置格式无效"},
      {R"({"a":{"b":false}})", R"({"a":{"b":false}})", "a.b 配置格式无效"},
      {R"([])", R"([])", "openclaw.json 配置格式无效"},
      {R"(null)", R"(null)", "openclaw.json 配置格式无效"},
  };
  for (const auto& c : cases) {
    auto document = Json::parse(c.document);
    auto found = object_at(document, {"a", "b"});
    EXPECT_EQ(document, Json::parse(c.after)) << c.document;
    if (c.error) {
      EXPECT_EQ(found, fail(std::string(c.error))) << c.document;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.document;
    // Comparing addresses shows that the answer points into the document, so what a caller writes
    // through it lands there.
    EXPECT_EQ(*found, &document["a"]["b"]) << c.document;
  }
}

TEST(ObjectAt, a_caller_words_its_own_refusal) {
  auto worded = [](std::string_view step) {
    // The function receives the whole path up to the refused step, here gateway.auth, and an empty
    // one when the document itself is refused.
    return step.empty() ? std::string("top") : "step " + std::string(step);
  };
  Json document = {{"gateway", {{"auth", 1}}}};
  EXPECT_EQ(object_at(document, {"gateway", "auth"}, worded), fail("step gateway.auth"));
  Json list = Json::array();
  EXPECT_EQ(object_at(list, {"gateway"}, worded), fail("top"));
  Json empty_path = Json::object();
  // With no keys there is no step to take, and the document itself is the answer.
  EXPECT_EQ(object_at(empty_path, std::span<const std::string_view>()).value(), &empty_path);
}

}  // namespace
}  // namespace qm::commands::config
