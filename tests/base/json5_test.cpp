// Reading JSON5 as OpenClaw reads openclaw.json: every form it accepts gives
// the value a JSON5 reader gives, what no JSON5 reader accepts is told apart
// from JSON5 that a JSON document cannot hold, and hostile text stays bounded.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"

namespace qm {
namespace {

// Each text is compared with ordinary JSON that spells out the same value, so a new form needs
// just its text and that JSON. For example 0x1F has to read as 31, and a backslash before a line
// break has to vanish together with the break.
TEST(Json5, every_json5_form_reads_as_the_value_a_json5_reader_gives) {
  struct Case {
    std::string text;
    const char* json;  // the expected value, as JSON
  };
  const std::vector<Case> cases = {
      // What OpenClaw 2026.9.6 reads fine and the strict parser refused.
      {"{ // c\n \"gateway\": {\"port\": 18999,}, }", R"({"gateway":{"port":18999}})"},
      {"/* a */ {a: 1, $b_2: [1, 2,], 'c': 'x',} /* b */", R"({"a":1,"$b_2":[1,2],"c":"x"})"},
      {"{\\u0061b: 1, a\\u0062c: 2, é: 3, Infinity: 4, null: 5}",
       R"({"ab":1,"abc":2,"é":3,"Infinity":4,"null":5})"},
      {"{'': 1, \"\": 2}", R"({"":2})"},
      // The last of repeated keys wins, as in JavaScript.
      {"{a: 1, a: 2}", R"({"a":2})"},
      // Numbers.
      {"[0x1F, -0x10, +0XaB, 0xFFFFFFFFFFFFFFFF, -0x8000000000000000]",
       R"([31,-16,171,18446744073709551615,-9223372036854775808])"},
      {"[.5, 5., -.5e1, +1, 1e3, 1E-2, -0, 0]", R"([0.5,5.0,-5.0,1,1000.0,0.01,0,0])"},
      {"[123456789012345678901234567890, 0x1FFFFFFFFFFFFFFFF, 1e-400]",
       R"([1.2345678901234568e29,3.6893488147419103e19,0.0])"},
      // Strings: both quotes, every escape, line continuations.
      {R"(['it\'s', "say \"hi\"", '\b\f\n\r\t\v\0', '\x41\u0042\uD83D\uDE00', '\q\/'])",
       R"(["it's","say \"hi\"","\b\f\n\r\t\u000b\u0000","AB😀","q/"])"},
      {"['line\\\ncontinued', 'cr\\\r\nlf', 'ls\\\u2028x', 'tab\there', '\u2028']",
       "[\"linecontinued\",\"crlf\",\"lsx\",\"tab\\there\",\"\u2028\"]"},
      // White space beyond ASCII, a byte order mark, comment marks inside strings.
      {"\uFEFF{\u00A0a\u3000:\u20281\u2029}", R"({"a":1})"},
      {"['// not a comment', \"/* nor this */\"]", R"(["// not a comment","/* nor this */"])"},
      {"[null, true, false, {}, []]", R"([null,true,false,{},[]])"},
  };
  for (const auto& c : cases) {
    auto read = read_json5(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().text;
    EXPECT_EQ(read->value, Json::parse(c.json)) << c.text;
    // Comparing values is not enough, because 5 and 5.0 are equal as JSON numbers. The written
    // text keeps them apart: "5." has to come out as 5.0 and "1e3" as 1000.0, while "+1" stays the
    // whole number 1 and "-0" becomes a plain 0.
    EXPECT_EQ(to_json_text(read->value), to_json_text(Json::parse(c.json))) << c.text;
  }
}

TEST(Json5, only_text_with_a_comment_outside_strings_reports_comments) {
  const std::pair<std::string, bool> cases[] = {
      {"{a: 1} // end", true},
      {"/**/ 1", true},
      {"['// x', '/* y */']", false},
      {R"({"a": 1})", false},
  };
  for (const auto& [text, comments] : cases) {
    auto read = read_json5(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->has_comments, comments) << text;
  }
}

TEST(Json5, text_no_json5_reader_accepts_is_refused_as_such_with_its_place) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "JSON5 语法错误 (第 1 行第 1 列): 文本意外结束"},
      {"// only a comment\n", "JSON5 语法错误 (第 2 行第 1 列): 文本意外结束"},
      {"{a: 1,\n /* never closed", "JSON5 语法错误 (第 2 行第 2 列): 注释未结束"},
      {"{a: 'never closed}", "JSON5 语法错误 (第 1 行第 5 列): 字符串未结束"},
      {"'a\nb'", "JSON5 语法错误 (第 1 行第 3 列): 字符串中不能直接换行，请用 \\n"},
      {"[1,,2]", "JSON5 语法错误 (第 1 行第 4 列): 意外的字符 ','"},
      {"{a:1,,}", "JSON5 语法错误 (第 1 行第 6 列): 意外的字符 ','"},
      {"[,]", "JSON5 语法错误 (第 1 行第 2 列): 意外的字符 ','"},
      {"{a b: 1}", "JSON5 语法错误 (第 1 行第 4 列): 意外的字符 'b'"},
      {"{1a: 1}", "JSON5 语法错误 (第 1 行第 2 列): 意外的字符 '1'"},
      {"01", "JSON5 语法错误 (第 1 行第 2 列): 意外的字符 '1'"},
      {"1e", "JSON5 语法错误 (第 1 行第 1 列): 无效的数字"},
      {"0x", "JSON5 语法错误 (第 1 行第 1 列): 无效的数字"},
      {"..5", "JSON5 语法错误 (第 1 行第 2 列): 意外的字符 '.'"},
      {"'\\1'", "JSON5 语法错误 (第 1 行第 2 列): 无效的转义"},
      {"'\\u12'", "JSON5 语法错误 (第 1 行第 2 列): 无效的转义"},
      {"{\\u0030: 1}", "JSON5 语法错误 (第 1 行第 2 列): 无效的转义"},
      {"truex", "JSON5 语法错误 (第 1 行第 5 列): 意外的字符 'x'"},
      {"{a: 1}}", "JSON5 语法错误 (第 1 行第 7 列): 意外的字符 '}'"},
      {"é\n  \x01", "JSON5 语法错误 (第 1 行第 1 列): 意外的字符 U+00E9"},
      {"[1, \xff]", "JSON5 语法错误 (第 1 行第 5 列): 无效的 UTF-8 字节 0xFF"},
      // A syntax error anywhere outweighs a value that cannot be stored.
      {"[Infinity, ]]", "JSON5 语法错误 (第 1 行第 13 列): 意外的字符 ']'"},
  };
  for (const auto& [text, error] : cases) {
    auto read = read_json5(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().kind, Json5Refusal::kNotJson5) << text;
    EXPECT_EQ(read.error().text, error) << text;
    // parse_json5 gives the same message as a plain text error, without the kind, so both entry
    // points have to agree word for word.
    EXPECT_EQ(parse_json5(text).error(), error);
  }
}

TEST(Json5, values_json_cannot_hold_are_refused_apart_from_syntax_errors) {
  // These texts are valid JSON5 whose value has no JSON form, so the place is that of the value:
  // in "{a: Infinity}" it starts at column 5. The hexadecimal case has 300 digits of 4 bits, about
  // 2^1200, beyond the largest double of about 2^1024. Its message keeps 40 characters, the "-0x"
  // and 37 digits, followed by an ellipsis.
  const std::pair<std::string, std::string> cases[] = {
      {"{a: Infinity}", "JSON5 值无法保存为 JSON (第 1 行第 5 列): Infinity 不是 JSON 数值"},
      {"[1,\n -Infinity]", "JSON5 值无法保存为 JSON (第 2 行第 2 列): -Infinity 不是 JSON 数值"},
      {"+NaN", "JSON5 值无法保存为 JSON (第 1 行第 1 列): +NaN 不是 JSON 数值"},
      {"1e400", "JSON5 值无法保存为 JSON (第 1 行第 1 列): 数值 1e400 超出 JSON 能保存的范围"},
      {"-0x" + std::string(300, 'F'),
       // Named by its first 40 characters.
       "JSON5 值无法保存为 JSON (第 1 行第 1 列): 数值 -0x" + std::string(37, 'F') +
           "… 超出 JSON 能保存的范围"},
      {"'\\uD800'", "JSON5 值无法保存为 JSON (第 1 行第 2 列): 字符串含有不成对的代理项 \\uD800"},
      {"'a\xC3'", "JSON5 值无法保存为 JSON (第 1 行第 3 列): 字符串含有无效的 UTF-8 字节"},
      // The first of several is named.
      {"[NaN, Infinity]", "JSON5 值无法保存为 JSON (第 1 行第 2 列): NaN 不是 JSON 数值"},
  };
  for (const auto& [text, error] : cases) {
    auto read = read_json5(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().kind, Json5Refusal::kNotStorable) << text;
    EXPECT_EQ(read.error().text, error) << text;
  }
}

// Wraps the number 1 in depth pairs of brackets: depth 2 with "{a: " and "}" gives "{a: {a: 1}}".
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Json5, nesting_is_limited_as_parse_json_limits_it) {
  // The limit is inclusive: exactly kMaxJsonDepth levels are read and one more is refused, for
  // lists and objects alike.
  EXPECT_TRUE(read_json5(nested(kMaxJsonDepth, "[", "]")).has_value());
  EXPECT_TRUE(read_json5(nested(kMaxJsonDepth, "{a: ", "}")).has_value());
  for (const auto& text : {nested(kMaxJsonDepth + 1, "[", "]"), nested(100'000, "{a: // c\n", "}"),
                           std::string(100'000, '[')}) {
    // The last text has no closing bracket at all, which would be a syntax error, but the depth
    // limit is reached long before the end of the text and decides the kind.
    auto read = read_json5(text);
    ASSERT_FALSE(read.has_value()) << text.substr(0, 20);
    // Deeper files may still be OpenClaw's: they are never taken for syntax errors.
    EXPECT_EQ(read.error().kind, Json5Refusal::kNotStorable);
    // The 256 is written out in this message, so a change of kMaxJsonDepth has to be made here as
    // well.
    EXPECT_EQ(read.error().text, "JSON 嵌套超过 256 层");
  }
  // Brackets inside strings and comments are no nesting.
  auto quoted = "['" + std::string(100'000, '[') + "'] /* " + std::string(1000, '{') + " */";
  EXPECT_TRUE(read_json5(quoted).has_value());
}

TEST(Json5, numbers_of_any_length_end_in_a_value_or_a_refusal) {
  const std::string digits(1'000'000, '7');
  auto whole = read_json5(digits);
  // A whole number of a million digits is near 10^1000000, far beyond the largest double of about
  // 1.8e308, so it is refused and not stored as infinity.
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().kind, Json5Refusal::kNotStorable);
  auto fraction = read_json5("0." + digits);
  ASSERT_TRUE(fraction.has_value());
  // The digits past the precision of a double just round, so length alone is no reason to refuse.
  EXPECT_DOUBLE_EQ(fraction->value.get<double>(), 0.7777777777777778);
  auto tiny = read_json5("0." + std::string(1'000'000, '0') + "1");
  ASSERT_TRUE(tiny.has_value());
  // Too small is treated unlike too large: the value becomes 0.0 and is accepted.
  EXPECT_EQ(tiny->value.get<double>(), 0.0);
  auto exponent = read_json5("1e-99999999999999999999999999");
  // The exponent has 26 digits and would overflow a 64-bit integer. It still has to count as
  // hugely negative and give 0.0; with a plus sign, below, the same size has to be refused.
  ASSERT_TRUE(exponent.has_value());
  EXPECT_EQ(exponent->value.get<double>(), 0.0);
  EXPECT_FALSE(read_json5("1e99999999999999999999999999").has_value());
}

}  // namespace
}  // namespace qm
