#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/outcome.h"

namespace {

struct Piece {
    virtual ~Piece() = default;
    virtual int number() const { return 0; }
};

struct Card final : Piece {
    int number() const override { return 7; }
};

host::Outcome<std::unique_ptr<Card>> openCard(bool works)
{
    if (!works)
        return host::Failure { "TALVERIN_COM1: cannot open the serial device /dev/ttyS9" };
    return std::make_unique<Card>();
}

// As the composition root takes a particular piece as a general one.
host::Outcome<std::unique_ptr<Piece>> openPiece(bool works)
{
    return openCard(works);
}

TEST(HostOutcomeTest, AnOutcomeOfAParticularKindKeepsItsValueOrItsFailureAsAGeneralOne)
{
    auto opened = openPiece(true);
    ASSERT_TRUE(opened.ok());
    ASSERT_NE(opened.value(), nullptr);
    EXPECT_EQ(opened.value()->number(), 7);

    auto failed = openPiece(false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure().text, "TALVERIN_COM1: cannot open the serial device /dev/ttyS9");
}

TEST(HostOutcomeTest, AStepWithoutAValueIsDoneUntilAFailureIsGiven)
{
    host::Outcome<void> step;
    EXPECT_TRUE(step.ok());
    step = host::Failure { "TALVERIN_CONSOLE: /dev/null is not a terminal" };
    ASSERT_FALSE(step.ok());
    EXPECT_EQ(step.failure().text, "TALVERIN_CONSOLE: /dev/null is not a terminal");
}

// A value that is itself made of text stays a value, and an empty failure text is still
// a failure.
TEST(HostOutcomeTest, TextValuesAndEmptyFailuresAreToldApart)
{
    host::Outcome<std::string> text = std::string("/srv/bbs");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), "/srv/bbs");
    host::Outcome<std::string> failed = host::Failure {};
    EXPECT_FALSE(failed.ok());
}

} // namespace
