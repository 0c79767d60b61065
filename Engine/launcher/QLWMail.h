// QLWMail: the engine's face of a platform mail and contacts service
// (sessions, authored e-mails, mailboxes, contacts). This platform has no
// such service: the Win32 classes answer every operation with "nothing", and
// the only object that exists is the single service object.
#pragma once

#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/UID.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"

#include <cstdint>

class HandleObjectInfo;

class QLWContact : public UID::Owner {
public:
    QLWContact();
    ~QLWContact() override;
    virtual String GetName() = 0;

    Handle<PropertySet> mhProps;
    PropertySet mProps;
    int32_t mUnused = 0;
};

class QLWAuthoredEmail : public UID::Owner {
public:
    explicit QLWAuthoredEmail(int32_t addressType) : mAddressType(addressType) {}
    virtual void SetSubject(const String& subject) = 0;
    virtual void SetText(const String& text) = 0;
    virtual bool AddRecipient(int32_t contactId) = 0;
    virtual bool AddFileAttachment(HandleBase resource) = 0;
    virtual bool AddFileAttachment(const String& fileName) = 0;
    virtual bool CanBeSent() { return true; }
    virtual bool Send() = 0;

    int32_t mAddressType;
};

class QLWMailboxEmail : public UID::Owner {
public:
    virtual String GetSubject() = 0;
    virtual String GetText() = 0;
    virtual int32_t GetNumAttachments() = 0;
    virtual bool SaveAttachmentAs(int32_t index, const String& fileName) = 0;
};

class QLWMail : public UID::Generator {
public:
    // Mailboxes and address types as the script functions number them.
    enum Mailbox : int32_t { eInbox = 0, eOutbox = 1 };
    enum AddressType : int32_t { ePublicEmail = 0, eConsoleEmail = 1, eConsoleApp = 2 };

    QLWMail() = default;
    QLWMail(const QLWMail&) = delete;
    QLWMail& operator=(const QLWMail&) = delete;
    ~QLWMail() override = 0;

    virtual void Initialize() {}
    virtual void Shutdown() {}
    virtual bool BeginSession() { return false; }
    virtual bool EndSession() { return false; }
    virtual int32_t SendAllEmails() = 0;
    virtual int32_t CreateEmail(int32_t addressType) = 0;
    virtual bool CheckMailboxEmail(int32_t mailbox) = 0;
    virtual int32_t GetNumMailboxEmails(int32_t mailbox, int32_t addressType, bool flag);
    virtual int32_t GetMailboxEmailIDs(int32_t* ids, int32_t mailbox, int32_t addressType, bool flag);
    virtual QLWMailboxEmail* GetMailboxEmail(int32_t mailbox, int32_t emailId) = 0;
    virtual bool DeleteMailboxEmail(int32_t mailbox, int32_t emailId) = 0;
    virtual void Update() = 0;

    // The platform's one service object; never null.
    static QLWMail* GetInstance();

    QLWContact* GetContact(int32_t id);
    QLWAuthoredEmail* GetAuthoredEmail(int32_t id);
    void GetAllContactIDs(Set<int32_t>& ids);
    void DeleteAuthoredEmail(int32_t id);

    // Whether a name is in the script functions' lists (case ignored), and
    // its index; the first matching entry wins.
    static bool ParseMailboxName(const String& name, int32_t& index);
    static bool ParseAddressType(const String& name, int32_t& index);

protected:
    // The service owns both maps' objects.
    Map<int32_t, QLWContact*> mContacts;
    Map<int32_t, QLWAuthoredEmail*> mAuthoredEmails;
    int32_t mUnused = 0;
};

class QLWContactWin32 final : public QLWContact {
public:
    String GetName() override { return String(); }
};

class QLWAuthoredEmailWin32 final : public QLWAuthoredEmail {
public:
    using QLWAuthoredEmail::QLWAuthoredEmail;
    void SetSubject(const String&) override {}
    void SetText(const String&) override {}
    bool AddRecipient(int32_t) override { return false; }
    // The handle, taken by value, is released on return.
    bool AddFileAttachment(HandleBase) override { return false; }
    bool AddFileAttachment(const String&) override { return false; }
    bool Send() override { return false; }
};

class QLWMailboxEmailWin32 final : public QLWMailboxEmail {
public:
    String GetSubject() override { return String(); }
    String GetText() override { return String(); }
    int32_t GetNumAttachments() override { return 0; }
    bool SaveAttachmentAs(int32_t, const String&) override { return false; }
};

class QLWMailWin32 final : public QLWMail {
public:
    int32_t SendAllEmails() override { return 0; }
    int32_t CreateEmail(int32_t) override { return UninitUID(); }
    bool CheckMailboxEmail(int32_t) override { return false; }
    QLWMailboxEmail* GetMailboxEmail(int32_t, int32_t) override { return nullptr; }
    bool DeleteMailboxEmail(int32_t, int32_t) override { return false; }
    void Update() override {}
};

// The engine's shutdown: QLWMail::Shutdown on the service object.
void ShutdownMail();
