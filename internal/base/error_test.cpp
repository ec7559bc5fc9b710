/*
 * Checks with gtest that wrapped errors read with the outermost context first and that Message and
 * Cause expose each link. It also checks that an HTTP status and an errno survive wrapping, and
 * that Result and Status hold either a value or an error.
 */
#include "internal/base/error.h"

#include <gtest/gtest.h>

#include "internal/base/result.h"

namespace qen {
namespace {

TEST(ErrorTest, WrapPutsContextBeforeCause) {
  // Two wraps give three links: Text joins all three, while Message gives only the outermost.
  const Error e = Error("no such file").Wrap("read AGENTS.md").Wrap("load");
  EXPECT_EQ(e.Text(), "load: read AGENTS.md: no such file");
  EXPECT_EQ(e.Message(), "load");
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(e.Cause()->Text(), "read AGENTS.md: no such file");
}

TEST(ErrorTest, ApiStatusIsFoundThroughWrapping) {
  const Error api = Error::Api(401, "token expired");
  EXPECT_EQ(api.Text(), "token expired");
  const Error wrapped = api.Wrap("read instruction x").Wrap("list");
  EXPECT_EQ(wrapped.FindApiStatus(), 401);
  EXPECT_EQ(Error("plain").Wrap("ctx").FindApiStatus(), std::nullopt);
}

// Api adds no text of its own, so an empty message stays empty.
TEST(ErrorTest, EmptyApiMessageGivesEmptyText) { EXPECT_EQ(Error::Api(500, "").Text(), ""); }

TEST(ErrorTest, ErrnoIsFoundThroughWrapping) {
  EXPECT_EQ(Error::System(2, "open x: gone").Wrap("read x").FindErrno(), 2);
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  Result<int> bad = Error("broken");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "broken");
  // A default-constructed Status means success.
  Status ok;
  EXPECT_TRUE(ok.ok());
  Status failed = Error("nope");
  EXPECT_EQ(failed.error().Text(), "nope");
}

}  // namespace
}  // namespace qen
