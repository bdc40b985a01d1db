#ifndef SREG_HANDLE_H
#define SREG_HANDLE_H
// SRegHandle: one open registry handle.
struct SRegHandle {
    unsigned int nOwner;  // process id of the opener
    unsigned int iHandle; // handle number
    unsigned int iMaster; // the application handle; iHandle for an application handle
    unsigned short nApp;  // application index
    unsigned short nCarKey; // car key; 0 for an application handle
    bool bWrite;
};

#endif
