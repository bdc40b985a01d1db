#ifndef CHMI_PROF_TIME_H
#define CHMI_PROF_TIME_H
// CHmiProfTime: measures a scope. The limit is in seconds (0.02 = 20 ms).
// When the measured time exceeds the limit, one line is printed (printStr):
//   "[PROF] <label>: <elapsed> ms exceeds limit <limit> ms"
// A limit of 0 or less never prints.
class CHmiProfTime {
public:
    CHmiProfTime(const char* label, double limitSeconds);
    ~CHmiProfTime();
    CHmiProfTime(const CHmiProfTime&) = delete;
    CHmiProfTime& operator=(const CHmiProfTime&) = delete;

    // Ends the measurement early; returns the elapsed seconds. Idempotent.
    double stop();
    double elapsed() const;

private:
    char m_szLabel[96];
    double m_dLimit;
    unsigned long long m_nStartUs;
    bool m_bStopped;
};
#endif
