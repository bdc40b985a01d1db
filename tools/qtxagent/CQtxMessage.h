#ifndef CQTX_MESSAGE_H
#define CQTX_MESSAGE_H
// CQtxMessage: one message of the trace protocol on the agent's side of the
// channel. A received message is taken whole from a client's input bytes and
// its payload decoded by the read functions, which read through the trace
// client's protocol readers and accept a payload only when its length is
// exactly what the message needs (a string ends at its 0 byte; what follows
// it is not looked at). A command to send is composed with the add
// functions and turned into its bytes by getBytes().
//
// The registration record a client writes first is read by readRegistration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CQtxMessage {
public:
    enum ERegistration {
        eRegIncomplete,    // more bytes are needed
        eRegOk,            // rName and rLength are set
        eRegMalformed,     // wrong code or an empty name field
        eRegUnterminated   // the name field does not end with a 0 byte
    };

    // An event of a client: trace, hex dump, current time, or the error
    // event that reports lost events.
    struct SEvent {
        enum EWhat { eTrace, eHex, eTime, eLost };
        EWhat eWhat = eTrace;
        uint32_t nId = 0;          // trace, hex: the scope
        uint32_t nThread = 0;      // trace, hex
        uint32_t nTimestamp = 0;   // trace, hex
        uint8_t nKind = 0;         // trace: entry, exit, trace, error, warning
        std::string text;          // trace
        std::vector<unsigned char> data;  // hex
        uint32_t nClock = 0;       // time
        uint32_t nTimeOfDay = 0;   // time: milliseconds since midnight
        uint32_t nDate = 0;        // time: year << 16 | month << 8 | day
    };
    // A response of kind error.
    struct SError {
        uint8_t nTag = 0;
        int32_t nCode = 0;
    };
    // One entry of a scope list (level) or callback list (description); an
    // id of 0 ends the list. A scope entry with tag 0 answers a set-scope
    // command.
    struct SListEntry {
        uint8_t nTag = 0;
        uint32_t nId = 0;
        uint8_t nLevel = 0;
        std::string text;
    };
    struct SName {
        uint8_t nTag = 0;
        uint32_t nId = 0;
        std::string name;
    };
    struct SPersisted {
        uint8_t nTag = 0;
        uint8_t nSuccess = 0;
    };
    struct SCallResult {
        uint8_t nTag = 0;
        uint32_t nId = 0;
        int32_t nResult1 = 0;
        int32_t nResult2 = 0;
        std::vector<unsigned char> data;
    };

    CQtxMessage() = default;
    CQtxMessage(int nType, int nKind) : m_nType(nType), m_nKind(nKind) {}

    // Reads the registration record at the start of 'in'; rLength gets the
    // bytes it takes.
    static ERegistration readRegistration(const std::vector<unsigned char>& in, std::string& rName,
                                          size_t& rLength);
    // Takes the next whole message of 'in' from rOffset on and moves rOffset
    // past it; false (nothing taken) when the message is not complete yet.
    static bool take(const std::vector<unsigned char>& in, size_t& rOffset, CQtxMessage& rMessage);

    int getType() const { return m_nType; }
    int getKind() const { return m_nKind; }
    const std::vector<unsigned char>& getPayload() const { return m_payload; }

    // Events: trace and hex events of kind event, the current time event,
    // and the lost-events error that travels as a trace message.
    bool readEvent(SEvent& rEvent) const;
    // Responses, each for its message type.
    bool readError(SError& rError) const;
    bool readSilence(uint8_t& rSilence) const;
    bool readScopeEntry(SListEntry& rEntry) const;
    bool readCallbackEntry(SListEntry& rEntry) const;
    bool readName(SName& rName) const;
    bool readPersisted(SPersisted& rPersisted) const;
    bool readCallResult(SCallResult& rResult) const;

    // Composing: appends to the payload (at most 255 bytes; false and
    // nothing appended when it does not fit).
    bool addByte(uint8_t value);
    bool addUInt16(uint16_t value);
    bool addUInt32(uint32_t value);
    bool addBytes(const unsigned char* pData, size_t nLength);
    // Header and payload, ready to be written.
    std::vector<unsigned char> getBytes() const;

private:
    static const int kMaxPayload = 255;

    std::vector<unsigned char> m_payload;
    int m_nType = 0;
    int m_nKind = 0;
};

#endif
