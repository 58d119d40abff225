/*
 * Looks up each listed line kind in the back-end table by kind, then by that row's keyword, and
 * expects the same row both times, with its form present in the text that lists the forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/line/line_back_end.h"

namespace {

using host::LineKind;

// A kind without its row could be read from no setting and opened by no back end.
TEST(HostLineBackEndsTest, EveryKindHasOneRowFoundByItsKeywordAndNamedInTheForms)
{
    // The list is kept by hand: a new kind is tested here once it is added to it.
    const LineKind kinds[] = { LineKind::listen, LineKind::tcp, LineKind::unixSocket, LineKind::descriptor,
        LineKind::stdio, LineKind::pty, LineKind::serial, LineKind::loop };
    std::string forms = host::lineBackEndForms();
    for (LineKind kind : kinds) {
        const host::LineBackEnd* backEnd = host::findLineBackEnd(kind);
        ASSERT_NE(backEnd, nullptr) << static_cast<int>(kind);
        SCOPED_TRACE(std::string(backEnd->keyword));
        EXPECT_EQ(backEnd->kind, kind);
        EXPECT_EQ(host::findLineBackEnd(backEnd->keyword), backEnd);
        EXPECT_TRUE(backEnd->form.starts_with(backEnd->keyword));
        EXPECT_NE(forms.find(backEnd->form), std::string::npos) << forms;
    }
    EXPECT_EQ(host::findLineBackEnd("modem"), nullptr);
    EXPECT_EQ(host::findLineBackEnd("LISTEN"), nullptr) << "the settings lower the keyword first";
}

} // namespace
