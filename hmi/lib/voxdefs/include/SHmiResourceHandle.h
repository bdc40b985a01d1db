#ifndef SHMI_RESOURCE_HANDLE_H
#define SHMI_RESOURCE_HANDLE_H
// SHmiResourceHandle: names one resource (a text, a prompt) of the HMI's
// resource manager. The 32-bit text id comes first; the rest is the resource
// manager's business.
struct SHmiResourceHandle {
    unsigned int m_nId = 0;
    unsigned int m_nFlags = 0;

    SHmiResourceHandle() = default;
    explicit SHmiResourceHandle(unsigned int id, unsigned int flags = 0) : m_nId(id), m_nFlags(flags) {}
};

#endif
