/*
 * Holds the platform-independent part of the mail service: lookup and deletion of owned objects by
 * id, parsing of names into indices, and mailbox answers of zero. The two maps own what they point
 * to, so a pointer from a getter ends when its object is deleted.
 */
#include "launcher/QLWMail.h"

#include <iterator>

// The handle refers to the set below it, which is built after it.
QLWContact::QLWContact() { mhProps = mProps.GetHandle(); }

QLWContact::~QLWContact() = default;

// Pure virtual in the class, yet it needs this body because the derived destructor calls it.
QLWMail::~QLWMail()
{
    for (auto& entry : mAuthoredEmails)
        delete entry.second;
    for (auto& entry : mContacts)
        delete entry.second;
    mAuthoredEmails.clear();
    mContacts.clear();
}

int32_t QLWMail::GetNumMailboxEmails(int32_t, int32_t, bool) { return 0; }

int32_t QLWMail::GetMailboxEmailIDs(int32_t* ids, int32_t, int32_t, bool)
{
    // One element is written even though the count is 0, so a non-null ids must have room for it.
    if (ids != nullptr)
        *ids = 0;
    return 0;
}

QLWMail* QLWMail::GetInstance()
{
    // Built on the first call, so even ShutdownMail may be what creates it.
    static QLWMailWin32 sService;
    return &sService;
}

QLWContact* QLWMail::GetContact(int32_t id)
{
    auto found = mContacts.find(id);
    return found == mContacts.end() ? nullptr : found->second;
}

QLWAuthoredEmail* QLWMail::GetAuthoredEmail(int32_t id)
{
    auto found = mAuthoredEmails.find(id);
    return found == mAuthoredEmails.end() ? nullptr : found->second;
}

void QLWMail::GetAllContactIDs(Set<int32_t>& ids)
{
    ids.clear();
    for (auto& entry : mContacts)
        ids.insert(entry.first);
}

void QLWMail::DeleteAuthoredEmail(int32_t id)
{
    auto found = mAuthoredEmails.find(id);
    if (found == mAuthoredEmails.end())
        return;
    // The entry leaves the map before the object dies, so the map never holds a dead pointer.
    QLWAuthoredEmail* email = found->second;
    mAuthoredEmails.erase(found);
    delete email;
}

namespace {

// On failure index keeps the caller's value, so test the result first. "OUTBOX" against the
// mailbox list gives 1.
bool ParseName(const String& name, const char* const* names, int32_t count, int32_t& index)
{
    for (int32_t i = 0; i < count; ++i) {
        if (name.EqualsNoCase(String(names[i]))) {
            index = i;
            return true;
        }
    }
    return false;
}

} // namespace

bool QLWMail::ParseMailboxName(const String& name, int32_t& index)
{
    static const char* const kNames[] = {"inbox", "outbox"};
    return ParseName(name, kNames, static_cast<int32_t>(std::size(kNames)), index);
}

bool QLWMail::ParseAddressType(const String& name, int32_t& index)
{
    static const char* const kNames[] = {"public_email", "console_email", "console_app"};
    return ParseName(name, kNames, static_cast<int32_t>(std::size(kNames)), index);
}

void ShutdownMail()
{
    if (QLWMail* mail = QLWMail::GetInstance())
        mail->Shutdown();
}
