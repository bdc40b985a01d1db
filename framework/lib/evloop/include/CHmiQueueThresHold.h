#ifndef CHMI_QUEUE_THRES_HOLD_H
#define CHMI_QUEUE_THRES_HOLD_H
// CHmiQueueThresHold: a hysteresis switch over a queue length. The owner of a
// queue calls handleThreshold() with the length; the switch goes high at
// nMax or more and low again below nMin. HMI_QUEUE_Threshold counts the
// switches of the process that are high. One object is driven by one thread.
class CHmiQueueThresHold {
public:
    CHmiQueueThresHold(unsigned int nMin, unsigned int nMax);
    virtual ~CHmiQueueThresHold() {}

    void handleThreshold(unsigned int nLength);
    void ping() {}
    bool isHigh() const { return m_bHigh; }

    // Number of switches in the high state (changed atomically).
    static volatile int HMI_QUEUE_Threshold;

private:
    unsigned int m_nThresholdMin;
    unsigned int m_nThresholdMax;
    bool m_bHigh;
};

#endif
