// The mail service of this platform: one object, every answer empty.
#include "launcher/QLWMail.h"

#include <gtest/gtest.h>

namespace {

// ShutdownMail comes between the two GetInstance calls, and the pointer has to be the same after
// it. Everything below then runs on the service after its shutdown, so the object must outlive
// that call.
TEST(QLWMail, TheOneServiceAnswersNothing)
{
    QLWMail* mail = QLWMail::GetInstance();
    ASSERT_NE(mail, nullptr);
    ShutdownMail();
    EXPECT_EQ(QLWMail::GetInstance(), mail);

    EXPECT_FALSE(mail->BeginSession());
    EXPECT_FALSE(mail->EndSession());
    EXPECT_EQ(mail->SendAllEmails(), 0);
    for (int32_t type : {0, 1, 2, 7})
        EXPECT_EQ(mail->CreateEmail(type), -1);
    EXPECT_EQ(mail->GetAuthoredEmail(-1), nullptr);
    EXPECT_EQ(mail->GetContact(1), nullptr);
    EXPECT_FALSE(mail->CheckMailboxEmail(QLWMail::eInbox));
    EXPECT_EQ(mail->GetNumMailboxEmails(QLWMail::eOutbox, QLWMail::ePublicEmail, true), 0);
    // Starts at 5 so that the 0 checked below must have been written by the call: the id is set
    // even though the count returned is 0.
    int32_t ids = 5;
    EXPECT_EQ(mail->GetMailboxEmailIDs(&ids, QLWMail::eInbox, QLWMail::eConsoleApp, false), 0);
    EXPECT_EQ(ids, 0);
    EXPECT_EQ(mail->GetMailboxEmail(QLWMail::eInbox, 1), nullptr);
    EXPECT_FALSE(mail->DeleteMailboxEmail(QLWMail::eInbox, 1));
    // Holds 3 beforehand, so an empty set afterwards shows that the call clears what the caller
    // passed in.
    Set<int32_t> contacts;
    contacts.insert(3);
    mail->GetAllContactIDs(contacts);
    EXPECT_TRUE(contacts.empty());
    mail->DeleteAuthoredEmail(4);
}

TEST(QLWMail, NamesParseWithoutLetterCase)
{
    // mMailbox picks the parser. A name has to match whole: "console" is refused although
    // "console_email" and "CONSOLE_APP" begin with it.
    const struct Case {
        const char* mName;
        bool mMailbox;
        bool mKnown;
        int32_t mIndex;
    } cases[] = {
        {"inbox", true, true, 0},   {"OUTBOX", true, true, 1},          {"trash", true, false, 0},
        {"", true, false, 0},       {"Public_Email", false, true, 0}, {"console_email", false, true, 1},
        {"CONSOLE_APP", false, true, 2}, {"console", false, false, 0},
    };
    for (const Case& c : cases) {
        int32_t index = 0;
        const bool known = c.mMailbox ? QLWMail::ParseMailboxName(String(c.mName), index)
                                      : QLWMail::ParseAddressType(String(c.mName), index);
        EXPECT_EQ(known, c.mKnown) << c.mName;
        // The index is compared for known names only, so the 0 in the refused rows is a filler.
        if (known) {
            EXPECT_EQ(index, c.mIndex) << c.mName;
        }
    }
}

} // namespace
