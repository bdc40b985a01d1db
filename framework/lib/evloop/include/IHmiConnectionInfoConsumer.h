#ifndef IHMI_CONNECTION_INFO_CONSUMER_H
#define IHMI_CONNECTION_INFO_CONSUMER_H
// IHmiConnectionInfoConsumer: implemented by objects that want to know what
// happens to a connection to another process (for example, a status view of
// the stream connections). The connection's owner calls it on its own thread.
class CHmiIpcString;

class IHmiConnectionInfoConsumer {
public:
    virtual ~IHmiConnectionInfoConsumer() {}

    // A connection to or from the address was established.
    virtual void onConnected(const CHmiIpcString& rPeer) = 0;
    // The connection ended (closed by either side or failed).
    virtual void onDisconnected(const CHmiIpcString& rPeer) = 0;
    // A connection attempt to the address failed.
    virtual void onConnectFailed(const CHmiIpcString& rPeer) = 0;
    // One event frame of nBytes went out / came in.
    virtual void onFrameSent(const CHmiIpcString& rPeer, unsigned int nBytes) = 0;
    virtual void onFrameReceived(const CHmiIpcString& rPeer, unsigned int nBytes) = 0;
    // A frame was refused (bad length, unknown class); nReason is the
    // protocol's negative result or 0 for a frame that did not decode.
    virtual void onFrameRefused(const CHmiIpcString& rPeer, int nReason) = 0;
};

#endif
