/*
 * Checks how statements are packed into scripts: their order is kept, joined ones are each wrapped
 * in a try, a lone one is left as it is, and the counts add up to the input.
 */
#include "platform/script_batch.hpp"

#include <gtest/gtest.h>

namespace bw::platform {
namespace {

std::vector<std::string> scripts_of(const std::vector<ScriptBatch>& batches) {
  std::vector<std::string> out;
  for (const auto& b : batches) out.push_back(b.script);
  return out;
}

TEST(ScriptBatch, JoinsStatementsInOrderEachInItsOwnTry) {
  std::vector<std::string> in = {"a()", "b() // trailing comment", "c()"};
  auto batches = batch_scripts(in);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].count, 3u);
  // The newline before each closing brace ends a trailing line comment, which would otherwise
  // swallow the brace and the catch.
  EXPECT_EQ(batches[0].script,
            "try{a()\n}catch(_){}\ntry{b() // trailing comment\n}catch(_){}\ntry{c()\n}catch(_){}\n");
}

TEST(ScriptBatch, ALoneStatementGoesUnchanged) {
  std::vector<std::string> in = {"only()"};
  EXPECT_EQ(scripts_of(batch_scripts(in)), std::vector<std::string>{"only()"});
  EXPECT_TRUE(batch_scripts(std::vector<std::string>{}).empty());
}

TEST(ScriptBatch, SplitsAtTheLimitAndSendsLongStatementsAlone) {
  // Each wrapped statement of ten bytes takes 27; a limit of 60 holds two.
  const std::string s(10, 'x');
  const std::string big(100, 'y');
  std::vector<std::string> in = {s, s, s, big, s};
  // Two wrapped statements take 54 bytes and a third would make 81, so it starts a new batch. The
  // long one does not fit beside it.
  auto batches = batch_scripts(in, 60);
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[0].count, 2u);
  EXPECT_EQ(batches[1].script, s);  // the third, alone before the long one
  EXPECT_EQ(batches[2].script, big);
  EXPECT_EQ(batches[3].script, s);
  std::size_t total = 0;
  for (const auto& b : batches) total += b.count;
  EXPECT_EQ(total, in.size());
}

}  // namespace
}  // namespace bw::platform
