/*
 * Pins the exact text the JSON writer produces and the way the JSON reader fails. The writer tests
 * compare whole strings, so a change in key order, spacing or escaping shows up as a mismatch. The
 * reader tests check the messages for input that is empty or cut short, and how a field reader
 * treats variables that already hold a value.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace cobbleden {
namespace {

TEST(JsonWriter, NumbersInShortestForm) {
  // The cases sit on both sides of the switch to exponents: 0.000001 and 1e20 are written out in
  // full, 1e-7 and 1e21 are not.
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {20.0, "20"},      {19.87, "19.87"},   {0.000001, "0.000001"}, {1e-7, "1e-7"},
      {1e20, "100000000000000000000"},       {1e21, "1e+21"},       {-0.0, "-0"},
      {0.1, "0.1"},      {-2.5, "-2.5"},     {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonDouble(out, c.v);
    EXPECT_EQ(out, c.want) << c.v;
  }
}

TEST(JsonWriter, EscapesLikeHtmlSafeEncoders) {
  std::string out;
  AppendJsonString(out, "a<b>&\"\\\n\t\x01 \xe2\x80\xa8\xe2\x80\xa9 ok \xc3\xa9");
  EXPECT_EQ(out,
            "\"a\\u003cb\\u003e\\u0026\\\"\\\\\\n\\t\\u0001 \\u2028\\u2029 ok \xc3\xa9\"");
  out.clear();
  // \xc3 opens a two-byte sequence that "(" cannot continue, so only \xc3 is replaced and "("
  // survives.
  AppendJsonString(out, std::string("bad\xff\xc3(end", 9));
  EXPECT_EQ(out, "\"bad\\ufffd\\ufffd(end\"");
}

TEST(JsonWriter, IndentedOutputKeepsEmptyContainersCompact) {
  JsonWriter w(2);
  w.BeginObject().Field("a", 1).Key("list").BeginArray().EndArray().Key("obj").BeginObject();
  w.Field("x", true).EndObject().Key("m").BeginObject().EndObject().EndObject();
  EXPECT_EQ(w.str(),
            "{\n  \"a\": 1,\n  \"list\": [],\n  \"obj\": {\n    \"x\": true\n  },\n  \"m\": {}\n}");
}

TEST(JsonWriter, DecodedValuesComeBackWithSortedKeys) {
  Result<Json> v = ParseJson(R"({"b":1,"a":[1.5,"x<",null,{"z":false,"y":2}]})");
  ASSERT_TRUE(v.ok());
  JsonWriter w;
  w.Value(*v);
  EXPECT_EQ(w.str(), R"({"a":[1.5,"x\u003c",null,{"y":2,"z":false}],"b":1})");
}

TEST(JsonReader, GoStyleErrorsAndFirstValueOnly) {
  EXPECT_EQ(ParseJson("").status().message(), "EOF");
  EXPECT_EQ(ParseJson("  \n").status().message(), "EOF");
  EXPECT_EQ(ParseJson("{\"a\": 1").status().message(), "unexpected EOF");
  EXPECT_EQ(ParseJson("{\"a\": ").status().message(), "unexpected EOF");
  EXPECT_EQ(ParseJson("[1, 2").status().message(), "unexpected EOF");
  // A syntax error must stay distinguishable from input that merely ends too early.
  EXPECT_FALSE(ParseJson("{x}").ok());
  EXPECT_NE(ParseJson("{x}").status().message(), "unexpected EOF");
  Result<Json> first = ParseJson("{\"a\":1} trailing garbage");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)["a"], 1);
}

TEST(JsonReader, FieldReaderKeepsAbsentAndRejectsWrongTypes) {
  Result<Json> v = ParseJson(R"({"Name":"x","count":"7","flag":null,"n":3})");
  ASSERT_TRUE(v.ok());
  std::string name = "old";
  int count = 5, n = 0;
  bool flag = true, absent = true;
  JsonFieldReader r(*v, "Thing");
  r.Read("name", name);  // matched ignoring case
  r.Read("count", count);
  r.Read("flag", flag);
  r.Read("absent", absent);
  // This read follows the failed one for "count" and still succeeds: an error is remembered in
  // status() but does not stop later fields.
  r.Read("n", n);
  EXPECT_EQ(name, "x");
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(flag);
  EXPECT_TRUE(absent);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(r.status().ok());
  EXPECT_NE(r.status().message().find("count"), std::string::npos);

  // A value that is not an object is an error before the first Read.
  Result<Json> arr = ParseJson("[1]");
  JsonFieldReader bad(*arr, "Thing");
  EXPECT_FALSE(bad.status().ok());
}

}  // namespace
}  // namespace cobbleden
