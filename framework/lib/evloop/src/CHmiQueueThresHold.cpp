/*
 * Tracks with hysteresis whether one queue is long; HMI_QUEUE_Threshold, shared by every instance,
 * counts the instances currently high, and handleThreshold is fed each new queue length.
 */
#include "CHmiQueueThresHold.h"

#include "HmiAssert.h"
#include "HmiPlatform.h"

volatile int CHmiQueueThresHold::HMI_QUEUE_Threshold = 0;

CHmiQueueThresHold::CHmiQueueThresHold(unsigned int nMin, unsigned int nMax)
    : m_nThresholdMin(nMin), m_nThresholdMax(nMax), m_bHigh(false)
{
    HMI_ASSERT(m_nThresholdMax > m_nThresholdMin);
}

void CHmiQueueThresHold::handleThreshold(unsigned int nLength)
{
    volatile unsigned int* pCounter = reinterpret_cast<volatile unsigned int*>(&HMI_QUEUE_Threshold);
    // Example with min 4 and max 10: length 10 counts once, lengths 9 down to 4 change nothing,
    // and 3 uncounts.
    if (!m_bHigh) {
        if (nLength >= m_nThresholdMax) {
            hmi_atomic_add_value(pCounter, 1);
            m_bHigh = true;
        }
    } else if (nLength < m_nThresholdMin) {
        hmi_atomic_sub_value(pCounter, 1);
        m_bHigh = false;
    }
}
