#ifndef COS_PROCESS_H
#define COS_PROCESS_H
// COSProcess: the current process. m_pProcess is the process-wide object; it
// carries the 8-bit process identifier used in frames between processes
// (default: the low 8 bits of the process id; a host may set its own).
class COSProcess {
public:
    explicit COSProcess(unsigned char nID);
    unsigned char getID() const { return m_nID; }
    void setID(unsigned char nID) { m_nID = nID; }

    static COSProcess* m_pProcess;

private:
    unsigned char m_nID;
};

#endif
