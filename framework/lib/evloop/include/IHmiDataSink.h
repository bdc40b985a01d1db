#ifndef IHMI_DATA_SINK_H
#define IHMI_DATA_SINK_H
// IHmiDataSink: the base of objects that take events out of the process (a
// connection to another process, a recorder).
//
// Units hand events to a sink with putEvent; a sink that sends them over a
// stream frames each one with encode:
//
//   offset 0  1 byte   identifier of the sending process (COSProcess)
//   offset 1  1 byte   identifier of the event's sending unit (0 without one)
//   offset 2  4 bytes  dispatch info, high byte first
//   offset 6  ...      the event as writeStreamable writes it: class name,
//                      then the event's own save() data
//
// The receiver strips the 6 leading bytes and hands the rest to decodeEvent,
// which creates the event by its class name through the class factory and
// loads it. Only registered event classes are created; an unknown name, a
// truncated or over-long frame fails with false and a null event, and the
// bytes are never read past their end. The decoded event carries one
// reference, which belongs to the caller.
//
// The flag given to the constructor tells whether the sink forwards events
// to another process (true) or keeps them inside this one (false).
class CHmiBufferStream;
class CHmiBufferStreamRO;
class CHmiEvent;

class IHmiDataSink {
public:
    explicit IHmiDataSink(bool bRemote) : m_bRemote(bRemote) {}
    virtual ~IHmiDataSink() {}

    // Takes one event (the caller keeps its reference); false when the sink
    // cannot pass it on.
    virtual bool putEvent(CHmiEvent& rEvent) = 0;
    // Whether events put now can go anywhere (for example, a peer is connected).
    virtual bool isSinkOpen() const = 0;

    bool isRemote() const { return m_bRemote; }

    // Writes the frame of the event into the stream (emptied first).
    static bool encode(CHmiBufferStream& rStream, CHmiEvent& rEvent);
    // Creates the event the stream holds from its start; see above. A frame
    // that does not decode is reported as the assertion "bRet"; a receiver
    // that reports refused frames itself (rate-limited, for a peer that sends
    // nothing else) passes bReport false.
    static bool decodeEvent(CHmiBufferStreamRO& rStream, CHmiEvent** ppEvent);
    static bool decodeEvent(CHmiBufferStreamRO& rStream, CHmiEvent** ppEvent, bool bReport);

    // Bytes before the streamed event in a frame.
    enum { FRAME_HEADER_SIZE = 6 };

protected:
    bool m_bRemote;
};

#endif
